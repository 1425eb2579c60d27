// docs/troubleshooting.md quotes every text a user can be shown: the HotSync
// log entries of the conduit (the notifier writes none), the message boxes of
// tesinstall, tesremove and the setup program. The texts are read from where
// the code keeps them, so a new or changed text fails here until the guide
// explains it; a quote of a text that no longer exists fails too. The
// exit-code tables live in the guide alone, and the links between the
// documents lead to headings that exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TY_Conduit/hotsync_messages.h"
#include "tesinstall/registration_messages.h"
#include "tesinstall/report_messages.h"
#include "tests/guide/guide_check.h"

namespace tes::guide {
namespace {

const std::string kSourceDir = TES_SOURCE_DIR;
const std::string kGuidePath = kSourceDir + "/docs/troubleshooting.md";

std::string Describe(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? "<...>" : "") + parts[i];
  return text;
}

std::vector<TextForm> ConduitLogForms() {
  std::vector<TextForm> forms;
  for (const msg::LogEntryForm& entry : msg::kLogEntryForms) {
    std::vector<std::string> raw;
    for (const char* part : entry.parts) {
      if (part != nullptr) raw.emplace_back(part);
    }
    forms.push_back({"HotSync log entry (TY_Conduit/hotsync_messages.h)", FormParts(raw)});
  }
  return forms;
}

// Every box text of the registration programs, with a marker where the
// conduit's name goes; the codes the table does not know share one text.
std::vector<TextForm> RegistrationBoxForms() {
  constexpr char kMarker[] = "\x01";
  std::vector<TextForm> forms;
  std::set<std::vector<std::string>> seen;
  for (int code = 0; code < 256; ++code) {
    // The marker also where a folder goes.
    const std::optional<std::string> text = RegistrationErrorText(code, kMarker, kMarker);
    if (!text) continue;
    std::vector<std::string> parts = SplitAtMarker(*text, kMarker);
    if (!seen.insert(parts).second) continue;
    forms.push_back({"tesinstall/tesremove box, code " + std::to_string(code), std::move(parts)});
  }
  return forms;
}

// The setup program's script: the template and the files it includes
// (packaging/*.nsh).
std::string SetupScript() {
  std::string script = ReadTextFile(kSourceDir + "/packaging/NSIS.template.in");
  std::vector<std::filesystem::path> included;
  for (const auto& entry : std::filesystem::directory_iterator(kSourceDir + "/packaging")) {
    if (entry.path().extension() == ".nsh") included.push_back(entry.path());
  }
  std::sort(included.begin(), included.end());
  for (const auto& path : included) script += "\n" + ReadTextFile(path.string());
  return script;
}

std::vector<TextForm> SetupBoxForms() {
  std::vector<TextForm> forms;
  for (std::vector<std::string>& parts : NsisMessageTexts(SetupScript())) {
    forms.push_back(
        {"setup program box (packaging/NSIS.template.in, packaging/*.nsh)", std::move(parts)});
  }
  return forms;
}

// The conduit report's last lines (each problem it can find) and the boxes
// of tesreport itself, with a marker where a name, folder or path goes.
std::vector<TextForm> ReportForms() {
  constexpr char kMarker[] = "\x01";
  std::vector<TextForm> forms;
  for (const ReportFinding& finding : kReportFindings) {
    forms.push_back({"conduit report problem " + std::to_string(static_cast<int>(finding.problem)) +
                         " (tesinstall/report_messages.h)",
                     SplitAtMarker(ReportProblemText(finding.problem, kMarker, kMarker), kMarker)});
  }
  for (ReportBox box :
       {ReportBox::kNotWritten, ReportBox::kNotOpened, ReportBox::kNoTemporaryFolder}) {
    forms.push_back({"tesreport box (tesinstall/report_messages.h)",
                     SplitAtMarker(ReportBoxText(box, kMarker), kMarker)});
  }
  return forms;
}

std::vector<TextForm> AllForms() {
  std::vector<TextForm> forms = ConduitLogForms();
  for (auto more : {RegistrationBoxForms(), SetupBoxForms(), ReportForms()}) {
    forms.insert(forms.end(), more.begin(), more.end());
  }
  return forms;
}

TEST(TroubleshootingGuide, ReadsTextsFromEverySource) {
  // An empty source would make the checks below pass by having nothing to check.
  EXPECT_EQ(ConduitLogForms().size(), std::size(msg::kLogEntryForms));
  EXPECT_GE(RegistrationBoxForms().size(), 20u);
  EXPECT_GE(SetupBoxForms().size(), 3u);
}

TEST(TroubleshootingGuide, QuotesEveryMessage) {
  const std::vector<std::string> quotes = QuotedMessages(ReadTextFile(kGuidePath));
  for (const TextForm& form : AllForms()) {
    bool quoted = false;
    for (const std::string& quote : quotes) quoted = quoted || IsInstanceOf(quote, form.parts);
    EXPECT_TRUE(quoted) << "docs/troubleshooting.md does not quote the " << form.origin << " \""
                        << Describe(form.parts)
                        << "\" (as a \"> \" quote, with an example where <...> stands)";
  }
}

TEST(TroubleshootingGuide, QuotesOnlyMessagesTheCodeHas) {
  const std::vector<TextForm> forms = AllForms();
  for (const std::string& quote : QuotedMessages(ReadTextFile(kGuidePath))) {
    bool known = false;
    for (const TextForm& form : forms) known = known || IsInstanceOf(quote, form.parts);
    EXPECT_TRUE(known) << "docs/troubleshooting.md quotes a text no part of the code shows: \""
                       << quote << "\"";
  }
}

// The entry forms are written by hand beside the texts: a text added to the
// message headers but to no form would escape the checks above.
TEST(TroubleshootingGuide, EveryConduitTextIsInAnEntryForm) {
  const std::string table = ReadTextFile(kSourceDir + "/TY_Conduit/hotsync_messages.h");
  const std::size_t formsStart = table.find("kLogEntryForms[] = {");
  ASSERT_NE(formsStart, std::string::npos);
  const std::string forms = table.substr(formsStart, table.find("};", formsStart) - formsStart);
  const std::regex declaration(R"(constexpr\s+(?:const\s+)?char\s+(k\w+)\s*\[\])");
  int texts = 0;
  for (const char* header :
       {"/TY_Conduit/hotsync_messages.h", "/Shared/desktop_channel_messages.h"}) {
    const std::string source = ReadTextFile(kSourceDir + header);
    for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it) {
      ++texts;
      const std::regex use("\\b" + (*it)[1].str() + "\\b");
      EXPECT_TRUE(std::regex_search(forms, use))
          << (*it)[1] << " of " << header << " is in no entry of kLogEntryForms";
    }
  }
  EXPECT_GE(texts, static_cast<int>(std::size(msg::kLogEntryForms)));
}

// Exit codes are listed in a table of their section, each code once; a code
// the program cannot end with must not be listed either.
TEST(TroubleshootingGuide, ListsEveryExitCodeOfTheSetupProgram) {
  EXPECT_EQ(TableCodes(ReadTextFile(kGuidePath), "The setup program and the uninstaller"),
            NsisExitCodes(SetupScript()));
}

TEST(TroubleshootingGuide, ListsEveryQuietExitCodeOfTheRegistrationPrograms) {
  std::set<int> codes;
  for (const QuietExitCodeMeaning& entry : kQuietExitCodes) codes.insert(entry.code);
  // The table is where the guide's codes come from: it must hold every code a run can end with.
  for (int code = 0; code < 256; ++code) {
    EXPECT_TRUE(codes.count(QuietExitCodeOf(code))) << "result code " << code;
  }
  EXPECT_EQ(TableCodes(ReadTextFile(kGuidePath), "tesinstall and tesremove with /QUIET"), codes);
}

TEST(TroubleshootingGuide, ListsEveryExitCodeOfTesreport) {
  std::set<int> codes;
  for (const ReportExitCodeMeaning& entry : kReportExitCodes) codes.insert(entry.code);
  EXPECT_EQ(TableCodes(ReadTextFile(kGuidePath), "tesreport"), codes);
}

// The report names, for each problem it can find, a section of the guide:
// that heading must be there. And the guide starts with the report.
TEST(TroubleshootingGuide, TheReportsSectionsAreHeadingsOfTheGuide) {
  const std::string guide = ReadTextFile(kGuidePath);
  const std::set<std::string> anchors = HeadingAnchors(guide);
  for (const ReportFinding& finding : kReportFindings) {
    const std::set<std::string> one = HeadingAnchors(std::string("### ") + finding.guideSection);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(anchors.count(*one.begin()))
        << "the report sends the user to \"" << finding.guideSection
        << "\", which is no heading of docs/troubleshooting.md";
  }
  const std::string start = guide.substr(0, guide.find("\n## "));
  EXPECT_NE(NormalizeSpace(start).find("run the conduit report first"), std::string::npos)
      << "the guide does not begin with the conduit report";
}

TEST(TroubleshootingGuide, ReadmeLinksTheGuide) {
  EXPECT_NE(ReadTextFile(kSourceDir + "/README.md").find("(docs/troubleshooting.md)"),
            std::string::npos);
}

// The README and docs/, each with the folder its relative links start from.
std::vector<std::pair<std::filesystem::path, std::string>> Documents() {
  std::vector<std::pair<std::filesystem::path, std::string>> documents = {
      {kSourceDir + "/README.md", "README.md"}};
  for (const auto& entry : std::filesystem::directory_iterator(kSourceDir + "/docs")) {
    if (entry.path().extension() == ".md") {
      documents.emplace_back(entry.path(), "docs/" + entry.path().filename().string());
    }
  }
  return documents;
}

// The exit codes of the setup program and the registration programs are
// explained once, in the guide's tables (checked above against the code);
// a second copy elsewhere would drift from them.
TEST(TroubleshootingGuide, ExitCodeTablesAreOnlyInTheGuide) {
  std::size_t documents = 0;
  for (const auto& [path, name] : Documents()) {
    ++documents;
    const std::vector<std::string> tables = ExitCodeTableHeaders(ReadTextFile(path.string()));
    if (name == "docs/troubleshooting.md") {
      EXPECT_GE(tables.size(), 3u) << name;
    } else {
      for (const std::string& header : tables) {
        ADD_FAILURE() << name << " has an exit-code table (\"" << header
                      << "\"): link the guide's instead (docs/troubleshooting.md#exit-codes)";
      }
    }
  }
  EXPECT_GE(documents, 3u);
  EXPECT_NE(ReadTextFile(kSourceDir + "/README.md").find("troubleshooting.md#exit-codes"),
            std::string::npos);
}

// A link to a section of another page names a heading that page has.
TEST(TroubleshootingGuide, SectionLinksOfTheDocumentsLeadToAHeading) {
  for (const auto& [path, name] : Documents()) {
    for (const auto& [file, anchor] : SectionLinks(ReadTextFile(path.string()))) {
      const std::filesystem::path target = path.parent_path() / file;
      if (!std::filesystem::exists(target)) {
        ADD_FAILURE() << name << " links " << file << "#" << anchor << ": no such file";
        continue;
      }
      EXPECT_TRUE(HeadingAnchors(ReadTextFile(target.string())).count(anchor))
          << name << " links " << file << "#" << anchor << ": no such heading there";
    }
  }
}

}  // namespace
}  // namespace tes::guide

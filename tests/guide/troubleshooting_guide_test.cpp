// docs/troubleshooting.md quotes every text a user can be shown: the HotSync
// log entries of the conduit (the notifier writes none), the message boxes of
// tesinstall, tesremove and the setup program. The texts are read from where
// the code keeps them, so a new or changed text fails here until the guide
// explains it; a quote of a text that no longer exists fails too. The
// exit-code tables live in the guide alone, and the links between the
// documents lead to headings that exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

// The longest each run-time part of the setup's texts can be, in characters:
// the folder (at most what its length check lets through), what a tool
// wrote (cut short by the script), the Windows user's name (20 for a local
// account), the Palm Desktop folder (read into 256), and the script's small
// names and numbers.
std::size_t LongestValue(const std::string& name,
                         const std::map<std::string, std::size_t>& defined) {
  const auto define = [&defined](const char* key) {
    const auto found = defined.find(key);
    return found == defined.end() ? std::size_t{100000} : found->second;
  };
  if (name == "INSTDIR" || name == "FolderShown") {
    return define("LIBRARY_PATH_LIMIT") - define("LONGEST_LIBRARY_NAME_CHARS");
  }
  if (name == "ToolOutput") return define("TOOL_OUTPUT_SHOWN_CHARS") + 8;
  if (name == "ToolOutputLong") return define("TOOL_OUTPUT_LONG_CHARS");
  // tesinstall's refusal of a library: its path and a fixed text.
  if (name == "LibraryCheckText") {
    return define("LIBRARY_PATH_LIMIT") - define("LONGEST_LIBRARY_NAME_CHARS") + 100;
  }
  if (name == "OptionShown") return define("OPTION_SHOWN_CHARS") + 8;
  // The list entry's version and folder, as another program may have left them.
  if (name == "InstalledVersion") return define("VERSION_SHOWN_CHARS");
  if (name == "InstalledFolder") return define("ENTRY_VALUE_SHOWN_CHARS");
  if (name == "UserName") return 20;
  if (name == "PalmFolder") return 256;
  // Two library names joined by " and ", a moved-aside name, a display
  // name, the options of tesinstall, an exit code, a length.
  if (name == "R6") return 2 * 17 + 5;
  // Two libraries moved aside, each with its own name in brackets:
  // "teswatch.dll.old-9 (teswatch.dll)", joined by " and ".
  if (name == "R4") return 2 * 33 + 5;
  if (name == "0") return 80;
  return 17;
}

// Every text fits NSIS_MAX_STRLEN (1024, terminator included) with each of
// its run-time parts at its longest: a longer one is cut off, and with it
// the pointer to the guide at its end.
TEST(TroubleshootingGuide, EverySetupTextFitsTheLongestStringOfNsis) {
  const std::string script = SetupScript();
  std::map<std::string, std::string> defines;
  std::map<std::string, std::string> texts;
  const std::regex define(R"re(^\s*!define\s+(\w+)\s+(?:"([^"]*)"|(\S+)))re");
  const std::regex langString(R"re(^\s*LangString\s+(\w+)\s+\S+\s+"(.*)"\s*$)re");
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, define)) {
      defines[match[1]] = match[2].matched ? match[2].str() : match[3].str();
    } else if (std::regex_search(line, match, langString)) {
      texts[match[1]] = match[2];
    }
  }
  std::map<std::string, std::size_t> numbers;
  for (const auto& [name, value] : defines) {
    if (!value.empty() && std::isdigit(static_cast<unsigned char>(value.front()))) {
      numbers[name] = std::stoul(value);
    }
  }
  ASSERT_TRUE(numbers.count("TOOL_OUTPUT_SHOWN_CHARS") && numbers.count("OPTION_SHOWN_CHARS") &&
              numbers.count("ENTRY_VALUE_SHOWN_CHARS") && numbers.count("VERSION_SHOWN_CHARS") &&
              numbers.count("TOOL_OUTPUT_LONG_CHARS"));
  std::map<std::string, std::size_t> longest;
  const std::function<std::size_t(const std::string&)> length = [&](const std::string& name) {
    if (const auto known = longest.find(name); known != longest.end()) return known->second;
    const std::string& text = texts.at(name);
    std::size_t total = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '$' || i + 1 == text.size()) {
        ++total;
        continue;
      }
      const char next = text[i + 1];
      if (next == '\\' || next == '$') {
        ++total;
        i += next == '$' ? 1 : 2;
      } else if (next == '{' || next == '(') {
        const std::size_t close = text.find(next == '{' ? '}' : ')', i);
        const std::string inner = text.substr(i + 2, close - i - 2);
        if (next == '(') {
          total += texts.count(inner) ? length(inner) : 0;
        } else {
          total += defines.count(inner) ? defines.at(inner).size() : 24;  // @CPACK_...@ names
        }
        i = close;
      } else {
        std::size_t end = i + 1;
        while (end < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
          ++end;
        }
        const std::string variable = text.substr(i + 1, end - i - 1);
        if (variable == "ToolCause") {
          std::size_t cause = 0;
          for (const auto& [other, _] : texts) {
            if (other.starts_with("CAUSE_")) cause = std::max(cause, length(other));
          }
          total += cause;
        } else {
          total += LongestValue(variable, numbers);
        }
        i = end - 1;
      }
    }
    longest[name] = total;
    return total;
  };
  ASSERT_GE(texts.size(), 20u);
  for (const auto& [name, _] : texts) {
    EXPECT_LE(length(name), 1023u)
        << name << " can be " << length(name) << " characters long: NSIS cuts it at 1023";
  }
}

}  // namespace
}  // namespace tes::guide

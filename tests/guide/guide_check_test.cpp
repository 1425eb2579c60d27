/*
 * Feeds short Markdown and NSIS samples, written out as literals, to the readers and the matcher
 * of guide_check.h and compares each complete result. The samples mix what must be found with
 * look-alikes that must not be, such as comments, fenced code and neighbouring sections, so both a
 * missed text and an extra one fail. The tests share no state and read no files. Results held in
 * vectors must also come in document order, while those held in sets ignore order and repeats.
 */
#include "tests/guide/guide_check.h"

#include <gtest/gtest.h>

namespace tes::guide {
namespace {

using Parts = std::vector<std::string>;

TEST(GuideCheck, MarkdownHeadingsTablesAndLinks) {
  // The fence holds both a heading and an exit-code header row, so a reader that ignored fences
  // would return extra entries in the first two checks below.
  const std::string markdown =
      "# Troubleshooting: what to do\n"
      "## Exit codes\n"
      "### tesinstall and tesremove with /QUIET\n"
      "```\n## Not a heading\n| exit code | in code |\n```\n"
      "| Exit code | Setup program |\n|---|---|\n| 0 | installed |\n"
      "\n| program | 0 | 1 |\n|---|---|---|\n"
      "See [the table](troubleshooting.md#exit-codes), [a page](install.md),\n"
      "[here](#exit-codes), [the web](https://example.org/a#b) and "
      "[more](docs/testing.md#pe-checks).\n";
  // The colon and the slash vanish without leaving a '-', so "/QUIET" ends up as "quiet" after the
  // '-' made from the blank.
  EXPECT_EQ(HeadingAnchors(markdown),
            (std::set<std::string>{"troubleshooting-what-to-do", "exit-codes",
                                   "tesinstall-and-tesremove-with-quiet"}));
  // Only the first cell decides: the table headed "program" is left out, and the row found keeps
  // its capital letter and its bars.
  EXPECT_EQ(ExitCodeTableHeaders(markdown),
            std::vector<std::string>{"| Exit code | Setup program |"});
  // install.md is left out because its link names no section. The folder in "docs/testing.md"
  // stays, since callers resolve the path against the linking document.
  EXPECT_EQ(SectionLinks(markdown),
            (std::vector<std::pair<std::string, std::string>>{{"troubleshooting.md", "exit-codes"},
                                                              {"docs/testing.md", "pe-checks"}}));
}

TEST(GuideCheck, InstanceNeedsEveryFixedPartInOrderFromEndToEnd) {
  struct Case {
    const char* text;
    Parts parts;
    bool instance;
  };
  // Parts may not overlap: in "ab" the first part uses up both letters and leaves none for "b",
  // while "abb" has room for both with empty run-time text between them. An empty first part lets
  // the text begin with anything; without one, the text must begin with the first part itself.
  const Case cases[] = {
      {"Could not restore Datebook conduit.", {"Could not restore ", "."}, true},
      {"Could not uninstall notifier.", {"Could not uninstall notifier", "."}, true},
      {"Cannot initialize log file.", {"Cannot initialize log file."}, true},
      // A whole text must be quoted, not a piece of it, nor more than it.
      {"Cannot initialize log", {"Cannot initialize log file."}, false},
      {"Cannot initialize log file. Really.", {"Cannot initialize log file."}, false},
      {"Note: Could not restore Datebook conduit.", {"Could not restore ", "."}, false},
      {"Could not restore Datebook conduit", {"Could not restore ", "."}, false},
      // Parts in their order, none used twice.
      {"Syncbase \"Work\" was not synchronized: item \"Plan\" cannot be stored (x).",
       {"Syncbase \"", "\" was not synchronized: item \"", "\" cannot be stored (", ")."},
       true},
      {"Syncbase \"Work\" cannot be stored (x) was not synchronized: item \"Plan\".",
       {"Syncbase \"", "\" was not synchronized: item \"", "\" cannot be stored (", ")."},
       false},
      {"ab", {"ab", "b"}, false},
      {"abb", {"ab", "b"}, true},
      // Run-time text may be empty, and may sit at either end.
      {"TYP conduit file not found.", {"", " file not found."}, true},
      {" file not found.", {"", " file not found."}, true},
  };
  for (const Case& c : cases) {
    // The text is printed on failure because two differing booleans would not tell which row
    // failed.
    EXPECT_EQ(IsInstanceOf(c.text, c.parts), c.instance) << c.text;
  }
}

TEST(GuideCheck, QuotedMessagesAreBlockQuoteParagraphsOutsideCode) {
  const std::string markdown =
      "# Title\n"
      "Some prose \"Cannot initialize log file.\" in passing.\n"
      "\n"
      "> The data transfer Conduit program is not appropriate for Tessary for Palm.\n"
      ">   Please reinstall   Tessary for Palm.\n"
      "\n"
      "  > Indented quote.\n"
      ">\n"
      "> Second paragraph of the same quote.\n"
      "```\n"
      "> inside a code block\n"
      "```\n"
      ">\n";
  // The bare ">" splits the indented quote in two, and the last one, with nothing after it, adds
  // no empty message.
  EXPECT_EQ(QuotedMessages(markdown),
            (Parts{"The data transfer Conduit program is not appropriate for Tessary for Palm. "
                   "Please reinstall Tessary for Palm.",
                   "Indented quote.", "Second paragraph of the same quote."}));
}

TEST(GuideCheck, FormPartsNormaliseSpaceAndDropEmptyInnerParts) {
  EXPECT_EQ(FormParts({"\n A  newer\tversion.\n"}), (Parts{"A newer version."}));
  // Empty parts at the ends stay because they mean that run-time text may stand there. The one
  // between "x" and "y" goes, as two gaps in a row match the same as one.
  EXPECT_EQ(FormParts({"", "x", "", "y", ""}), (Parts{"", "x", "y", ""}));
  EXPECT_EQ(SplitAtMarker("Could not restore @.", "@"), (Parts{"Could not restore ", "."}));
  EXPECT_EQ(SplitAtMarker("@ file not found.", "@"), (Parts{"", " file not found."}));
  // Without a marker the text remains a single part, which only an identical quote matches.
  EXPECT_EQ(SplitAtMarker("Unable to get notifier.", "@"), (Parts{"Unable to get notifier."}));
}

TEST(GuideCheck, NsisTextsSplitAtVariablesAndDefines) {
  const std::string script =
      "; MessageBox MB_OK \"a comment\"\n"
      "  MessageBox MB_OK|MB_ICONSTOP \"Tessary for Windows is not installed.$\\r$\\nInstall it "
      "first.\" /SD IDOK\n"
      "messagebox MB_OK 'The $R1 conduit: its library $R2 is not in $INSTDIR.'\n"
      "MessageBox MB_OK `Say $\\\"hi$\\\" to ${PRODUCT} @CPACK_X@ costs $$5 $(Missing)`\n"
      "MessageBox MB_YESNO \"Run $0$1 again?\" IDYES yes\n"
      "LangString MSG_FAILED ${LANG_ENGLISH} \"Setup \\\n"
      "failed (code $ToolCode).\"\n"
      "LangString DETAIL_ONLY ${LANG_ENGLISH} \"A line of the details list.\"\n"
      "MessageBox MB_OK \"$(MSG_FAILED)$\\r$\\nSee $INSTDIR.\" /SD IDOK\n"
      "DetailPrint \"not a box\"\n"
      "  MessageBox MB_OK|${ICON} \"${TEXT}\" /SD IDOK\n"
      "  !insertmacro END_WITH_MESSAGE MB_ICONSTOP \"$(DETAIL_ONLY) Ends.\" ${EXIT_X}\n"
      "!insertmacro SHOW_MESSAGE MB_ICONINFORMATION \"Shown $0.\"\n"
      "!insertmacro END_WITH_CODE \"not a box of its own\" 3\n";
  // "$0$1" leaves one gap, not two, and "$$5" is a literal "$5". The box showing only ${TEXT}
  // yields no entry: with no fixed part, it would match every quote. DETAIL_ONLY appears only
  // through the macro that names it, not for its LangString line.
  EXPECT_EQ(NsisMessageTexts(script),
            (std::vector<Parts>{{"Tessary for Windows is not installed. Install it first."},
                                {"The ", " conduit: its library ", " is not in ", "."},
                                {"Say \"hi\" to ", " ", " costs $5 ", ""},
                                {"Run ", " again?"},
                                {"Setup failed (code ", "). See ", "."},
                                {"A line of the details list. Ends."},
                                {"Shown ", "."}}));
}

TEST(GuideCheck, TableCodesComeFromTheNamedSectionOnly) {
  const std::string markdown =
      "## Exit codes\n"
      "| 9 | before the section |\n"
      "### Setup\n"
      "| exit code | meaning |\n"
      "|---|---|\n"
      "| 0 | done |\n"
      "|  12  | failed |\n"
      "#### A subsection still belongs to it\n"
      "| 3 | more |\n"
      "### Quiet\n"
      "| 7 | another section |\n";
  // The "####" heading is deeper than "###", so 3 still counts, while "### Quiet" ends the section
  // before 7. The header and dashes rows have no number in their first cell and add nothing.
  EXPECT_EQ(TableCodes(markdown, "Setup"), (std::set<int>{0, 3, 12}));
  EXPECT_EQ(TableCodes(markdown, "Quiet"), (std::set<int>{7}));
  EXPECT_TRUE(TableCodes(markdown, "Missing").empty());
}

TEST(GuideCheck, NsisExitCodesAreDoneCancelledSetErrorLevelsAndTwoForAbort) {
  EXPECT_EQ(NsisExitCodes("Section\nSectionEnd\n"), (std::set<int>{0, 1}));
  // 5 is reached through the define of PENDING and 2 through the lower-case abort. The
  // commented-out 7 and the undefined ${UNKNOWN} add nothing.
  EXPECT_EQ(NsisExitCodes("!define PENDING 5\n  SetErrorLevel 3\n  abort\n; SetErrorLevel 7\n"
                          "SetErrorLevel ${PENDING}\nSetErrorLevel ${UNKNOWN}\n"),
            (std::set<int>{0, 1, 2, 3, 5}));
  // EXIT_ defines count even though no line here uses them, which covers a level set through a
  // variable name such as ${CODE} that cannot be resolved. TOOL_LOST lacks the prefix and is never
  // set as a level, so 13 stays out.
  EXPECT_EQ(NsisExitCodes("!define EXIT_PENDING 5\n!define EXIT_LOST 8\n!define TOOL_LOST 13\n"
                          "  SetErrorLevel ${CODE}\n"),
            (std::set<int>{0, 1, 5, 8}));
}

}  // namespace
}  // namespace tes::guide

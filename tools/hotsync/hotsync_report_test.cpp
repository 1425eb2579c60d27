/*
 * Checks the exact text of the rendered log, outline and times, and holds the link cost model to
 * the figures printed in the documents. For the latter it searches files under docs in
 * TES_SOURCE_DIR with regular expressions, so a changed rate, a reworded sentence or an edited
 * sample run can fail a test here. No handheld or conduit is involved.
 */
#include "tools/hotsync/hotsync_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

namespace tes::tools {
namespace {

// Each mark fills ten columns, so continuation lines align with the first. An empty entry still
// gets its line, trailing spaces included, and "%s" must come out untouched rather than act as a
// format.
TEST(HotSyncReport, LogShowsEachEntryWithItsMark) {
  EXPECT_EQ(RenderHotSyncLog({{"", 19},
                              {"Synchronizing...", -1},
                              {"First line\nsecond line", 22},
                              {"%s newer format", 17},
                              {"Tessary", 21}}),
            "  --      \n"
            "          Synchronizing...\n"
            "  !       First line\n"
            "          second line\n"
            "  warning %s newer format\n"
            "  FAILED  Tessary\n");
}

// The base indent is two spaces, so level 2 starts after six. Three lines of text show the first
// and "(+2 lines)"; an empty text leaves out the dash.
TEST(HotSyncReport, OutlineIndentsByLevel) {
  EXPECT_EQ(RenderOutline({{"Work", "", 0, true},
                           {"Plan", "step 1\nstep 2\nstep 3", 1, false},
                           {"Call", "once", 2, false}}),
            "  Work  [syncbase]\n"
            "    Plan  - step 1 (+2 lines)\n"
            "      Call  - once\n");
}

// The documents' words, whitespace (line breaks) collapsed.
std::string DocumentText(const char* name) {
  std::ifstream in(std::string(TES_SOURCE_DIR) + "/docs/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The patterns below use single spaces and would miss a sentence wrapped over two lines.
  return std::regex_replace(bytes.str(), std::regex("\\s+"), " ");
}

// The link model as the documents state it: the cost of one record read and
// one record written, and each printed run's line with its counts and time.
TEST(HotSyncReport, LinkTimeIsTheDocumentedModel) {
  // The optional "and " is group 2, so the write rate is group 3.
  const std::regex rates("about (\\d+) ms per record read,? (and )?(\\d+) ms per record written");
  const std::regex run("the link would take about (\\d+\\.\\d\\d s)");
  const std::regex counts(
      "\\((\\d+) record reads, (\\d+) record writes\\); the link would take "
      "about (\\d+\\.\\d\\d s)");
  // Counted so that the test fails, instead of passing with nothing compared, once the patterns
  // stop matching.
  int rateStatements = 0;
  int runLines = 0;
  for (const char* name : {"simulator.md", "performance.md", "testing.md"}) {
    SCOPED_TRACE(name);
    const std::string text = DocumentText(name);
    for (std::sregex_iterator m(text.begin(), text.end(), rates), end; m != end; ++m) {
      ++rateStatements;
      EXPECT_EQ(LinkMilliseconds(1, 0), std::stoll((*m)[1])) << m->str();
      EXPECT_EQ(LinkMilliseconds(0, 1), std::stoll((*m)[3])) << m->str();
    }
    for (std::sregex_iterator m(text.begin(), text.end(), counts), end; m != end; ++m) {
      ++runLines;
      // At 32 and 120 ms, 10 reads and 3 writes make 320 + 360 = 680 ms, which has to be printed
      // as "0.68 s".
      EXPECT_EQ(SecondsText(LinkMilliseconds(std::stoll((*m)[1]), std::stoll((*m)[2]))),
                (*m)[3].str())
          << m->str();
    }
    // Every printed link time comes with its counts.
    const auto times =
        std::distance(std::sregex_iterator(text.begin(), text.end(), run), std::sregex_iterator());
    const auto withCounts = std::distance(std::sregex_iterator(text.begin(), text.end(), counts),
                                          std::sregex_iterator());
    EXPECT_EQ(times, withCounts);
  }
  // simulator.md and performance.md (twice) state the rates; simulator.md
  // and testing.md show a run's line.
  EXPECT_GE(rateStatements, 3);
  EXPECT_GE(runLines, 2);
}

TEST(HotSyncReport, SecondsHaveTwoDecimalsCutNotRounded) {
  EXPECT_EQ(SecondsText(680), "0.68 s");
  // Rounding would give 1.44 here, 12.35 for the next value and 0.01 for the last.
  EXPECT_EQ(SecondsText(1439), "1.43 s");
  EXPECT_EQ(SecondsText(12345), "12.34 s");
  EXPECT_EQ(SecondsText(7), "0.00 s");
}

}  // namespace
}  // namespace tes::tools

/*
 * Pins the exact text of the report functions, spaces included, so a change of column width or
 * wording shows up here.
 */
#include "tools/hotsync/hotsync_report.h"

#include <gtest/gtest.h>

namespace tes::tools {
namespace {

TEST(HotSyncReport, LogShowsEachEntryWithItsMark) {
  // The first entry has no text and still gets a line with its mark; type -1 has no mark, so its
  // column stays blank.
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

TEST(HotSyncReport, OutlineIndentsByLevel) {
  EXPECT_EQ(RenderOutline({{"Work", "", 0, true},
                           {"Plan", "step 1\nstep 2\nstep 3", 1, false},
                           {"Call", "once", 2, false}}),
            "  Work  [syncbase]\n"
            "    Plan  - step 1 (+2 lines)\n"
            "      Call  - once\n");
}

// 10 * 32 + 3 * 120 = 680. The last two times show that digits past the hundredths are dropped:
// 12345 ms stays at 12.34 and 7 ms becomes 0.00.
TEST(HotSyncReport, LinkTime) {
  EXPECT_EQ(LinkMilliseconds(10, 3), 680);  // 32 ms a read, 120 ms a write
  EXPECT_EQ(SecondsText(680), "0.68 s");
  EXPECT_EQ(SecondsText(12345), "12.34 s");
  EXPECT_EQ(SecondsText(7), "0.00 s");
}

}  // namespace
}  // namespace tes::tools

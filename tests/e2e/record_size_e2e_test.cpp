// Whole HotSyncs with Sync Managers that do not report the size of a record
// they read (left at 0, or more than the buffer): every record is decoded
// within its zero-filled buffer and the run ends as with a size reported.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "standins/handheld/handheld_app.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tests/e2e/hotsync_fixture.h"

namespace tes::e2e {
namespace {

class RecordSizeTest : public HotSyncTest,
                       public ::testing::WithParamInterface<sim::ReadSizeReport> {};

TEST_P(RecordSizeTest, SyncbasesTravelWhateverSizeTheReadsReport) {
  InstallOutline(sim::OutlineBuilder()
                     .Syncbase("Work", 0, {{1, 100}, {2, 200}})
                     .Item("Plan", 1, "step 1\nstep 2")
                     .Item("Budget", 2)
                     .Syncbase("Home", 0)
                     .Header(11, 0x5A));
  sim::SetReadSizeReport(GetParam());
  desktop.merge = [](const std::string& syncbase, CPPDataStorage& storage) {
    // What the desktop received must be what the handheld holds.
    if (syncbase == "Work") {
      ASSERT_EQ(storage.Count(), 3);
      EXPECT_EQ(storage.GetAt(1)->text, "step 1\rstep 2");
      ASSERT_TRUE(storage.GetAt(0)->syncInfo && storage.GetAt(0)->syncInfo->HasHistory());
      EXPECT_EQ(storage.GetAt(0)->syncInfo->History()->Count(), 2u);
    }
    auto added = std::make_unique<CPPItem>();
    added->caption = "From " + syncbase;
    added->level = 1;
    storage.Add(std::move(added));
  };

  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(MiddleOfLog(), Log{});
  EXPECT_EQ(EndType(), 20);
  EXPECT_EQ(OutlineItems(), (std::vector<std::string>{"Work@0", "Plan@1", "Budget@2", "From Work@1",
                                                      "Home@0", "From Home@1"}));
  EXPECT_EQ(sim::HandheldApp().Insertions(), 2);
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordSizeTest,
                         ::testing::Values(sim::ReadSizeReport::kActual,
                                           sim::ReadSizeReport::kLeftUnset,
                                           sim::ReadSizeReport::kBeyondBuffer));

}  // namespace
}  // namespace tes::e2e

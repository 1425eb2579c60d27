// A syncbase whose synchronized items cannot all be stored in handheld
// records: the user reads which syncbase and item and why, that syncbase stays
// as it was on the handheld, the next syncbases are synchronized, and the run
// ends with the failure end type. The next HotSync works again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "standins/handheld/handheld_app.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tests/e2e/hotsync_fixture.h"

namespace tes::e2e {
namespace {

const std::vector<std::string> kOutline = {"Work@0", "Plan@1", "Home@0", "Garden@1"};

std::string NotStored(const std::string& item, const std::string& reason) {
  return "Syncbase \"Work\" was not synchronized: item \"" + item +
         "\" cannot be stored on Palm Organizer (" + reason +
         "). The Syncbase was left unchanged on Palm Organizer.";
}

class UnstorableItemTest : public HotSyncTest {};

TEST_F(UnstorableItemTest, SyncbaseIsLeftAsItWasAndTheNextOnesGoOn) {
  struct Case {
    const char* name;
    std::function<void(CPPDataStorage&)> spoilWork;
    std::string entry;
  };
  const Case cases[] = {
      {"the root gets a text beside its history",
       [](CPPDataStorage& s) { s.GetAt(0)->text = "Notes"; },
       NotStored("Work", "it has both a text and Syncbase history")},
      {"a caption holds a NUL",
       [](CPPDataStorage& s) { s.GetAt(1)->caption = std::string("Pl\0an", 5); },
       NotStored("Pl...", "its caption or text contains a zero character")},
      {"a text too large for a record, under a long caption",
       [](CPPDataStorage& s) {
         s.GetAt(1)->caption = std::string(100, 'c');
         s.GetAt(1)->text = std::string(70000, 't');
       },
       NotStored(std::string(64, 'c') + "...", "it is too large for a Palm Organizer record")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    InstallOutline(sim::OutlineBuilder()
                       .Syncbase("Work", 0, {{1, 100}})
                       .Item("Plan", 1)
                       .Syncbase("Home", 0)
                       .Item("Garden", 1));
    desktop.merge = [&c](const std::string& syncbase, CPPDataStorage& storage) {
      if (syncbase == "Work") c.spoilWork(storage);
      auto added = std::make_unique<CPPItem>();
      added->caption = "New";
      added->level = 1;
      storage.Add(std::move(added));
    };

    EXPECT_EQ(RunHotSync(), 0);
    EXPECT_EQ(MiddleOfLog(), (Log{{c.entry, 22}}));
    EXPECT_EQ(EndType(), 21);
    // Nothing of "Work" was written or inserted; "Home" was synchronized.
    EXPECT_EQ(OutlineItems(),
              (std::vector<std::string>{"Work@0", "Plan@1", "Home@0", "Garden@1", "New@1"}));
    EXPECT_EQ(SyncDbItems(), (std::vector<std::string>{"Home@0", "Garden@1", "New@1"}));
    EXPECT_EQ(SyncCalls("SyncWriteRecord"), 3);
    EXPECT_EQ(sim::HandheldApp().Insertions(), 1);

    // Once the desktop sends storable items, the next HotSync ends well.
    HsLogSimClear();
    desktop.merge = nullptr;
    EXPECT_EQ(RunHotSync(), 0);
    EXPECT_EQ(MiddleOfLog(), Log{});
    EXPECT_EQ(EndType(), 20);
    EXPECT_EQ(sim::HandheldApp().Insertions(), 3);
    TearDown();
  }
}

}  // namespace
}  // namespace tes::e2e

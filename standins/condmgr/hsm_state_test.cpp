#include "standins/condmgr/hsm_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace tes::sim {
namespace {

TEST(HotSyncManagerState, SurvivesTheStateFileWithAwkwardTexts) {
  HotSyncManagerState state;
  CmRegistration r;
  r.creator = "date";
  r.name = "C:\\Program Files\\Other Party\\dat conduit 100%.dll";
  r.directory = "";  // empty texts must come back empty
  r.remote = "Datebook DB";
  r.file = "x\ty\nz";
  r.integrate = -7;
  r.info = "\xE4\xF6\xFC";
  r.priority = 0x7FFFFFFF;
  r.argument = "%";
  state.registrations.push_back(r);
  state.notifiers = {"C:\\a b\\teswatch.dll", ""};
  state.Refuse("NmRegister", 2, -5, true);
  state.Enter({"CmGetCreatorName", "date"});

  auto parsed = HotSyncManagerState::Parse(state.Serialize());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->registrations, state.registrations);
  EXPECT_EQ(parsed->notifiers, state.notifiers);
  ASSERT_EQ(parsed->refusals.size(), 1u);
  EXPECT_EQ(parsed->refusals[0].callIndex, 2);
  EXPECT_EQ(parsed->refusals[0].result, -5);
  EXPECT_TRUE(parsed->refusals[0].fromThenOn);
  EXPECT_EQ(parsed->Calls("CmGetCreatorName"), 1);
  EXPECT_EQ(parsed->journal, state.journal);
}

TEST(HotSyncManagerState, DamagedTextIsRefused) {
  for (const char* text :
       {"", "something else\n", "tes-hotsync-manager 1\nconduit date\n",
        "tes-hotsync-manager 1\nnotifier %4\n", "tes-hotsync-manager 1\ncalls X many\n",
        "tes-hotsync-manager 1\nbogus\n"}) {
    EXPECT_FALSE(HotSyncManagerState::Parse(text)) << text;
  }
}

TEST(HotSyncManagerState, RefusalsCountFromWhenTheyAreScripted) {
  HotSyncManagerState state;
  EXPECT_FALSE(state.Enter({"NmRegister", "a"}));
  state.Refuse("NmRegister", 2, -9);
  state.Refuse("NmGetCount", 1, -3, true);
  EXPECT_FALSE(state.Enter({"NmRegister", "b"}));
  EXPECT_EQ(state.Enter({"NmRegister", "c"}), -9);
  EXPECT_FALSE(state.Enter({"NmRegister", "d"}));
  EXPECT_EQ(state.Enter({"NmGetCount"}), -3);
  EXPECT_EQ(state.Enter({"NmGetCount"}), -3);
  EXPECT_EQ(state.Calls("NmRegister"), 4);
  EXPECT_EQ(state.journal.size(), 6u);
}

TEST(HotSyncManagerState, FileRoundTripAndMissingFile) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("hsm_state_test_" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto empty = LoadHotSyncManagerState(dir.string());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->registrations.empty());

  HotSyncManagerState state;
  state.notifiers.push_back("n");
  ASSERT_TRUE(SaveHotSyncManagerState(dir.string(), state));
  auto loaded = LoadHotSyncManagerState(dir.string());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->notifiers, state.notifiers);

  std::ofstream(HotSyncManagerStatePath(dir.string())) << "garbage";
  EXPECT_FALSE(LoadHotSyncManagerState(dir.string()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tes::sim

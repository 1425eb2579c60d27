/*
 * Tests the dialog's logic without a window. One test checks the opening state for each kind of
 * sync type, one plays scripted sessions from opening to the values to write, and one clicks
 * controls directly to check that the radio buttons follow the selection.
 */
#include "TY_Conduit/action_dialog_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TY_Conduit/action_dialog.h"

namespace tes {
namespace {

TEST(ActionDialogState, OpensWithTheSelectionOfTheSyncType) {
  struct Case {
    std::int32_t syncType;
    std::int32_t selection;
    bool synchronizeOn;
    bool doNothingOn;
  };
  // Types 2 and 3 open with neither button on, and their selection numbers are crossed: type 2
  // gives selection 2, type 3 gives selection 1. Values outside 0 to 3, negative ones included,
  // fall back to Do Nothing.
  for (const Case& c : std::vector<Case>{{0, 0, true, false},
                                         {1, 0, true, false},
                                         {2, 2, false, false},
                                         {3, 1, false, false},
                                         {4, 3, false, true},
                                         {5, 3, false, true},
                                         {6, 3, false, true},
                                         {-1, 3, false, true}}) {
    SCOPED_TRACE(c.syncType);
    CActionDialogState state(c.syncType);
    EXPECT_EQ(state.Selection(), c.selection);
    EXPECT_EQ(state.SynchronizeChecked(), c.synchronizeOn);
    EXPECT_EQ(state.DoNothingChecked(), c.doNothingOn);
    EXPECT_FALSE(state.SetAsDefault());
    EXPECT_EQ(state.GetOutcome(), CActionDialogState::Outcome::kOpen);
  }
}

// A whole dialog session: sync type in, the user's actions, what OK writes.
TEST(ActionDialogState, UserSessions) {
  using Outcome = CActionDialogState::Outcome;
  struct Case {
    std::int32_t syncType;
    const char* script;
    Outcome outcome;
    std::int32_t writtenType;
    std::int32_t writtenKind;
  };
  // Each row gives the opening type, the script, the outcome, and the type and preference kind to
  // write; kind 1 is the default, 2 the next sync only. In the first row type 1 is written back as
  // 0, because both open as Synchronize.
  for (const Case& c : std::vector<Case>{
           {1, "ok", Outcome::kOk, 0, 2},
           {3, "ok", Outcome::kOk, 3, 2},  // no button of its own: written back unchanged
           {2, "ok", Outcome::kOk, 2, 2},
           {3, "nothing,ok", Outcome::kOk, 6, 2},
           {6, "ok", Outcome::kOk, 6, 2},
           {4, "ok", Outcome::kOk, 6, 2},
           {6, "sync,default,ok", Outcome::kOk, 0, 1},
           {0, "default,nodefault,ok", Outcome::kOk, 0, 2},
           {0, "nothing2", Outcome::kOk, 6, 2},       // double click confirms
           {6, "sync2,nothing", Outcome::kOk, 0, 2},  // nothing after the close counts
           {0, "nothing,default,cancel", Outcome::kCancel, 6, 1},
           {0, "nothing", Outcome::kCancel, 6, 2},  // script ends with the dialog open: Escape
       }) {
    SCOPED_TRACE(testing::Message() << c.syncType << " " << c.script);
    CActionDialogState state(c.syncType);
    PlayActionDialogScript(state, c.script);
    EXPECT_EQ(state.GetOutcome(), c.outcome);
    // Both values are computed from the selection and the check box whatever the outcome: the
    // cancelled "nothing,default,cancel" still yields 6 and 1. A caller therefore has to look at
    // the outcome before writing them.
    EXPECT_EQ(state.SyncTypeToWrite(), c.writtenType);
    EXPECT_EQ(state.PreferenceKindToWrite(), c.writtenKind);
  }
}

TEST(ActionDialogState, RadioButtonsFollowTheSelection) {
  // Type 3 starts with both buttons off, so the first click has to turn one on without another to
  // turn off.
  CActionDialogState state(3);
  state.Click(kIdDoNothing);
  EXPECT_TRUE(state.DoNothingChecked());
  EXPECT_FALSE(state.SynchronizeChecked());
  state.Click(kIdSynchronize);
  EXPECT_TRUE(state.SynchronizeChecked());
  EXPECT_FALSE(state.DoNothingChecked());
  // An unknown control must change neither the selection nor the outcome.
  state.Click(403);  // the group box does nothing
  EXPECT_EQ(state.Selection(), 0);
  EXPECT_EQ(state.GetOutcome(), CActionDialogState::Outcome::kOpen);
}

}  // namespace
}  // namespace tes

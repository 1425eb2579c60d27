// Fault sweeps: every call of a whole HotSync fails in turn. Whatever fails,
// OpenConduit returns, the databases end closed, the run ends with its end
// entry, and a run that did not complete says why in words the user knows.
#include <gtest/gtest.h>

#include <set>

#include "Shared/desktop_channel.h"
#include "TY_Conduit/hotsync_messages.h"
#include "platform/palm/hotsync_log.h"
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_files.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tests/e2e/hotsync_fixture.h"

namespace tes::e2e {
namespace {

// Two syncbases, so a sweep can tell a run that stopped between them from one that finished:
// "Work" may be done while "Home" is not. "Inbox" belongs to neither and must come through
// unchanged.
sim::OutlineBuilder SweepOutline() {
  return sim::OutlineBuilder()
      .Item("Inbox", 0)
      .Syncbase("Work", 0, {{1, 100}})
      .Item("Plan", 1, "step 1\nstep 2")
      .Syncbase("Home", 0)
      .Item("Garden", 1);
}

// Ignores the syncbase name, so both syncbases gain the same child. Level 1 counts from the
// syncbase root, and the item goes in last, which puts "New@1" after "Plan@1" and again after
// "Garden@1".
void AddChild(const std::string&, CPPDataStorage& storage) {
  auto item = std::make_unique<CPPItem>();
  item->caption = "New";
  item->level = 1;
  storage.Add(std::move(item));
}

const std::vector<std::string> kSynced = {"Inbox@0", "Work@0",   "Plan@1", "New@1",
                                          "Home@0",  "Garden@1", "New@1"};
// A syncbase the desktop does not accept stays unchanged on both sides; each
// syncbase is then either synchronized whole or not touched.
const std::set<std::vector<std::string>> kEachWholeOrUntouched = {
    kSynced,
    {"Inbox@0", "Work@0", "Plan@1", "Home@0", "Garden@1"},
    {"Inbox@0", "Work@0", "Plan@1", "New@1", "Home@0", "Garden@1"},
    {"Inbox@0", "Work@0", "Plan@1", "Home@0", "Garden@1", "New@1"}};

// Whole texts, compared exactly by RunWithFault. An error entry whose text is not in this set
// fails the sweep, so a new message of the conduit has to be added here.
std::set<std::string> KnownMessages() {
  std::set<std::string> known = {msg::kNotAppropriate,        msg::kNewInstallation,
                                 msg::kStateFailed,           msg::kHeaderFailed,
                                 msg::kNewerDesktopRequired,  msg::kWriteStorageFailed,
                                 msg::kReadStorageFailed,     msg::kSaveToPalmFailed,
                                 msg::kOpenRemoteDbFailed,    msg::kReadFromPalmFailed,
                                 msg::kReadPreferencesFailed, msg::kReadItemFailed,
                                 msg::kDbDamagedOrMissing,    msg::kDbDamaged,
                                 msg::kSearchSyncbaseFailed,  msg::kInsertFailed,
                                 msg::kSyncbaseInfoFailed,    msg::kUnexpectedError,
                                 UnableToFindDesktopText()};
  // These messages contain the syncbase name, so each is built once per syncbase of SweepOutline.
  // Renaming a syncbase there means renaming it here.
  for (const char* name : {"Work", "Home"}) {
    known.insert(std::string(msg::kNotFoundPrefix) + name + msg::kNotFoundSuffix);
    known.insert(std::string(msg::kInsufficientMemoryPrefix) + name +
                 msg::kInsufficientMemorySuffix);
    known.insert(std::string(msg::kNoDesktopAnswerPrefix) + name + msg::kNoDesktopAnswerSuffix);
  }
  return known;
}

// Each test first makes a run without faults to learn how often each kind of call occurs, then
// repeats the run once per call with that one call failing.
class FaultSweepTest : public HotSyncTest {
 protected:
  void Arrange() {
    InstallOutline(SweepOutline());
    desktop.merge = AddChild;
  }

  // Runs with the fault and checks what the user is left with.
  void RunWithFault(const std::string& label, const std::function<void()>& inject,
                    std::int32_t expectedResult, bool closeMayFail,
                    bool desktopMayDecline = false) {
    SCOPED_TRACE(label);
    // Called by hand so that every fault meets a fresh handheld and desktop. The framework's own
    // SetUp and TearDown surround the test body, so the pairs stay balanced.
    TearDown();
    SetUp();
    Arrange();
    // Comes after SetUp, which clears the file faults; a fault set earlier would be lost.
    inject();
    EXPECT_EQ(RunHotSync(), expectedResult);
    // When the close itself is the failing call, a database may stay open, so the counts prove
    // nothing.
    if (!closeMayFail) {
      EXPECT_EQ(sim::Handheld().OpenCount(), 0);
      EXPECT_EQ(sim::Handheld().LeftOpenAtUnregister(), 0);
    }
    const Log log = HotSyncLog();
    // A prefix test on the label: it matches "SyncRegister #1 -> 16389" but not "SyncUnregister".
    // Without a registration the run must leave no log at all, so the checks below do not apply.
    if (label.rfind("SyncRegister", 0) == 0) {
      EXPECT_TRUE(log.empty());
      return;
    }
    // A failed ASSERT leaves only this function, so the sweep still goes on to the next fault.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), (LogEntry{"", 19}));
    const std::int32_t end = EndType();
    // EndType gives 0 when the end entry is missing or not last, so that case fails here too.
    ASSERT_TRUE(end == 20 || end == 21) << end;
    static const std::set<std::string> known = KnownMessages();
    int errors = 0;
    int skipped = 0;  // syncbases the desktop did not know: reported, the run goes on
    for (const LogEntry& entry : MiddleOfLog()) {
      if (entry.type != 21 && entry.type != 22) continue;
      ++errors;
      EXPECT_TRUE(known.count(entry.text)) << entry.text;
      if (entry.text.rfind(msg::kNotFoundPrefix, 0) == 0) ++skipped;
    }
    EXPECT_LE(errors, 3);
    if (end == 21) {
      EXPECT_GE(errors, 1);
    } else {
      // Ended as a success: then it was one, but for the syncbases it named.
      EXPECT_EQ(errors, skipped);
      if (desktopMayDecline || skipped > 0) {
        EXPECT_TRUE(kEachWholeOrUntouched.count(OutlineItems()));
      } else {
        EXPECT_EQ(OutlineItems(), kSynced);
      }
    }
  }
};

TEST_F(FaultSweepTest, EverySyncManagerCall) {
  Arrange();
  ASSERT_EQ(RunHotSync(), 0);
  ASSERT_EQ(OutlineItems(), kSynced);
  ASSERT_EQ(EndType(), 20);
  // A copy, needed because the SetUp inside RunWithFault resets the Sync Manager the counts come
  // from.
  const auto calls = sim::SyncFaults().AllCalls();
  ASSERT_GE(calls.size(), 9u);
  int runs = 0;
  for (const auto& [kind, count] : calls) {
    std::vector<std::int32_t> faults = {0x4005};
    // A write is also failed with 0x4014, which leads to the insufficient memory message instead
    // of the general save failure.
    if (kind == "SyncWriteRecord") faults.push_back(0x4014);
    for (std::int32_t fault : faults) {
      for (int nth = 1; nth <= count; ++nth) {
        // OpenConduit returns the result of registering or unregistering, so only those faults
        // show in its result. After any other fault the run still unregisters and returns 0.
        const bool registration = kind == "SyncRegister" || kind == "SyncUnregister";
        RunWithFault(
            kind + " #" + std::to_string(nth) + " -> " + std::to_string(fault),
            [&] { sim::SyncFaults().FailNth(kind, nth, fault); }, registration ? fault : 0,
            kind == "SyncCloseDatabase");
        ++runs;
      }
    }
  }
  // Guards against a sweep that passes because it hardly ran.
  EXPECT_GT(runs, 40);
}

TEST_F(FaultSweepTest, EveryFileAndDesktopCall) {
  Arrange();
  ASSERT_EQ(RunHotSync(), 0);
  // Gathered before the first RunWithFault, whose SetUp clears the fault object these counts are
  // read from.
  std::map<std::string, int> calls;
  for (const auto& [kind, count] : sim::SimFiles::Default().Faults().AllCalls()) {
    calls[kind] = count;
  }
  // Taken now because SetUp empties received.
  const int deliveries = static_cast<int>(received.size());
  ASSERT_GT(calls["FileOpen"], 0);
  // The scripted desktop loads and stores the exchange file with the same functions as the
  // conduit. A file fault can therefore strike the desktop's side, which is why the last argument
  // allows a syncbase to stay untouched.
  for (const auto& [kind, count] : calls) {
    for (int nth = 1; nth <= count; ++nth) {
      RunWithFault(
          kind + " #" + std::to_string(nth),
          [&] { sim::SimFiles::Default().Faults().FailNth(kind, nth, 3); }, 0, false, true);
    }
  }
  for (int nth = 1; nth <= deliveries; ++nth) {
    RunWithFault(
        "SendCopyData #" + std::to_string(nth),
        [&] { sim::TheDesktopWindows().Faults().FailNth("SendCopyData", nth, 0, true); }, 0, false,
        true);
  }
}

}  // namespace
}  // namespace tes::e2e

// Two HotSyncs in the same loaded conduit, with Tessary for Windows ending
// between them: the second HotSync finds or starts it again and synchronizes,
// and the end of a run is told only to the instance the conduit started.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Shared/desktop_message.h"
#include "TY_Conduit/hotsync_messages.h"
#include "platform/palm/hotsync_log.h"
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_files.h"
#include "standins/handheld/handheld_app.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tests/e2e/hotsync_fixture.h"

namespace tes::e2e {
namespace {

using Window = DesktopWindows::Window;
using WindowInfo = sim::SimDesktopWindows::WindowInfo;

// Opens a window that closes itself once it has answered MSG_SYNC_END, as
// Tessary for Windows does when the conduit started it.
Window OpenQuittingWindow(sim::SimDesktopWindows& windows, WindowInfo info) {
  auto self = std::make_shared<Window>(0);
  const auto answer = info.onCopyData;
  info.onCopyData = [answer, self, &windows](std::uint32_t word,
                                             const std::vector<std::uint8_t>& data) {
    const std::intptr_t result = answer(word, data);
    const auto message = CDesktopMessage::Decode(data.data(), data.size());
    if (message && message->kind == kMsgSyncEnd) windows.RemoveWindow(*self);
    return result;
  };
  *self = windows.AddWindow(std::move(info));
  return *self;
}

class DesktopRestartTest : public HotSyncTest {
 protected:
  void SetUp() override {
    HotSyncTest::SetUp();
    InstallOutline(sim::OutlineBuilder().Syncbase("Work", 0).Item("Plan", 1).Header(11, 0));
    sim::SimDesktopWindows& windows = sim::TheDesktopWindows();
    userWindow_ = windows.Windows().front();
    info_ = *windows.FindWindow(userWindow_);
    // Installed, so that the conduit can start it: the started instance
    // quits after the end of the run.
    windows.InstallProgram(
        sim::SimFiles::WindowsPath((dir / "ty.exe").string()),
        [this](sim::SimDesktopWindows& desktop, const sim::SimDesktopWindows::Launch& launch) {
          WindowInfo started = info_;
          started.processId = launch.processId;
          OpenQuittingWindow(desktop, started);
        });
  }

  // A fresh HotSync log and desktop journal for the next run.
  void NextRun() {
    HsLogSimClear();
    received.clear();
    sim::TheDesktopWindows().ClearJournal();
  }

  Window userWindow_ = 0;  // the instance running before the first run
  WindowInfo info_;        // its description, answering through the fixture
};

TEST_F(DesktopRestartTest, SecondHotSyncFindsOrStartsTheDesktopAgain) {
  struct Case {
    const char* name;
    bool conduitStartsTheFirst;  // else the user's instance serves the first run
    bool userStartsAnother;      // after the first instance ended
  };
  const Case cases[] = {
      {"started instance quit after the end of the run", true, false},
      {"user quit the instance", false, false},
      {"user started another instance", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::SimDesktopWindows& windows = sim::TheDesktopWindows();
    if (c.conduitStartsTheFirst) windows.RemoveWindow(userWindow_);

    ASSERT_EQ(RunHotSync(), 0);
    ASSERT_EQ(EndType(), 20);
    EXPECT_EQ(windows.Starts().size(), c.conduitStartsTheFirst ? 1u : 0u);
    EXPECT_EQ(ReceivedKinds().back() == kMsgSyncEnd, c.conduitStartsTheFirst);
    if (!c.conduitStartsTheFirst) windows.RemoveWindow(userWindow_);  // the user quits it
    ASSERT_TRUE(windows.Windows().empty());
    Window later = 0;
    if (c.userStartsAnother) {
      WindowInfo user = info_;
      user.processId = windows.AddProcess(sim::SimDesktopWindows::kClockBase);
      later = windows.AddWindow(user);
    }

    NextRun();
    EXPECT_EQ(RunHotSync(), 0);
    EXPECT_EQ(EndType(), 20);
    EXPECT_EQ(MiddleOfLog(), Log{});  // no "newer version required"
    const bool started = !c.userStartsAnother;
    EXPECT_EQ(windows.Starts().size(), started ? 1u : 0u);
    // Every message reached a running instance at the first delivery: no
    // retries a second apart (the 6 s after a start is the start's own wait).
    EXPECT_EQ(windows.Sleeps(),
              started ? std::vector<std::uint32_t>{6000} : std::vector<std::uint32_t>{});
    std::vector<std::int32_t> expected = {kMsgVersion, kMsgFindSyncbase, kMsgSyncbaseInfo,
                                          kMsgSyncFile};
    if (started) expected.push_back(kMsgSyncEnd);  // the user's instance is not told
    EXPECT_EQ(ReceivedKinds(), expected);
    EXPECT_EQ(windows.Deliveries().size(), expected.size());
    if (later != 0) {
      for (const auto& delivery : windows.Deliveries()) EXPECT_EQ(delivery.window, later);
      EXPECT_NE(windows.FindWindow(later), nullptr);  // still running
    }
    EXPECT_EQ(sim::HandheldApp().Insertions(), 2);
    TearDown();
  }
}

}  // namespace
}  // namespace tes::e2e

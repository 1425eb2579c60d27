/*
 * Checks the simulated desktop on its own: a program start followed through its waits until its
 * window appears, then names, messages and faults on one window.
 */
#include "platform/sim/sim_desktop_windows.h"

#include <gtest/gtest.h>

namespace tes::sim {
namespace {

TEST(SimDesktopWindows, ProgramOpensItsWindowAfterTheGivenWaits) {
  SimDesktopWindows desktop;
  std::vector<SimDesktopWindows::Launch> launched;
  desktop.InstallProgram(
      "C:\\App\\TY.exe",
      [&](SimDesktopWindows& d, const SimDesktopWindows::Launch& launch) {
        launched.push_back(launch);
        d.AddWindow({"Tessary", "tyMainFrame", launch.processId, {}});
      },
      2);
  // Same file name in another folder: the whole path is the key, so nothing starts.
  EXPECT_FALSE(desktop.StartProcess("C:\\Other\\ty.exe", "", "C:\\").has_value());
  desktop.Sleep(500);
  // The path matches in lower case, and the 500 ms slept before the start show up in the creation
  // time.
  auto started = desktop.StartProcess("c:\\app\\ty.exe", " /O:\"x\"", "C:\\App\\");
  ASSERT_TRUE(started.has_value());
  EXPECT_EQ(desktop.ProcessCreationTime(started->processId),
            SimDesktopWindows::kClockBase + 500 * 10000);
  // First of the two waits; the count drops to 1, so the launcher has not run.
  desktop.WaitForInputIdle(started->process, 120000);
  EXPECT_TRUE(launched.empty());
  // Second wait: the launcher runs inside Sleep, so its window is there when the call returns.
  desktop.Sleep(6000);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].commandLine, " /O:\"x\"");
  std::vector<DesktopWindows::Window> windows;
  ASSERT_TRUE(desktop.EnumerateTopLevel(&windows));
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(desktop.WindowProcessId(windows[0]), started->processId);
  EXPECT_EQ(desktop.OpenProcessHandles(), 1u);
  desktop.CloseProcess(started->process);
  EXPECT_EQ(desktop.OpenProcessHandles(), 0u);
  // Only the sleeps move the clock, 500 + 6000; the 120000 of WaitForInputIdle is not added.
  EXPECT_EQ(desktop.ElapsedMilliseconds(), 6500u);
  EXPECT_EQ(desktop.Sleeps(), (std::vector<std::uint32_t>{500, 6000}));
}

TEST(SimDesktopWindows, NamesAreReadIntoTheGivenBufferAndFaultsApply) {
  SimDesktopWindows desktop;
  const auto pid = desktop.AddProcess(std::nullopt);
  const auto window =
      desktop.AddWindow({"Tessary - Plan", "tyMainFrame", pid,
                         [](std::uint32_t word, const std::vector<std::uint8_t>& data) {
                           return static_cast<std::intptr_t>(word * 100 + data.size());
                         }});
  EXPECT_EQ(desktop.WindowTitle(window, 8), "Tessary");
  // The 8 above had room for 7 characters and the null; here only the null fits.
  EXPECT_EQ(desktop.WindowTitle(window, 1), "");
  EXPECT_EQ(desktop.WindowClass(window, 100), "tyMainFrame");
  EXPECT_EQ(desktop.ProcessCreationTime(pid), std::nullopt);
  const char bytes[3] = {1, 2, 3};
  // The handler computes 1 * 100 + 3 bytes.
  EXPECT_EQ(desktop.SendCopyData(window, 1, bytes, 3), 103);

  desktop.Faults().FailNth("EnumWindows", 1, 0);
  desktop.Faults().FailNth("WindowTitle", 1, 0);
  desktop.Faults().FailNth("WindowClass", 1, 0);
  // The handler would say 103 again, so 42 shows that the fault answered in its place; the
  // delivery is recorded all the same.
  desktop.Faults().FailNth("SendCopyData", 1, 42);
  std::vector<DesktopWindows::Window> windows;
  EXPECT_FALSE(desktop.EnumerateTopLevel(&windows));
  EXPECT_FALSE(desktop.WindowTitle(window, 8).has_value());
  EXPECT_FALSE(desktop.WindowClass(window, 12).has_value());
  EXPECT_EQ(desktop.SendCopyData(window, 1, bytes, 3), 42);
  ASSERT_EQ(desktop.Deliveries().size(), 2u);
  EXPECT_EQ(desktop.Deliveries()[1].answer, 42);

  // A removed window answers 0 and has no names.
  desktop.RemoveWindow(window);
  EXPECT_EQ(desktop.SendCopyData(window, 1, bytes, 3), 0);
  EXPECT_FALSE(desktop.WindowTitle(window, 8).has_value());
  EXPECT_EQ(desktop.WindowProcessId(window), 0u);
}

}  // namespace
}  // namespace tes::sim

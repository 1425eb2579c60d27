// Simulated top-level windows and processes for the desktop message channel.
//
// A test (or the simulated desktop application) adds windows with a title, a
// class, an owning process and a copy-data handler that yields the window
// procedure's answer; processes carry creation times. StartProcess finds the
// program in a table of installed programs whose launcher creates the
// program's windows, at once or only after a number of WaitForInputIdle/Sleep
// calls. Waits never really sleep: Sleep advances a virtual clock,
// WaitForInputIdle returns at once (it counts as a wait step only), and both
// are journaled with every other call.
//
// Fault kinds: "EnumWindows" (the enumeration fails), "WindowTitle",
// "WindowClass", "ProcessTimes" (unreadable), "StartProcess" (not created),
// "SendCopyData" (answered with the fault's result without reaching the
// window).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_windows.h"
#include "platform/sim/faults.h"

namespace tes::sim {

class SimDesktopWindows : public DesktopWindows {
 public:
  // The window procedure's handling of WM_COPYDATA: data word and bytes in,
  // answer out.
  using CopyDataHandler =
      std::function<std::intptr_t(std::uint32_t dataWord, const std::vector<std::uint8_t>& data)>;

  struct WindowInfo {
    std::string title;
    std::string className;
    std::uint32_t processId = 0;
    CopyDataHandler onCopyData;  // none: answers 0
    bool titleUnreadable = false;
    bool classUnreadable = false;
  };
  using WindowSpec = WindowInfo;  // earlier name, still used by some tests

  struct Launch {
    std::string program;
    std::string commandLine;
    std::string workingDirectory;
    std::uint32_t processId = 0;
  };
  using Launcher = std::function<void(SimDesktopWindows& desktop, const Launch& launch)>;

  struct Delivery {
    Window window = 0;
    std::uint32_t dataWord = 0;
    std::vector<std::uint8_t> data;
    std::intptr_t answer = 0;
  };

  // Virtual time at which the clock starts, in FILETIME units (100 ns since
  // 1601): 2024-01-01 00:00.
  static constexpr std::uint64_t kClockBase = 133485408000000000ull;

  // --- DesktopWindows seam ---
  bool EnumerateTopLevel(std::vector<Window>* windows) override;
  std::optional<std::string> WindowTitle(Window window, std::size_t maxChars) override;
  std::optional<std::string> WindowClass(Window window, std::size_t maxChars) override;
  bool WindowExists(Window window) override;
  std::uint32_t WindowProcessId(Window window) override;
  std::optional<std::uint64_t> ProcessCreationTime(std::uint32_t processId) override;
  std::intptr_t SendCopyData(Window window, std::uint32_t dataWord, const void* data,
                             std::uint32_t size) override;
  std::optional<Started> StartProcess(const std::string& program, const std::string& commandLine,
                                      const std::string& workingDirectory) override;
  void WaitForInputIdle(Process process, std::uint32_t milliseconds) override;
  void CloseProcess(Process process) override;
  void Sleep(std::uint32_t milliseconds) override;

  // --- Control API ---
  // A process; nullopt creation time: its times cannot be read.
  std::uint32_t AddProcess(std::optional<std::uint64_t> creationTime);
  // Windows are enumerated in the order they were added.
  Window AddWindow(WindowInfo info);
  void RemoveWindow(Window window);
  // The window's description (to change its handler or title); null when gone.
  WindowInfo* FindWindow(Window window);
  std::vector<Window> Windows() const;

  // path compares without regard to ASCII case. The launcher runs once the
  // started process has been waited on readySteps times (0: at once).
  void InstallProgram(const std::string& path, Launcher launcher, int readySteps = 0);
  void UninstallProgram(const std::string& path);

  // Every call, one line each ("Enumerate", "Send 4096 word=1 size=276 -> 2",
  // "Start ...", "WaitForInputIdle 120000", "Sleep 1000", "CloseProcess ...").
  const std::vector<std::string>& Journal() const { return journal_; }
  const std::vector<Delivery>& Deliveries() const { return deliveries_; }
  const std::vector<Launch>& Starts() const { return starts_; }
  // The milliseconds of every Sleep, in order (WaitForInputIdle not included).
  const std::vector<std::uint32_t>& Sleeps() const { return sleeps_; }
  std::uint64_t ElapsedMilliseconds() const { return elapsedMs_; }
  std::size_t OpenProcessHandles() const { return openProcesses_.size(); }
  void ClearJournal();

  FaultPlan& Faults() { return faults_; }

  // Removes every window, process and program, clears journal, clock and faults.
  void Clear();

 private:
  struct Pending {
    Launch launch;
    Launcher launcher;
    int stepsLeft = 0;
  };
  void Step(std::uint32_t milliseconds);
  static std::string Fold(const std::string& text);

  std::map<Window, WindowInfo> windows_;
  std::vector<Window> order_;
  std::map<std::uint32_t, std::optional<std::uint64_t>> processes_;
  std::map<std::string, std::pair<Launcher, int>> programs_;  // by folded path
  std::map<Process, std::uint32_t> openProcesses_;            // handle -> process id
  std::vector<Pending> pending_;
  std::vector<std::string> journal_;
  std::vector<Delivery> deliveries_;
  std::vector<Launch> starts_;
  std::vector<std::uint32_t> sleeps_;
  std::uint64_t elapsedMs_ = 0;
  Window nextWindow_ = 0x10010;
  std::uint32_t nextProcessId_ = 1000;
  Process nextProcess_ = 0x700;
  FaultPlan faults_;
};

// The process-wide simulated desktop (the one DefaultServices() installs).
SimDesktopWindows& TheDesktopWindows();

}  // namespace tes::sim

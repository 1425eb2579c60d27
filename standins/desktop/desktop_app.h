// The simulated Tessary for Windows for native runs and tests: it installs
// itself in the simulated registry, registers its program with the simulated
// desktop windows (so the channel can start it) or runs at once, and answers
// every message through DesktopAppCore (answers, merge and sync log are
// described in desktop_app_core.h).
//
//   sim::DesktopApp app(sim::TheRegistry(), sim::TheDesktopWindows());
//   app.Install({});          // registry values, program file, startable
//   app.Run();                // or: a running instance with its window
//   app.Core().Script(kMsgVersion, 0, 4);   // answer 0 four times
//
// The application's files (the program file, its sync log) are made through
// the file seam, so their folders must exist (tests map drive C: to a
// temporary directory and create the folders).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_registry.h"
#include "standins/desktop/desktop_app_core.h"

namespace tes::sim {

// What the installation leaves in the registry and on disk.
struct DesktopInstallation {
  bool installed = true;          // false: no registry key at all
  bool olderKeySpelling = false;  // "Software\LarkField\..." instead of "Lark Field"
  std::string installDir = "C:\\Program Files\\Tessary";
  bool writeExeFileName = true;  // ExeFileName = installDir\ty.exe
  bool writeInstallDir = true;
  std::optional<std::string> startUpDir;  // StartUpDir (default: installDir)
  std::optional<std::string> syncLog;     // SyncLogFileName (default: installDir\sync.log)
  std::string lastDocument;               // LastOpenedWd2FileName, when not empty
  bool createProgramFile = true;          // an empty installDir\ty.exe
  // WaitForInputIdle/Sleep calls after a start before the window appears.
  int windowAfterWaits = 0;
};

class DesktopApp {
 public:
  DesktopApp(SimRegistry& registry, SimDesktopWindows& desktop);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // Writes the registry values and the program file, and registers the
  // program so that starting it opens a window (titled after the document
  // of its command line, when given).
  void Install(const DesktopInstallation& installation);
  // A running instance: a process created at creationTime (FILETIME units;
  // default: the simulated clock's start) with its main window.
  DesktopWindows::Window Run(const std::string& document = "Untitled",
                             std::optional<std::uint64_t> creationTime = std::nullopt);
  // Closes every window of the application.
  void Quit();

  DesktopAppCore& Core() { return core_; }
  const std::vector<DesktopWindows::Window>& Windows() const { return windows_; }
  std::string ProgramPath() const { return programPath_; }
  // Sync log path as installed (empty when not installed).
  std::string SyncLogPath() const { return core_.SyncLogPath(); }

  // "Tessary – <document>" in the PC's code page (the dash is 0x96).
  static std::string WindowTitle(const std::string& document);

 private:
  DesktopWindows::Window OpenWindow(std::uint32_t processId, const std::string& document);

  SimRegistry& registry_;
  SimDesktopWindows& desktop_;
  DesktopAppCore core_;
  std::string programPath_;
  std::vector<DesktopWindows::Window> windows_;
};

}  // namespace tes::sim

#include "standins/desktop/desktop_app.h"

#include "Shared/desktop_channel.h"
#include "Shared/product_config.h"
#include "platform/services.h"

namespace tes::sim {
namespace {

// The document named by a " /O:\"path\"" command line: its file name.
std::string DocumentOf(const std::string& commandLine) {
  const std::string prefix = " /O:\"";
  if (!commandLine.starts_with(prefix) || !commandLine.ends_with("\"")) return "Untitled";
  const std::string path =
      commandLine.substr(prefix.size(), commandLine.size() - prefix.size() - 1);
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DesktopApp::DesktopApp(SimRegistry& registry, SimDesktopWindows& desktop)
    : registry_(registry), desktop_(desktop) {}

DesktopApp::~DesktopApp() {
  Quit();
  if (!programPath_.empty()) desktop_.UninstallProgram(programPath_);
}

std::string DesktopApp::WindowTitle(const std::string& document) {
  return std::string(kDesktopProductName) + " \x96 " + document;
}

void DesktopApp::Install(const DesktopInstallation& how) {
  if (!programPath_.empty()) desktop_.UninstallProgram(programPath_);
  programPath_.clear();
  core_.SetSyncLogPath("");
  core_.SetDataFolder("");
  if (!how.installed) return;

  const std::string key = how.olderKeySpelling ? kDesktopAppGeneralKeyOld : kDesktopAppGeneralKey;
  const std::string program = how.installDir + "\\ty.exe";
  const std::string startUpDir = how.startUpDir.value_or(how.installDir);
  const std::string syncLog = how.syncLog.value_or(how.installDir + "\\sync.log");
  registry_.CreateKeyPath(key);
  if (how.writeExeFileName) registry_.SetString(key, "ExeFileName", program);
  if (how.writeInstallDir) registry_.SetString(key, "InstallDir", how.installDir);
  registry_.SetString(key, "StartUpDir", startUpDir);
  registry_.SetString(key, "SyncLogFileName", syncLog);
  if (!how.lastDocument.empty())
    registry_.SetString(key, "LastOpenedWd2FileName", how.lastDocument);

  if (how.createProgramFile && CurrentServices().files != nullptr) {
    CurrentServices().files->Open(program, OpenMode::kCreateWrite);
  }
  programPath_ = program;
  // The channel reads the sync log path by the same rules as the installation.
  core_.SetSyncLogPath(how.writeExeFileName ? syncLog : startUpDir + "\\sync.log");
  core_.SetDataFolder(startUpDir);
  desktop_.InstallProgram(
      program,
      [this](SimDesktopWindows&, const SimDesktopWindows::Launch& launch) {
        OpenWindow(launch.processId, DocumentOf(launch.commandLine));
      },
      how.windowAfterWaits);
}

DesktopWindows::Window DesktopApp::Run(const std::string& document,
                                       std::optional<std::uint64_t> creationTime) {
  const std::uint32_t processId =
      desktop_.AddProcess(creationTime.value_or(SimDesktopWindows::kClockBase));
  return OpenWindow(processId, document);
}

DesktopWindows::Window DesktopApp::OpenWindow(std::uint32_t processId,
                                              const std::string& document) {
  const DesktopWindows::Window window =
      desktop_.AddWindow({WindowTitle(document), kDesktopWindowClass, processId,
                          [this](std::uint32_t dataWord, const std::vector<std::uint8_t>& data) {
                            return core_.HandleCopyData(dataWord, data.data(), data.size());
                          }});
  windows_.push_back(window);
  return window;
}

void DesktopApp::Quit() {
  for (DesktopWindows::Window window : windows_) desktop_.RemoveWindow(window);
  windows_.clear();
}

}  // namespace tes::sim

#include "Shared/desktop_channel.h"

#include <cstring>
#include <vector>

#include "Shared/desktop_channel_messages.h"
#include "Shared/product_config.h"
#include "platform/byte_coding.h"
#include "platform/services.h"

namespace tes {
namespace {

using Window = DesktopWindows::Window;

constexpr std::uint32_t kCopyDataWord = 1;
constexpr int kDeliveries = 5;
constexpr std::uint32_t kDeliveryRetryMs = 1000;
constexpr std::uint32_t kInputIdleMs = 120000;
constexpr std::uint32_t kStartupWaitMs = 6000;
constexpr int kLaunchSearches = 5;
constexpr std::uint32_t kLaunchSearchWaitMs = 1000;
constexpr std::int32_t kAnswerSynchronized = 2;
constexpr std::int32_t kResultNotReached = 7;
constexpr std::int32_t kResultEmptyPath = 4;
constexpr std::size_t kSyncLogChunk = 4096;
// The desktop writes a line or two per syncbase; these bounds keep a runaway
// log from flooding the HotSync log (whose entries the user reads one by one)
// or the conduit's memory.
constexpr std::size_t kSyncLogLineLimit = 1000;
constexpr int kSyncLogLinesPerMessage = 200;

// This library's copy of the remembered state (one per library that links
// this source, since it is file-static).
DesktopChannelState& State() {
  static DesktopChannelState state;
  return state;
}

// A registry path value, or empty when absent or too long.
std::string ReadValue(Registry& registry, Registry::Key key, const char* name) {
  return registry.ReadString(key, name, kDesktopPathBytes).value_or(std::string());
}

bool PathExists(const std::string& path) {
  Files* files = CurrentServices().files;
  return !path.empty() && files != nullptr && files->Exists(path);
}

// A path value that counts only when a file or directory of that name exists.
std::string ReadExistingPath(Registry& registry, Registry::Key key, const char* name) {
  std::string path = ReadValue(registry, key, name);
  return PathExists(path) ? path : std::string();
}

// Up to and including the last backslash; empty when there is none.
std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Title and class read into buffers just long enough for the names we look
// for, so any title or class that begins with them matches.
bool IsDesktopWindow(DesktopWindows& desktop, Window window) {
  auto title = desktop.WindowTitle(window, std::strlen(kDesktopProductName) + 1);
  if (!title || *title != kDesktopProductName) return false;
  auto className = desktop.WindowClass(window, std::strlen(kDesktopWindowClass) + 1);
  return className && *className == kDesktopWindowClass;
}

// The matching top-level windows in enumeration order; false when the
// enumeration itself fails.
bool FindDesktopWindows(DesktopWindows& desktop, std::vector<Window>* matches) {
  std::vector<Window> windows;
  if (!desktop.EnumerateTopLevel(&windows)) return false;
  for (Window window : windows) {
    if (IsDesktopWindow(desktop, window)) matches->push_back(window);
  }
  return true;
}

std::optional<std::uint64_t> CreationTime(DesktopWindows& desktop, Window window) {
  return desktop.ProcessCreationTime(desktop.WindowProcessId(window));
}

// The oldest instance wins; a match whose time (or the candidate's) cannot
// be read leaves the candidate as it is.
Window ChooseDesktopWindow(DesktopWindows& desktop, const std::vector<Window>& matches) {
  Window candidate = matches.front();
  for (std::size_t i = 1; i < matches.size(); ++i) {
    const auto candidateTime = CreationTime(desktop, candidate);
    const auto matchTime = CreationTime(desktop, matches[i]);
    if (candidateTime && matchTime && *matchTime < *candidateTime) candidate = matches[i];
  }
  return candidate;
}

// True while the window exists and still belongs to the process it was
// remembered with: once a program has ended, the system may give its
// window's handle to a window of another program.
bool StillRunning(DesktopWindows& desktop, Window window, std::uint32_t processId) {
  return window != 0 && desktop.WindowExists(window) &&
         desktop.WindowProcessId(window) == processId;
}

// A remembered window that has closed would take every later message (five
// deliveries answered 0 each) and keep the application from being found or
// started again; an instance we started that has ended is no longer ours to
// tell the end of a run.
void ForgetEndedInstances(DesktopWindows& desktop) {
  DesktopChannelState& state = State();
  if (state.window != 0 && !StillRunning(desktop, state.window, state.windowProcessId)) {
    state.window = 0;
    state.windowProcessId = 0;
  }
  if (state.launched && !StillRunning(desktop, state.launchedWindow, state.launchedProcessId)) {
    state.launched = false;
    state.launchedWindow = 0;
    state.launchedProcessId = 0;
  }
}

void RememberWindow(Window window, std::uint32_t processId) {
  State().window = window;
  State().windowProcessId = processId;
}

void LaunchDesktopApp(DesktopWindows& desktop, const std::string& program,
                      std::string lastDocument) {
  // A quote in the document path would end the quoted argument early and
  // let the rest of the value pass as further arguments; no file name can
  // hold one, so such a value is treated as no document.
  if (lastDocument.find('"') != std::string::npos) lastDocument.clear();
  const std::string workingDirectory = DirectoryPart(lastDocument.empty() ? program : lastDocument);
  std::string commandLine;
  if (!lastDocument.empty()) commandLine = " /O:\"" + lastDocument + "\"";

  auto started = desktop.StartProcess(program, commandLine, workingDirectory);
  if (!started) return;  // reported by the caller as "not found"
  desktop.WaitForInputIdle(started->process, kInputIdleMs);
  desktop.Sleep(kStartupWaitMs);
  for (int search = 0; search < kLaunchSearches; ++search) {
    if (search > 0) desktop.Sleep(kLaunchSearchWaitMs);
    std::vector<Window> matches;
    if (!FindDesktopWindows(desktop, &matches)) continue;
    bool found = false;
    for (Window window : matches) {
      if (desktop.WindowProcessId(window) == started->processId) {
        RememberWindow(window, started->processId);
        State().launched = true;
        State().launchedWindow = window;
        State().launchedProcessId = started->processId;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  desktop.CloseProcess(started->process);
}

// Adds the lines of the desktop's sync log (line ends CR LF or LF removed,
// empty lines kept) to the reporter, within bounds: a line longer than
// kSyncLogLineLimit keeps its beginning and says it was cut; after
// kSyncLogLinesPerMessage lines one entry says the rest was left out and
// nothing more is read. Returns the number of entries added. A log that
// cannot be opened adds nothing; a read error ends the copy where it is.
int CopySyncLog(const std::string& path, HotSyncReporter& reporter) {
  Files* files = CurrentServices().files;
  if (files == nullptr) return 0;
  // Tessary for Windows may still hold its log open for writing.
  std::unique_ptr<File> file = files->Open(path, OpenMode::kReadBesideWriters);
  if (!file) return 0;
  int added = 0;
  std::string line;
  // Characters of the line past the limit, only counted; the last of them
  // may be the CR of a CR LF line end, which is no part of the line.
  std::size_t extra = 0;
  bool extraEndsWithCr = false;
  const auto addLine = [&](bool endedByLf) -> bool {
    if (added == kSyncLogLinesPerMessage) {
      reporter.Add(msg::kSyncLogLinesLeftOut, kDesktopReportType);
      ++added;
      return false;
    }
    const bool lineEndCr =
        endedByLf && (extra > 0 ? extraEndsWithCr : (!line.empty() && line.back() == '\r'));
    if (lineEndCr && extra == 0) line.pop_back();
    if (extra > (lineEndCr ? 1u : 0u)) {
      line += std::string(msg::kSyncLogLineCutPrefix) + msg::kSyncLogLineCutSuffix;
    }
    reporter.Add(line, kDesktopReportType);
    ++added;
    line.clear();
    extra = 0;
    extraEndsWithCr = false;
    return true;
  };
  char chunk[kSyncLogChunk];
  for (;;) {
    std::size_t got = 0;
    if (!file->Read(chunk, sizeof chunk, &got)) return added;
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        if (!addLine(true)) return added;
      } else if (line.size() < kSyncLogLineLimit) {
        line += chunk[i];
      } else {
        ++extra;
        extraEndsWithCr = chunk[i] == '\r';
      }
    }
  }
  if (!line.empty() || extra > 0) addLine(false);  // a last line without a line end
  return added;
}

// Delivers the message to one window (five tries, a second apart) and copies
// the desktop's sync log after a nonzero answer.
std::int32_t Deliver(DesktopWindows& desktop, Window window, const CDesktopMessage& message,
                     const DesktopCaller& caller) {
  const auto bytes = message.Encode();
  std::intptr_t answer = 0;
  for (int delivery = 0; delivery < kDeliveries; ++delivery) {
    if (delivery > 0) desktop.Sleep(kDeliveryRetryMs);
    answer = desktop.SendCopyData(window, kCopyDataWord, bytes.data(),
                                  static_cast<std::uint32_t>(bytes.size()));
    if (answer != 0) break;
  }
  // The window procedure's result is a 32-bit value on the system we serve.
  auto result = static_cast<std::int32_t>(answer);
  if (result == 0) return 0;

  const std::string& syncLogPath = State().syncLogPath;
  if (caller.reporter != nullptr && !syncLogPath.empty()) {
    const int added = CopySyncLog(syncLogPath, *caller.reporter);
    if (added > 0 && result != kAnswerSynchronized) result = kResultNotReached;
  }
  return result;
}

// Reads the installation's paths when the caller starts or reports; keeps
// the sync log path as remembered state.
void ReadPathsFor(const DesktopCaller& caller, std::string* program, std::string* lastDocument) {
  if (caller.allowLaunch || caller.reporter != nullptr) {
    ReadDesktopAppPaths(program, &State().syncLogPath, lastDocument);
  }
}

}  // namespace

void ReadDesktopAppPaths(std::string* program, std::string* syncLog, std::string* lastDocument) {
  Registry* registry = CurrentServices().registry;
  if (registry == nullptr) return;
  RegistryKey key(*registry);
  if (!key.Open(kDesktopAppGeneralKey) && !key.Open(kDesktopAppGeneralKeyOld)) return;

  const std::string exe = ReadExistingPath(*registry, key.get(), "ExeFileName");
  if (!exe.empty()) {
    *program = exe;
    *syncLog = ReadValue(*registry, key.get(), "SyncLogFileName");
    *lastDocument = ReadExistingPath(*registry, key.get(), "LastOpenedWd2FileName");
    return;
  }
  syncLog->clear();
  lastDocument->clear();
  const std::string installDir = ReadExistingPath(*registry, key.get(), "InstallDir");
  const std::string startUpDir = ReadExistingPath(*registry, key.get(), "StartUpDir");
  if (!installDir.empty() && PathExists(installDir + "\\ty.exe")) {
    *program = installDir + "\\ty.exe";
  } else if (!startUpDir.empty() && PathExists(startUpDir + "\\ty.exe")) {
    *program = startUpDir + "\\ty.exe";
  } else {
    program->clear();
    return;
  }
  if (!startUpDir.empty()) *syncLog = startUpDir + "\\sync.log";
}

std::string UnableToFindDesktopText() {
  return std::string(msg::kUnableToFindDesktopPrefix) + kMakerWebAddress +
         msg::kUnableToFindDesktopSuffix;
}

std::int32_t SendToDesktop(const CDesktopMessage& message, const DesktopCaller& caller) {
  DesktopChannelState& state = State();
  std::string program;
  std::string lastDocument;
  ReadPathsFor(caller, &program, &lastDocument);

  DesktopWindows* desktop = CurrentServices().desktop;
  if (desktop != nullptr) {
    ForgetEndedInstances(*desktop);
    std::vector<Window> matches;
    if (FindDesktopWindows(*desktop, &matches)) {
      if (!matches.empty()) {
        const Window chosen = ChooseDesktopWindow(*desktop, matches);
        RememberWindow(chosen, desktop->WindowProcessId(chosen));
      }
      if (state.window == 0 && caller.allowLaunch && !program.empty()) {
        LaunchDesktopApp(*desktop, program, lastDocument);
      }
    }
  }
  if (desktop == nullptr || state.window == 0) {
    if (caller.reporter != nullptr) {
      caller.reporter->Add(UnableToFindDesktopText(), kDesktopReportType);
    }
    return kResultNotReached;
  }
  return Deliver(*desktop, state.window, message, caller);
}

std::int32_t MSG_SYNC_FILE(const std::string& exchangeFilePath, const DesktopCaller& caller) {
  if (exchangeFilePath.empty()) return kResultEmptyPath;
  return SendToDesktop(CDesktopMessage(kMsgSyncFile, exchangeFilePath), caller);
}

std::int32_t MSG_VERSION(const DesktopCaller& caller) {
  return SendToDesktop(CDesktopMessage(kMsgVersion, ComposeDesktopText(7, 70031, 70031)), caller);
}

std::int32_t MSG_FIND_SYNCBASE(const std::string& syncbaseName, const DesktopCaller& caller) {
  return SendToDesktop(CDesktopMessage(kMsgFindSyncbase, syncbaseName), caller);
}

std::int32_t MSG_SYNCBASE_INFO(std::int32_t value1, std::int32_t value2, std::int32_t value3,
                               std::int32_t value4, const std::string& syncbaseName,
                               const DesktopCaller& caller) {
  const std::string text = ComposeDesktopText(value1, value2, value3, value4, syncbaseName);
  return SendToDesktop(CDesktopMessage(kMsgSyncbaseInfo, text), caller);
}

std::int32_t MSG_SYNC_END(const DesktopCaller& caller) {
  DesktopChannelState& state = State();
  DesktopWindows* desktop = CurrentServices().desktop;
  if (!state.launched || desktop == nullptr) return 0;
  std::string program;
  std::string lastDocument;
  ReadPathsFor(caller, &program, &lastDocument);
  // Only the instance we started is told: not one the user started later,
  // and none is started just to be told.
  ForgetEndedInstances(*desktop);
  if (!state.launched) return 0;
  return Deliver(*desktop, state.launchedWindow, CDesktopMessage(kMsgSyncEnd), caller);
}

CDesktopMessage MakeUserNotifyMessage(std::uint32_t userId) {
  CDesktopMessage message(kMsgUserNotify);
  StoreLE32(reinterpret_cast<std::uint8_t*>(message.text), userId);
  return message;
}

std::int32_t MSG_USER_NOTIFY(std::uint32_t userId, const DesktopCaller& caller) {
  return SendToDesktop(MakeUserNotifyMessage(userId), caller);
}

DesktopChannelState RememberedDesktopState() { return State(); }

bool DesktopAppLaunchedByUs() { return State().launched; }

void ResetDesktopChannelState() { State() = DesktopChannelState{}; }

}  // namespace tes

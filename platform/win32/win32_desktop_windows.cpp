// The desktop windows seam on Windows: top-level windows, their processes,
// WM_COPYDATA delivery and starting a program.
#include <windows.h>

#include <vector>

#include "platform/win32/win32_instances.h"

namespace tes::win32 {
namespace {

HWND AsHwnd(DesktopWindows::Window window) { return reinterpret_cast<HWND>(window); }

// Called from inside the system: no exception may unwind through its frames
// (the 32-bit unwinder cannot cross them and would end the host process), so
// a list that cannot grow ends the enumeration with what it has.
BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  // The context is the caller's vector, passed through EnumWindows by EnumerateTopLevel.
  auto* windows = reinterpret_cast<std::vector<DesktopWindows::Window>*>(context);
  try {
    windows->push_back(reinterpret_cast<DesktopWindows::Window>(window));
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

// Takes the text up to the first zero, but never beyond the copied count or the buffer. With
// copied = 5 and the bytes a, b, 0 the result is "ab".
std::string BufferText(const std::vector<char>& buffer, int copied) {
  std::size_t length = 0;
  while (length < static_cast<std::size_t>(copied) && length < buffer.size() &&
         buffer[length] != '\0') {
    ++length;
  }
  return std::string(buffer.data(), length);
}

class Win32DesktopWindows final : public DesktopWindows {
 public:
  // The list is emptied first, so it holds only windows found by this call. When CollectWindow
  // stops early, EnumWindows returns FALSE too, so a partial list is reported as a failure.
  bool EnumerateTopLevel(std::vector<Window>* windows) override {
    windows->clear();
    return EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(windows)) != FALSE;
  }

  // maxChars includes the terminating zero: with maxChars = 4 the title "Notepad" comes back as
  // "Not".
  std::optional<std::string> WindowTitle(Window window, std::size_t maxChars) override {
    if (maxChars == 0) return std::string();
    std::vector<char> buffer(maxChars, '\0');
    // A successful call need not reset the last error, so a code left by an earlier call would
    // make an empty title look unreadable.
    SetLastError(ERROR_SUCCESS);
    const int copied = GetWindowTextA(AsHwnd(window), buffer.data(), static_cast<int>(maxChars));
    // 0 is also the answer for an empty title; only an error makes it unreadable.
    if (copied == 0 && GetLastError() != ERROR_SUCCESS) return std::nullopt;
    return BufferText(buffer, copied);
  }

  std::optional<std::string> WindowClass(Window window, std::size_t maxChars) override {
    if (maxChars == 0) return std::string();
    std::vector<char> buffer(maxChars, '\0');
    const int copied = GetClassNameA(AsHwnd(window), buffer.data(), static_cast<int>(maxChars));
    // A window class has a name, so unlike an empty title, zero characters is taken as a failure
    // without asking for the error code.
    if (copied == 0) return std::nullopt;
    return BufferText(buffer, copied);
  }

  bool WindowExists(Window window) override { return IsWindow(AsHwnd(window)) != FALSE; }

  std::uint32_t WindowProcessId(Window window) override {
    DWORD processId = 0;
    // A thread id of 0 means the window is not valid. The 0 returned here is also what
    // ProcessCreationTime takes as an unknown process.
    if (GetWindowThreadProcessId(AsHwnd(window), &processId) == 0) return 0;
    return processId;
  }

  // Windows reuses process ids, so an id identifies one particular process only together with its
  // creation time.
  std::optional<std::uint64_t> ProcessCreationTime(std::uint32_t processId) override {
    if (processId == 0) return std::nullopt;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (process == nullptr) return std::nullopt;
    // GetProcessTimes requires all four outputs, though only the creation time is used.
    FILETIME created{}, exited{}, kernel{}, user{};
    const BOOL ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!ok) return std::nullopt;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  }

  std::intptr_t SendCopyData(Window window, std::uint32_t dataWord, const void* data,
                             std::uint32_t size) override {
    COPYDATASTRUCT copy{};
    // SendMessageA returns only after the receiver has handled the message, so this structure and
    // the caller's data need to live just as long as the call.
    copy.dwData = dataWord;
    copy.cbData = size;
    copy.lpData = const_cast<void*>(data);
    return static_cast<std::intptr_t>(
        SendMessageA(AsHwnd(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
  }

  std::optional<Started> StartProcess(const std::string& program, const std::string& commandLine,
                                      const std::string& workingDirectory) override {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Without this flag the system ignores wShowWindow.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINIMIZED;
    PROCESS_INFORMATION info{};
    // CreateProcessA may write into the command line: give it a copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // Empty strings are passed as null: the program path then serves as the command line, and the
    // new process inherits the current directory.
    if (!CreateProcessA(program.c_str(), commandLine.empty() ? nullptr : line.data(), nullptr,
                        nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup,
                        &info)) {
      return std::nullopt;
    }
    // The thread handle is not needed. The process handle goes to the caller, who must release it
    // with CloseProcess.
    CloseHandle(info.hThread);
    return Started{reinterpret_cast<Process>(info.hProcess), info.dwProcessId};
  }

  void WaitForInputIdle(Process process, std::uint32_t milliseconds) override {
    if (process != 0) ::WaitForInputIdle(reinterpret_cast<HANDLE>(process), milliseconds);
  }

  void CloseProcess(Process process) override {
    if (process != 0) CloseHandle(reinterpret_cast<HANDLE>(process));
  }

  // The leading colons select the system function; without them the method would call itself
  // without end.
  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

DesktopWindows* DefaultDesktopWindows() {
  static Win32DesktopWindows desktop;
  return &desktop;
}

}  // namespace tes::win32

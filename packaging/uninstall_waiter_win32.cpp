// Plays the list of installed programs starting an uninstaller in the setup
// test, and reports how the uninstall ended. An NSIS uninstaller copies
// itself to the user's temporary folder, starts the copy and ends at once
// with 0; the copy does the work. This program starts the command line it is
// given, finds the process that command started, waits for it and ends with
// its exit code.
//   setup_uninstall_waiter.exe "COMMAND LINE"
// Exit code 125 when the command cannot be started or started no other
// process (then its own exit code says nothing of the uninstall; the reason
// on standard output).
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kCannotWait = 125;

// The first process whose parent is `parent`, opened to be waited for; null
// while there is none.
HANDLE OpenChildOf(DWORD parent) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE child = nullptr;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot, &entry); more && child == nullptr;
       more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent) {
      child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return child;
}

DWORD ExitCodeOf(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = kCannotWait;
  if (!GetExitCodeProcess(process, &code)) code = kCannotWait;
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: setup_uninstall_waiter.exe \"COMMAND LINE\"\n");
    return 2;
  }
  std::string commandLine = argv[1];
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    std::printf("setup_uninstall_waiter: cannot start %s (error %lu)\n", argv[1], GetLastError());
    return kCannotWait;
  }
  CloseHandle(started.hThread);
  // Look for the copy while the first process runs and once after it ended
  // (the copy is started before it ends; the uninstall takes seconds).
  HANDLE copy = nullptr;
  for (;;) {
    const bool ended = WaitForSingleObject(started.hProcess, 5) == WAIT_OBJECT_0;
    copy = OpenChildOf(started.dwProcessId);
    if (copy != nullptr || ended) break;
  }
  const DWORD firstCode = ExitCodeOf(started.hProcess);
  CloseHandle(started.hProcess);
  if (copy == nullptr) {
    std::printf("setup_uninstall_waiter: %s started no copy of itself (its exit code %lu)\n",
                argv[1], firstCode);
    return kCannotWait;
  }
  const DWORD code = ExitCodeOf(copy);
  CloseHandle(copy);
  return static_cast<int>(code);
}

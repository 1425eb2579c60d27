// Plays the user of an interactive setup program or uninstaller in the setup
// test: starts the command line it is given, then, until that process ends,
// presses the default button of the program's wizard window whenever it is
// enabled (Next, Install, Uninstall, Close; Cancel once an abort has left
// only that one) and answers every message box with OK, printing its text. Exits with the program's exit code, or
// 100 when it could not be started or did not end within two minutes.
//   setup_ui_driver.exe "C:\Folder\uninstall.exe" _?=C:\Folder
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Found {
  DWORD processId;
  HWND box = nullptr;     // a message box (its text is the static 0xFFFF)
  HWND wizard = nullptr;  // the wizard window (its default button is IDOK)
};

BOOL CALLBACK Visit(HWND window, LPARAM context) {
  Found& found = *reinterpret_cast<Found*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  if (owner != found.processId || !IsWindowVisible(window) ||
      std::string(className) != "#32770") {
    return TRUE;
  }
  if (GetDlgItem(window, 0xFFFF) != nullptr) {
    found.box = window;
  } else if (GetDlgItem(window, IDOK) != nullptr) {
    found.wizard = window;
  }
  return TRUE;
}

// Clicks the button when it is there and enabled; says whether it was.
bool Press(HWND window, int id) {
  HWND button = GetDlgItem(window, id);
  if (button == nullptr || !IsWindowEnabled(button)) return false;
  SendMessageA(button, BM_CLICK, 0, 0);
  return true;
}

}  // namespace

int main() {
  // The command line after this program's own name, as it was given.
  const char* rest = GetCommandLineA();
  bool quoted = false;
  for (; *rest != '\0' && (quoted || (*rest != ' ' && *rest != '\t')); ++rest) {
    if (*rest == '"') quoted = !quoted;
  }
  while (*rest == ' ' || *rest == '\t') ++rest;
  std::string commandLine = rest;

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("setup_ui_driver: cannot start %s (error %lu)\n", commandLine.c_str(),
                GetLastError());
    return 100;
  }
  for (int tick = 0; WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT; ++tick) {
    if (tick == 1200) {
      std::printf("setup_ui_driver: still running after 120 s\n");
      TerminateProcess(process.hProcess, 100);
      return 100;
    }
    Found found{process.dwProcessId};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&found));
    if (found.box != nullptr) {
      char text[4096] = {};
      GetDlgItemTextA(found.box, 0xFFFF, text, sizeof text);
      std::printf("box: %s\n", text);
      std::fflush(stdout);
      Press(found.box, IDOK);
    } else if (found.wizard != nullptr) {
      // After an abort only Cancel is enabled: it closes the window.
      if (!Press(found.wizard, IDOK)) Press(found.wizard, IDCANCEL);
    }
  }
  DWORD exitCode = 100;
  GetExitCodeProcess(process.hProcess, &exitCode);
  return static_cast<int>(exitCode);
}

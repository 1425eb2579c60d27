// ty.exe: a stand-in for Tessary for Windows in the Windows build. It opens a
// top-level window of class "tyMainFrame" titled "Tessary – <document>" and
// answers WM_COPYDATA with the same logic as the simulated application
// (standins/desktop/desktop_app_core.h), so that a HotSync under Wine can
// find or start it.
//
// Command line: as the conduit starts it, " /O:\"<document path>\"" or none;
// "--help" prints the usage below and returns.
// Files (each path may be overridden by an environment variable, which a
// test sets before starting it):
//   scenario  TES_TY_SCENARIO, default ty_scenario.txt beside the program
//             (docs/simulator.md; a line it cannot use is named in the
//             HotSync log)
//   journal   TES_TY_JOURNAL,  default ty_journal.txt beside the program
//   sync log  TES_TY_SYNCLOG,  default the path the registry gives the
//             conduit (SyncLogFileName, or StartUpDir\sync.log)
#include <windows.h>

#include <memory>
#include <string>
#include <utility>

#include "Shared/desktop_channel.h"
#include "Shared/product_config.h"
#include "platform/services.h"
#include "standins/desktop/desktop_app_core.h"
#include "standins/desktop/scenario_line.h"

namespace {

tes::sim::DesktopAppCore* g_core = nullptr;

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (copy == nullptr || g_core == nullptr) return 0;
      return static_cast<LRESULT>(g_core->HandleCopyData(static_cast<std::uint32_t>(copy->dwData),
                                                         copy->lpData, copy->cbData));
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length < MAX_PATH ? length : 0);
  const std::size_t slash = text.rfind('\\');
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

std::string Environment(const char* name) {
  char value[1024] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

// The document of a " /O:\"path\"" command line: its file name.
std::string DocumentName(const std::string& commandLine) {
  const std::string marker = "/O:\"";
  const std::size_t start = commandLine.find(marker);
  if (start == std::string::npos) return "Untitled";
  const std::size_t from = start + marker.size();
  const std::size_t end = commandLine.find('"', from);
  const std::string path = commandLine.substr(from, end == std::string::npos ? end : end - from);
  const std::size_t slash = path.rfind('\\');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "Untitled" : name;
}

// The scenario's lines. Without the file there is no scenario, unless
// TES_TY_SCENARIO named it (`named`): then the HotSync log says so.
void LoadScenario(tes::sim::DesktopAppCore& core, const std::string& path, bool named) {
  tes::Files* files = tes::CurrentServices().files;
  if (files == nullptr) return;
  std::unique_ptr<tes::File> file = files->Open(path, tes::OpenMode::kRead);
  if (!file) {
    if (named) core.AppendFirstSyncLogLine("cannot read the scenario " + path);
    return;
  }
  std::string text;
  char chunk[4096];
  std::size_t got = 0;
  while (file->Read(chunk, sizeof chunk, &got) && got > 0) text.append(chunk, got);
  text = tes::sim::WithoutByteOrderMark(std::move(text));
  std::size_t start = 0;
  int number = 1;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string error;
    // A line it cannot use is skipped and named in the sync log of the first
    // message, so that the HotSync log shows it (this program has no console).
    if (!core.ApplyScenarioLine(text.substr(start, end - start), &error)) {
      core.AppendFirstSyncLogLine(path + ":" + std::to_string(number) + ": " + error);
    }
    start = end + 1;
    ++number;
  }
}

constexpr char kUsage[] =
    "usage: ty.exe [/O:\"DOCUMENT\"]\n"
    "The stand-in Tessary for Windows of the Windows build: opens a window of class\n"
    "tyMainFrame titled \"Tessary - DOCUMENT\" and answers the conduit's messages as\n"
    "the simulated application does (docs/simulator.md), until it is closed.\n"
    "  /O:\"DOCUMENT\"  the document, as the conduit starts it (default: Untitled)\n"
    "  --help         print this text\n"
    "Files, each path set by an environment variable when given:\n"
    "  TES_TY_SCENARIO  the scenario (default ty_scenario.txt beside the program)\n"
    "  TES_TY_JOURNAL   the messages received (default ty_journal.txt beside it)\n"
    "  TES_TY_SYNCLOG   the sync log (default the one the registry names)\n"
    "Exit code: 0 closed normally, 1 its window class could not be registered,\n"
    "2 its window could not be made, 3 it failed unexpectedly.\n";

// Whether the command line holds the word --help.
bool AsksForHelp(const std::string& commandLine) {
  const std::string word = "--help";
  for (std::size_t at = commandLine.find(word); at != std::string::npos;
       at = commandLine.find(word, at + 1)) {
    const bool startsWord = at == 0 || commandLine[at - 1] == ' ' || commandLine[at - 1] == '"';
    const std::size_t end = at + word.size();
    const bool endsWord =
        end == commandLine.size() || commandLine[end] == ' ' || commandLine[end] == '"';
    if (startsWord && endsWord) return true;
  }
  return false;
}

// The usage on standard output: the handle this program was given (a pipe or
// a file), else the console of the program that started it.
void PrintUsage() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE console = INVALID_HANDLE_VALUE;
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
      console = CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
      out = console;
    }
  }
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(out, kUsage, static_cast<DWORD>(sizeof kUsage - 1), &written, nullptr);
  }
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  try {
    if (AsksForHelp(GetCommandLineA())) {
      PrintUsage();
      return 0;
    }
    tes::sim::DesktopAppCore core;
    g_core = &core;
    const std::string directory = ProgramDirectory();
    std::string scenario = Environment("TES_TY_SCENARIO");
    const bool scenarioNamed = !scenario.empty();
    if (scenario.empty()) scenario = directory + "ty_scenario.txt";
    std::string journal = Environment("TES_TY_JOURNAL");
    if (journal.empty()) journal = directory + "ty_journal.txt";
    std::string syncLog = Environment("TES_TY_SYNCLOG");
    if (syncLog.empty()) {
      std::string program, document;
      tes::ReadDesktopAppPaths(&program, &syncLog, &document);
    }
    core.SetJournalPath(journal);
    core.SetSyncLogPath(syncLog);
    core.SetDataFolder(directory);
    LoadScenario(core, scenario, scenarioNamed);

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = tes::kDesktopWindowClass;
    if (RegisterClassA(&windowClass) == 0) return 1;

    // The title in the PC's code page: the dash is 0x96.
    const std::string title =
        std::string(tes::kDesktopProductName) + " \x96 " + DocumentName(GetCommandLineA());
    HWND window = CreateWindowExA(0, tes::kDesktopWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 480, 320, nullptr, nullptr,
                                  instance, nullptr);
    if (window == nullptr) return 2;
    ShowWindow(window, show);

    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    g_core = nullptr;
    return 0;
  } catch (...) {
    return 3;
  }
}

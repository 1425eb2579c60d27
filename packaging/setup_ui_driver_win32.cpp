// Plays the user of an interactive setup program or uninstaller in the setup
// test: starts the command line it is given, then, until that process ends,
// presses the default button of the program's wizard window whenever it is
// enabled (Next, Install, Uninstall, Finish, Close; Cancel once an abort has
// left only that one) and answers every message box with OK (a box without
// OK: the first time Retry, then Cancel; Yes to "quit?"), printing its text. Before it presses a
// button it prints what the page shows, once per page: its texts, check boxes, edit fields and the
// items of its tree of components (with their check state). Exits with the program's exit code, or
// 100 when it could not be started or did not end within two minutes.
//   setup_ui_driver.exe [--pictures FOLDER] "C:\Folder\uninstall.exe" _?=C:\Folder
// With --pictures, each page is also saved as it looks on the screen, as
// FOLDER\page-N.bmp (N from 1), before its button is pressed.
// Output, one line each:
//   box: TEXT                    a message box (its lines joined by "\n")
//   page:                        a wizard page, followed by its
//     text: TEXT                 static texts and buttons
//     check: [x] TEXT            check boxes ([ ] when not checked)
//     edit: TEXT                 edit fields
//     item: [x] TEXT             components ([ ] not chosen, [-] cannot be
//                                chosen or unchosen, [=] chosen for good)
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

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
  if (owner != found.processId || !IsWindowVisible(window) || std::string(className) != "#32770") {
    return TRUE;
  }
  if (GetDlgItem(window, 0xFFFF) != nullptr) {
    found.box = window;
  } else if (GetDlgItem(window, IDOK) != nullptr) {
    found.wizard = window;
  }
  return TRUE;
}

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.pop_back();
  return out;
}

// One line: line ends become "\n", so that a text with several lines stays
// on one line of the output.
std::string OneLine(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string WindowText(HWND window) {
  wchar_t text[8192] = {};
  SendMessageW(window, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text));
  return OneLine(Utf8(text));
}

// The items of a tree of components in another process: the item structure
// and its text live in that process's memory.
void TreeItems(HANDLE process, HWND tree, std::vector<std::string>* lines) {
  constexpr std::size_t kTextChars = 512;
  void* remote = VirtualAllocEx(process, nullptr, sizeof(TVITEMW) + kTextChars * sizeof(wchar_t),
                                MEM_COMMIT, PAGE_READWRITE);
  if (remote == nullptr) {
    lines->push_back("  item: (cannot read: error " + std::to_string(GetLastError()) + ")");
    return;
  }
  auto* remoteText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(TVITEMW));
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  for (; item != nullptr; item = reinterpret_cast<HTREEITEM>(SendMessageW(
                              tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    TVITEMW query = {};
    query.mask = TVIF_TEXT | TVIF_STATE;
    query.hItem = item;
    query.stateMask = TVIS_STATEIMAGEMASK;
    query.pszText = remoteText;
    query.cchTextMax = kTextChars;
    wchar_t text[kTextChars] = {};
    SIZE_T done = 0;
    if (!WriteProcessMemory(process, remote, &query, sizeof query, &done) ||
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote)) == 0 ||
        !ReadProcessMemory(process, remote, &query, sizeof query, &done) ||
        !ReadProcessMemory(process, remoteText, text, sizeof text - sizeof text[0], &done)) {
      lines->push_back("  item: (cannot read)");
      continue;
    }
    // The state images of the setup's tree: 1 not chosen, 2 chosen, 3 part
    // chosen; from 4 on the same for an item the user cannot change.
    const unsigned image = (query.state & TVIS_STATEIMAGEMASK) >> 12;
    const char* mark = image == 2   ? "[x]"
                       : image == 1 ? "[ ]"
                       : image == 5 ? "[=]"
                       : image == 4 ? "[-]"
                                    : "[?]";
    lines->push_back(std::string("  item: ") + mark + " " + OneLine(Utf8(text)) + " (" +
                     std::to_string(image) + ")");
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
}

struct PageContext {
  HANDLE process;
  std::vector<std::string> lines;
};

BOOL CALLBACK VisitPageControl(HWND window, LPARAM context) {
  auto& page = *reinterpret_cast<PageContext*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  const std::string kind = className;
  if (kind == "SysTreeView32") {
    TreeItems(page.process, window, &page.lines);
    return TRUE;
  }
  const std::string text = WindowText(window);
  if (kind == "Edit") {
    page.lines.push_back("  edit: " + text);
  } else if (kind == "Button") {
    const LONG style = GetWindowLongA(window, GWL_STYLE) & BS_TYPEMASK;
    if (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX) {
      const bool checked = SendMessageA(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
      page.lines.push_back(std::string("  check: ") + (checked ? "[x] " : "[ ] ") + text);
    } else if (!text.empty()) {
      page.lines.push_back("  text: " + text);
    }
  } else if (kind == "Static" && !text.empty()) {
    page.lines.push_back("  text: " + text);
  }
  return TRUE;
}

std::vector<std::string> PageLines(HANDLE process, HWND wizard) {
  PageContext page{process, {}};
  EnumChildWindows(wizard, VisitPageControl, reinterpret_cast<LPARAM>(&page));
  return page.lines;
}

// Clicks the button when it is there and enabled; says whether it was.
bool CanPress(HWND window, int id) {
  HWND button = GetDlgItem(window, id);
  return button != nullptr && IsWindowEnabled(button) && IsWindowVisible(button);
}

bool Press(HWND window, int id) {
  if (!CanPress(window, id)) return false;
  SendMessageA(GetDlgItem(window, id), BM_CLICK, 0, 0);
  return true;
}

// The window as the screen shows it, as a 24-bit BMP file.
bool SavePicture(HWND window, const std::string& path) {
  RECT rect = {};
  if (!GetWindowRect(window, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  const DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  header.biSizeImage = rowBytes * static_cast<DWORD>(height);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
  bool saved = false;
  if (picture != nullptr) {
    HGDIOBJ old = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    GdiFlush();
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + header.biSizeImage;
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
      saved = std::fwrite(&file, sizeof file, 1, out) == 1 &&
              std::fwrite(&header, sizeof header, 1, out) == 1 &&
              std::fwrite(bits, header.biSizeImage, 1, out) == 1;
      saved = std::fclose(out) == 0 && saved;
    }
    DeleteObject(picture);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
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
  std::string pictures;
  if (commandLine.rfind("--pictures ", 0) == 0) {
    const std::size_t end = commandLine.find(' ', 11);
    pictures = commandLine.substr(11, end == std::string::npos ? end : end - 11);
    commandLine = end == std::string::npos ? "" : commandLine.substr(end + 1);
  }

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::printf("setup_ui_driver: cannot start %s (error %lu)\n", commandLine.c_str(),
                GetLastError());
    return 100;
  }
  // A page is printed and left once it has shown the same for two looks in
  // a row (a new page's controls are made one by one).
  std::vector<std::string> seen, printed;
  int pages = 0;
  bool retried = false;
  HWND answered = nullptr;  // the box answered last
  for (int tick = 0; WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT; ++tick) {
    if (tick == 1200) {
      std::printf("setup_ui_driver: still running after 120 s\n");
      TerminateProcess(process.hProcess, 100);
      return 100;
    }
    Found found{process.dwProcessId};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&found));
    if (found.box != nullptr && found.box == answered) {
      continue;  // still closing
    } else if (found.box != nullptr) {
      answered = found.box;
      char text[4096] = {};
      GetDlgItemTextA(found.box, 0xFFFF, text, sizeof text);
      std::printf("box: %s\n", text);
      std::fflush(stdout);
      // A box that offers Retry: once Retry, then Cancel.
      if (!Press(found.box, IDOK)) {
        if (retried || !Press(found.box, IDRETRY)) {
          if (!Press(found.box, IDCANCEL)) Press(found.box, IDYES);
        }
        retried = true;
      }
    } else if (found.wizard != nullptr) {
      const int button = CanPress(found.wizard, IDOK)       ? IDOK
                         : CanPress(found.wizard, IDCANCEL) ? IDCANCEL
                                                            : 0;
      if (button == 0) continue;
      std::vector<std::string> lines = PageLines(process.hProcess, found.wizard);
      if (lines != seen) {
        seen = lines;
        continue;
      }
      if (lines != printed) {
        std::printf("page:\n");
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        printed = lines;
        ++pages;
        if (!pictures.empty()) {
          Sleep(700);  // every control drawn
          const std::string path = pictures + "\\page-" + std::to_string(pages) + ".bmp";
          if (!SavePicture(found.wizard, path)) {
            std::printf("setup_ui_driver: cannot save %s\n", path.c_str());
          }
        }
      }
      // After an abort only Cancel is enabled: it closes the window.
      Press(found.wizard, button);
      seen.clear();
    }
  }
  DWORD exitCode = 100;
  GetExitCodeProcess(process.hProcess, &exitCode);
  return static_cast<int>(exitCode);
}

// The registration tools' error boxes and the shell "open", on Windows.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include "platform/win32/win32_instances.h"

namespace tes::win32 {
namespace {

class Win32UserInterface final : public UserInterface {
 public:
  // Owned by the window that has the keyboard focus (none in a windowless
  // program, which makes the box a top-level one).
  void ShowStopMessage(const std::string& caption, const std::string& text) override {
    MessageBoxA(GetFocus(), text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
  }

  // ShellExecute answers a value above 32 when the shell took the request.
  bool ShellOpen(const std::string& file, const std::string& workingDirectory) override {
    const HINSTANCE result = ShellExecuteA(GetFocus(), "open", file.c_str(), nullptr,
                                           workingDirectory.c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
  }
};

}  // namespace

UserInterface* DefaultUserInterface() {
  static Win32UserInterface ui;
  return &ui;
}

}  // namespace tes::win32

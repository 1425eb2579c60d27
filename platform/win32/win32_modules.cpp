// The module seam on Windows: own module path and run-time library loading.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_instances.h"

namespace tes::win32 {
namespace {

// A drive path (C:\dir\x.dll) or a UNC path (\\server\share\x.dll).
bool IsFullPath(const std::string& path) {
  const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool unc = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
                   (path[1] == '\\' || path[1] == '/');
  return drive || unc;
}

class Win32Modules final : public Modules {
 public:
  std::string ModulePathOf(const void* addressInModule, std::size_t maxChars) override {
    HMODULE module = nullptr;
    if (maxChars == 0 || maxChars > 0x7FFF ||
        !GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(addressInModule), &module)) {
      return {};
    }
    std::vector<char> path(maxChars);
    const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(maxChars));
    // A path that filled the whole buffer was cut: it would name a wrong
    // directory, so it counts as unavailable.
    if (length == 0 || length >= maxChars) return {};
    return std::string(path.data(), length);
  }
  // The altered search order (the library's own folder in place of the
  // program's) is defined for full paths only.
  Library LoadLibraryByPath(const std::string& path, ImportSearch search) override {
    const DWORD flags = search == ImportSearch::kLibraryFolderFirst && IsFullPath(path)
                            ? LOAD_WITH_ALTERED_SEARCH_PATH
                            : 0;
    return reinterpret_cast<Library>(LoadLibraryExA(path.c_str(), nullptr, flags));
  }
  // The thread's last error: asked right after the failed load, it is the
  // loader's (nothing is kept, so nothing is shared between threads).
  std::string LastLoadFailure() const override { return SystemErrorText(GetLastError()); }
  void* Symbol(Library library, const char* name) override {
    if (library == 0 || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
  }
  void FreeLibrary(Library library) override {
    if (library != 0) ::FreeLibrary(reinterpret_cast<HMODULE>(library));
  }

 private:
  // "error 126: The specified module could not be found".
  static std::string SystemErrorText(DWORD code) {
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
      --length;
    }
    // Inserts are not filled in: "%1" stands for the file being loaded.
    std::string message(text, length);
    const std::size_t insert = message.find("%1");
    if (insert != std::string::npos) message.replace(insert, 2, "this file");
    return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
  }
};

}  // namespace

Modules* DefaultModules() { return NeverDestroyed<Win32Modules>(); }

}  // namespace tes::win32

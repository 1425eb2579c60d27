// The module seam on Windows: own module path and run-time library loading.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_error_text.h"
#include "platform/win32/win32_instances.h"
#include "platform/win32/win32_path_spelling.h"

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
    return ModulePathForms(addressInModule, maxChars).path;
  }
  // Read by the wide calls: the 8-bit ones would give a look-alike letter
  // (best fit) for one the code page lacks, naming a folder that does not
  // exist.
  PathSpelling ModulePathForms(const void* addressInModule, std::size_t maxChars) override {
    HMODULE module = nullptr;
    if (maxChars == 0 || maxChars > 0x7FFF ||
        !GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(addressInModule), &module)) {
      return {};
    }
    std::vector<wchar_t> path(0x8000);
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) return {};
    PathSpelling spelling = SpellWidePath(std::wstring(path.data(), length));
    // A path that does not fit maxChars characters (its zero included) would
    // be cut, naming a wrong directory, so it counts as unavailable.
    if (spelling.path.size() >= maxChars || spelling.shown.size() >= maxChars) return {};
    return spelling;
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
  std::string LastLoadFailure() const override { return Win32ErrorText(GetLastError()); }
  void* Symbol(Library library, const char* name) override {
    if (library == 0 || name == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
  }
  void FreeLibrary(Library library) override {
    if (library != 0) ::FreeLibrary(reinterpret_cast<HMODULE>(library));
  }
  // Read by the wide call, so that a letter the code page lacks still gives
  // every user a name of their own.
  std::string AccountName() override {
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size < 2) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (DWORD i = 0; i + 1 < size; ++i) {
      const wchar_t c = name[i];
      if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
          c == L'-' || c == L'_' || c == L'.') {
        token += static_cast<char>(c);
      } else {
        token += '~';
        for (int shift = 12; shift >= 0; shift -= 4) token += kHex[(c >> shift) & 0xF];
      }
    }
    return token;
  }
};

}  // namespace

Modules* DefaultModules() { return NeverDestroyed<Win32Modules>(); }

}  // namespace tes::win32

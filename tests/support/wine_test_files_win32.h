// What the Windows test programs that run the deliverables beside them share:
// their own folder, a scratch folder of their own, and whether the user's
// Tessary settings are there (a test that writes them leaves a PC's alone).
#pragma once
#include <windows.h>

#include <string>

namespace tes::wine_test {

// The folder of the running program, with its final backslash.
inline std::string ProgramDirectory() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length < MAX_PATH ? length : 0);
  return text.substr(0, text.rfind('\\') + 1);
}

// %TEMP%\<prefix><process id>\, made if it is not there.
inline std::string TempDirectory(const char* prefix) {
  char path[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, path);
  std::string dir = std::string(path) + prefix + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// True when HKEY_CURRENT_USER\Software\Lark Field exists.
inline bool HasDesktopSettings() {
  HKEY existing = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lark Field", 0, KEY_READ, &existing) !=
      ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(existing);
  return true;
}

}  // namespace tes::wine_test

// The Windows loader behind the simulated module seam (Windows build only).
#include <windows.h>

#include <string>
#include <vector>

#include "platform/sim/sim_host_loader.h"

namespace tes::sim {

// Asks which module contains the address without raising its reference count, so no matching
// FreeLibrary is due. An address outside any module gives an empty path.
std::string HostModulePathOf(const void* addressInModule) {
  HMODULE module = nullptr;
  if (addressInModule == nullptr ||
      !GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(addressInModule), &module)) {
    return {};
  }
  std::vector<char> path(32768);
  const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
  // A return equal to the buffer size means the path was cut, so it is treated as unavailable,
  // like a failure.
  if (length == 0 || length >= path.size()) return {};
  return std::string(path.data(), length);
}

// Writes *reason only on failure; a successful load leaves the caller's text as it was.
void* HostLoadLibrary(const std::string& hostPath, std::string* reason) {
  if (hostPath.empty()) {
    *reason = "no such file";
    return nullptr;
  }
  HMODULE library = LoadLibraryA(hostPath.c_str());
  if (library == nullptr) {
    // Read at once, because later API calls may replace the thread's last error.
    const DWORD code = GetLastError();
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    // System messages usually end in a full stop and a line break; "Access is denied.\r\n" becomes
    // "Access is denied", which fits inside a longer line.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
      --length;
    }
    // Inserts are not filled in: "%1" stands for the file being loaded.
    std::string message(text, length);
    const std::size_t insert = message.find("%1");
    if (insert != std::string::npos) message.replace(insert, 2, "this file");
    *reason = "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
  }
  return reinterpret_cast<void*>(library);
}

void* HostSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void HostFreeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace tes::sim

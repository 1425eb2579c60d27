// The Windows loader behind the simulated module seam (Windows build only).
#include <windows.h>

#include <string>
#include <vector>

#include "platform/sim/sim_host_loader.h"
#include "platform/win32/win32_error_text.h"

namespace tes::sim {

std::string HostModulePathOf(const void* addressInModule) {
  HMODULE module = nullptr;
  // The flags make the call take an address instead of a name and leave the module's reference
  // count alone, so the handle must not be freed here.
  if (addressInModule == nullptr ||
      !GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(addressInModule), &module)) {
    return {};
  }
  std::vector<char> path(32768);
  const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
  // A buffer that is too small gets a cut path and a length equal to its size, so that counts as
  // failure just like zero.
  if (length == 0 || length >= path.size()) return {};
  return std::string(path.data(), length);
}

void* HostLoadLibrary(const std::string& hostPath, std::string* reason) {
  if (hostPath.empty()) {
    *reason = "no such file";
    return nullptr;
  }
  HMODULE library = LoadLibraryA(hostPath.c_str());
  // The error code is fetched at once, since a later system call could overwrite it.
  if (library == nullptr) {
    *reason = win32::Win32ErrorText(GetLastError());
  }
  return reinterpret_cast<void*>(library);
}

void* HostSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void HostFreeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace tes::sim

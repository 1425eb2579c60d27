// The host's dynamic loader under the simulated module seam: dlopen natively,
// the Windows loader in the Windows build (sim_host_loader_win32.cpp). Paths
// here are host paths.
#pragma once
#include <string>

namespace tes::sim {

// Absolute host path of the file that contains the address, or empty.
std::string HostModulePathOf(const void* addressInModule);
// Null on failure, with the loader's reason in *reason.
void* HostLoadLibrary(const std::string& hostPath, std::string* reason);
void* HostSymbol(void* library, const char* name);
void HostFreeLibrary(void* library);

}  // namespace tes::sim

/*
 * Answers module questions in Windows terms on top of the host's loader. A module path goes from
 * an address to a host file, then to backslash form, then to a spelling the simulated code page
 * can hold; a library path goes the other way through the drive map. The dlopen versions of the
 * loader functions are built here for hosts other than Windows. The fault plan is asked before the
 * loader, so an injected failure never reaches it.
 */
#include "platform/sim/sim_modules.h"

#include "platform/sim/sim_codepage.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_host_loader.h"
#include "platform/sim/sim_instances.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace tes::sim {

#if !defined(_WIN32)
namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string OwnProgramPath() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the text is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

std::string HostModulePathOf(const void* addressInModule) {
  Dl_info info{};
  link_map* map = nullptr;
  if (addressInModule == nullptr ||
      ::dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
    return {};
  }
  // The loader names the main program as it was started (argv[0], possibly
  // relative); ask the kernel for that one.
  if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') return OwnProgramPath();
  const std::string name = info.dli_fname ? info.dli_fname : "";
  if (name.empty()) return {};
  return name[0] == '/' ? name : RealPath(name);
}

void* HostLoadLibrary(const std::string& hostPath, std::string* reason) {
  // An unmapped drive arrives here as an empty path. It must stop here, because glibc's dlopen
  // takes an empty name for the main program and would succeed.
  if (hostPath.empty()) {
    *reason = "no such file";
    return nullptr;
  }
  // Binding everything now makes a missing symbol fail the load, where a reason can be given,
  // instead of a later call.
  void* library = ::dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* why = ::dlerror();
    *reason = why != nullptr ? why : "the loader gave no reason";
  }
  return library;
}

void* HostSymbol(void* library, const char* name) { return ::dlsym(library, name); }

void HostFreeLibrary(void* library) { ::dlclose(library); }
#endif

std::string SimModules::ModulePathOf(const void* addressInModule, std::size_t maxChars) {
  return ModulePathForms(addressInModule, maxChars).path;
}

PathSpelling SimModules::ModulePathForms(const void* addressInModule, std::size_t maxChars) {
  if (faults_.Check("ModulePath")) return {};
  const std::string longPath =
      modulePath_ ? *modulePath_ : SimFiles::WindowsPath(HostModulePathOf(addressInModule));
  if (longPath.empty()) return {};
  PathSpelling spelling = SpellSimulatedPath(longPath);
  // Like a Windows buffer of maxChars characters, the terminating zero
  // included. A path that does not fit would be a wrong (cut) path, so it
  // counts as unavailable.
  if (spelling.path.size() + 1 > maxChars || spelling.shown.size() + 1 > maxChars) return {};
  return spelling;
}

Modules::Library SimModules::LoadLibraryByPath(const std::string& path, ImportSearch) {
  if (faults_.Check("ModuleLoad")) {
    lastLoadFailure_ = "injected fault";
    return 0;
  }
  return reinterpret_cast<Library>(HostLoadLibrary(SimFiles::HostPath(path), &lastLoadFailure_));
}

void* SimModules::Symbol(Library library, const char* name) {
  if (faults_.Check("ModuleSymbol")) return nullptr;
  // A null handle must not go on to dlsym, which would take it as RTLD_DEFAULT and search the
  // whole program.
  if (library == 0 || name == nullptr) return nullptr;
  return HostSymbol(reinterpret_cast<void*>(library), name);
}

void SimModules::FreeLibrary(Library library) {
  if (library != 0) HostFreeLibrary(reinterpret_cast<void*>(library));
}

SimModules& SimModules::Default() {
  // Never destroyed, so it can still be used while other static objects are torn down at exit.
  static auto* modules = new SimModules;
  return *modules;
}

Modules* DefaultModules() { return &SimModules::Default(); }

}  // namespace tes::sim

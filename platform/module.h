// Module seam: the running module's own path and libraries loaded at run time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tes {

class Modules {
 public:
  using Library = std::uintptr_t;  // 0 = not loaded
  virtual ~Modules() = default;

  // Full path of the module (DLL, shared library or program) that contains the
  // given address, read into maxChars characters; empty when unavailable.
  // Natively, paths are given in backslash form (see platform/files.h).
  virtual std::string ModulePathOf(const void* addressInModule, std::size_t maxChars) = 0;
  virtual Library LoadLibraryByPath(const std::string& path) = 0;
  virtual void* Symbol(Library library, const char* name) = 0;
  virtual void FreeLibrary(Library library) = 0;
};

}  // namespace tes

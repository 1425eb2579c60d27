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
  // Where the libraries that a loaded library imports are looked for.
  enum class ImportSearch {
    kStandard,           // the system's usual order (the program's folder first)
    kLibraryFolderFirst  // the loaded library's own folder first (full paths only)
  };
  virtual Library LoadLibraryByPath(const std::string& path,
                                    ImportSearch search = ImportSearch::kStandard) = 0;
  // Why LoadLibraryByPath just failed, in the loader's own words; asked
  // right after the failure, on the same thread. Empty when it gave none.
  virtual std::string LastLoadFailure() const { return {}; }
  virtual void* Symbol(Library library, const char* name) = 0;
  virtual void FreeLibrary(Library library) = 0;
};

}  // namespace tes

// Module seam: the running module's own path and libraries loaded at run time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/path_spelling.h"

namespace tes {

class Modules {
 public:
  using Library = std::uintptr_t;  // 0 = not loaded
  virtual ~Modules() = default;

  // Full path of the module (DLL, shared library or program) that contains the
  // given address, read into maxChars characters; empty when unavailable.
  // Natively, paths are given in backslash form (see platform/files.h).
  // The path is one the 8-bit calls can open: the long name when the code
  // page spells it, otherwise the short (8.3) name (platform/path_spelling.h);
  // empty when neither can be spelled.
  virtual std::string ModulePathOf(const void* addressInModule, std::size_t maxChars) = 0;
  // The same in one call with how it is spelled: path as ModulePathOf gives
  // it, and, for messages, the long name with '?' for each character the
  // code page lacks - set also where path is empty because neither form can
  // be spelled (empty only when the module's path is unavailable).
  virtual PathSpelling ModulePathForms(const void* addressInModule, std::size_t maxChars) {
    std::string path = ModulePathOf(addressInModule, maxChars);
    return {path, false, path};
  }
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
  // The running Windows user's account name, fit for a file name in any
  // code page: letters, digits, '-', '_' and '.' as they are, every other
  // character as '~' and its four hexadecimal digits (UTF-16). Empty when
  // unavailable.
  virtual std::string AccountName() { return {}; }
};

}  // namespace tes

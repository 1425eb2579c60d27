// Reads arbitrary bytes as a library file offered as a conduit.
// Properties: the reader stays within the file; a verdict of "conduit" names
// no missing export, "missing exports" names at least one, each one of the
// three a conduit needs; and a file that is a conduit stays one with any
// bytes appended (only what the headers point at is read).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Shared/conduit_library.h"
#include "fuzz/fuzz_support.h"

using tes::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so any read past the file is an ASan report.
  const std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(file.get(), data, size);
  const tes::ConduitLibraryFacts facts = tes::InspectConduitLibrary({file.get(), size});

  const bool conduit = facts.verdict == tes::ConduitLibraryVerdict::kConduit;
  const bool missing = facts.verdict == tes::ConduitLibraryVerdict::kMissingExports;
  Check(conduit || missing || facts.missing_exports.empty(), "missing exports without a reason");
  Check(!conduit || facts.missing_exports.empty(), "a conduit that misses exports");
  Check(!missing || !facts.missing_exports.empty(), "missing exports that name none");
  for (const std::string& name : facts.missing_exports) {
    bool known = false;
    for (const char* wanted : tes::kConduitExports) known = known || name == wanted;
    Check(known, "a missing export that a conduit does not need");
  }
  if (conduit) {
    std::vector<std::uint8_t> longer(file.get(), file.get() + size);
    longer.resize(size + 64, 0xCC);
    Check(tes::InspectConduitLibrary(longer).verdict == tes::ConduitLibraryVerdict::kConduit,
          "appended bytes change the verdict");
  }
  return 0;
}

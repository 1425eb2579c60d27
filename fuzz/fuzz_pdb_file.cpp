// Decodes arbitrary bytes as a PDB file (a handheld backup that the stand-in
// HotSync Manager replays). Properties: a refused file says why and leaves the
// database it was decoded into as it was; a file that decodes encodes again
// and decodes to the same database.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "standins/handheld/pdb_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so any read past the file is an ASan report.
  const std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size == 0 ? 1 : size]);
  for (std::size_t i = 0; i < size; ++i) file[i] = data[i];
  tes::sim::SimDatabase earlier;
  earlier.name = "Earlier DB";
  earlier.records.resize(1);
  tes::sim::SimDatabase database = earlier;
  std::string error;
  if (!tes::sim::DecodePdb(std::span<const std::uint8_t>(file.get(), size), database, error)) {
    if (error.empty()) std::abort();           // a refusal always says why
    if (!(database == earlier)) std::abort();  // and takes nothing of the file
    return 0;
  }
  const auto again = tes::sim::EncodePdb(database);
  tes::sim::SimDatabase decoded;
  if (!tes::sim::DecodePdb(again, decoded, error) || !(decoded == database)) std::abort();
  return 0;
}

// Loads arbitrary bytes as an exchange file. A file that loads must store
// and load again to the same bytes (storing normalises once: version 4,
// flags 0/1, dates through the sync block's fields).
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "TY_Conduit/archive.h"
#include "TY_Conduit/data_storage.h"
#include "TY_Conduit/test_memory_file.h"

namespace {

std::vector<std::uint8_t> Store(tes::CPPDataStorage& storage) {
  tes::testing::MemoryFile file;
  tes::CArchive archive(file, tes::CArchive::Mode::kStore, "fuzz.dat");
  storage.Serialize(archive);
  archive.Close();
  return file.Bytes();
}

void Load(tes::CPPDataStorage& storage, std::vector<std::uint8_t> bytes) {
  tes::testing::MemoryFile file(std::move(bytes));
  tes::CArchive archive(file, tes::CArchive::Mode::kLoad, "fuzz.dat");
  storage.Serialize(archive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tes::CPPDataStorage storage;
  try {
    Load(storage, std::vector<std::uint8_t>(data, data + size));
  } catch (const tes::CArchiveFormatError&) {
    if (storage.Count() != 0) std::abort();  // a failed load takes nothing
    return 0;
  }
  const std::vector<std::uint8_t> first = Store(storage);
  tes::CPPDataStorage again;
  Load(again, first);
  if (Store(again) != first) std::abort();
  return 0;
}

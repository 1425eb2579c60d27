// Loads arbitrary bytes as an exchange file into a storage that already
// holds an item. Properties: a refused file leaves that storage as it was
// and logs nothing; a file of a newer format loads no items and is logged
// once; a file that loads stores and loads again to the same bytes (storing
// normalises once: version 4, flags 0/1, dates through the sync block's
// fields).
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "TY_Conduit/archive.h"
#include "TY_Conduit/data_storage.h"
#include "TY_Conduit/test_memory_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/palm/hotsync_log.h"

namespace {

constexpr std::uint32_t kEarlierTrailer = 0x5A5A5A5A;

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
  using tes::fuzz::Check;
  tes::fuzz::Reset();  // the HotSync log of the previous input
  // A storage that already holds something: a refused file must leave it so.
  tes::CPPDataStorage storage;
  auto earlier = std::make_unique<tes::CPPItem>();
  earlier->caption = "earlier";
  storage.Add(std::move(earlier));
  storage.SetTrailer(kEarlierTrailer);
  try {
    Load(storage, std::vector<std::uint8_t>(data, data + size));
  } catch (const tes::CArchiveFormatError& e) {
    Check(storage.Count() == 1 && storage.GetAt(0)->caption == "earlier" &&
              storage.Trailer() == kEarlierTrailer,
          "a refused file changed the storage");
    Check(e.offset() <= size, "damage reported past the end of the file");
    Check(tes::fuzz::HotSyncLog().empty(), "a refused file logged something");
    return 0;
  }
  const auto& log = tes::fuzz::HotSyncLog();
  if (storage.Version() > 4) {
    Check(storage.Count() == 0, "a newer format loaded items");
    Check(log.size() == 1 && log[0].type == kLogStorage, "a newer format is logged once");
    return 0;
  }
  Check(log.empty(), "a file that loads logged something");
  const std::vector<std::uint8_t> first = Store(storage);
  tes::CPPDataStorage again;
  Load(again, first);
  Check(Store(again) == first, "what loads does not store and load to the same file");
  return 0;
}

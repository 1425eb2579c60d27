// Loads arbitrary bytes as an exchange file into a storage that already
// holds an item. The input starts with how the file is read: the largest
// piece one read hands out (2 bytes, little-endian; 0 for no limit; at least
// a 4,096th of the file, so that a run stays short), the file's length (1
// byte: below 0xF0 the rest of the input's length, else 32 KiB to 512 KiB, by
// 32 KiB, repeating the rest of the input), and the byte at which reading
// fails (3
// bytes; a read that would hand out that byte fails, so a value past the end
// never fails). Small pieces make fields cross the archive's refills, a
// long file makes its buffer grow, and the failing read is a read error.
// Properties: a refused file or a failed read leaves that storage as it was
// and logs nothing; a failed read is reported as such only when a read
// failed; a file of a newer format loads no items and is logged once; a file
// that loads stores and loads again to the same bytes (storing normalises
// once: version 4, flags 0/1, dates through the sync block's fields), also
// when read in the same pieces.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "TY_Conduit/archive.h"
#include "TY_Conduit/data_storage.h"
#include "TY_Conduit/test_memory_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_coding.h"
#include "platform/palm/hotsync_log.h"

namespace {

using tes::fuzz::Check;

constexpr std::uint32_t kEarlierTrailer = 0x5A5A5A5A;
constexpr std::size_t kHeaderSize = 6;
// Long files are the rare case (a run over one costs a hundred short ones):
// up to 16 of these, long enough for the buffer to grow from 64 KiB three
// times (to its 1 MiB limit would take 2 MiB).
constexpr std::uint8_t kFirstLongFile = 0xF0;
constexpr std::size_t kLengthUnit = 32 * 1024;
constexpr std::size_t kMostReads = 4096;

struct ReadPlan {
  std::size_t piece;   // the most one read hands out
  std::size_t failAt;  // the first byte a read cannot hand out
};

// The exchange file seen through a plan: pieces, and a read error at a byte.
class PlannedFile : public tes::File {
 public:
  PlannedFile(std::vector<std::uint8_t> bytes, ReadPlan plan)
      : bytes_(std::move(bytes)), plan_(plan) {}
  bool Read(void* out, std::size_t size, std::size_t* got) override {
    *got = 0;
    const std::size_t n = std::min({size, plan_.piece, bytes_.size() - pos_});
    if (n > 0 && pos_ + n > plan_.failAt) {
      failedReads = true;
      return false;
    }
    if (n > 0) std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    *got = n;
    return true;
  }
  bool Write(const void*, std::size_t) override { tes::fuzz::Fail("exchange file written"); }
  bool Seek(std::uint64_t offset) override {
    if (offset > bytes_.size()) return false;
    pos_ = static_cast<std::size_t>(offset);
    return true;
  }
  std::optional<std::uint64_t> Size() override { return bytes_.size(); }
  bool Truncate() override { tes::fuzz::Fail("exchange file truncated"); }

  bool failedReads = false;

 private:
  std::vector<std::uint8_t> bytes_;
  ReadPlan plan_;
  std::size_t pos_ = 0;
};

std::vector<std::uint8_t> Store(tes::CPPDataStorage& storage) {
  tes::testing::MemoryFile file;
  tes::CArchive archive(file, tes::CArchive::Mode::kStore, "fuzz.dat");
  storage.Serialize(archive);
  archive.Close();
  return file.Bytes();
}

// Loads the storage from the file, as the conduit reads an exchange file.
void Load(tes::CPPDataStorage& storage, PlannedFile& file) {
  tes::CArchive archive(file, tes::CArchive::Mode::kLoad, "fuzz.dat");
  storage.Serialize(archive);
}

// The file the input describes: the bytes after the header, repeated to
// the stated length.
std::vector<std::uint8_t> FileBytes(const std::uint8_t* data, std::size_t size,
                                    std::size_t length) {
  const std::uint8_t* body = data + kHeaderSize;
  const std::size_t bodySize = size - kHeaderSize;
  if (length == 0 || bodySize == 0) return std::vector<std::uint8_t>(body, body + bodySize);
  std::vector<std::uint8_t> bytes(length);
  std::memcpy(bytes.data(), body, std::min(bodySize, length));
  // Doubling what is there already: a few copies whatever the body's size.
  for (std::size_t filled = std::min(bodySize, length); filled < length;) {
    const std::size_t more = std::min(filled - filled % bodySize, length - filled);
    std::memcpy(bytes.data() + filled, bytes.data(), more);
    filled += more;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  tes::fuzz::Reset();  // the HotSync log of the previous input
  const std::size_t length =
      data[2] < kFirstLongFile ? 0 : (data[2] - kFirstLongFile + 1) * kLengthUnit;
  std::vector<std::uint8_t> bytes = FileBytes(data, size, length);
  const std::size_t fileSize = bytes.size();
  const std::size_t piece = tes::LoadLE16(data) == 0
                                ? SIZE_MAX
                                : std::max<std::size_t>(tes::LoadLE16(data), fileSize / kMostReads);
  const std::size_t failAt = tes::LoadLE32(data + 2) >> 8;
  const ReadPlan plan{piece, failAt};

  // A storage that already holds something: a refused file must leave it so.
  tes::CPPDataStorage storage;
  auto earlier = std::make_unique<tes::CPPItem>();
  earlier->caption = "earlier";
  storage.Add(std::move(earlier));
  storage.SetTrailer(kEarlierTrailer);
  const auto unchanged = [&] {
    return storage.Count() == 1 && storage.GetAt(0)->caption == "earlier" &&
           storage.Trailer() == kEarlierTrailer;
  };
  PlannedFile file(std::move(bytes), plan);
  try {
    Load(storage, file);
  } catch (const tes::CArchiveFormatError& e) {
    Check(unchanged(), "a refused file changed the storage");
    Check(e.offset() <= fileSize, "damage reported past the end of the file");
    Check(tes::fuzz::HotSyncLog().empty(), "a refused file logged something");
    return 0;
  } catch (const tes::CFileError& e) {
    Check(e.cause() == tes::CFileError::Cause::kRead, "a load reported another file error");
    Check(file.failedReads, "a read error reported although every read succeeded");
    Check(unchanged(), "a failed read changed the storage");
    Check(tes::fuzz::HotSyncLog().empty(), "a failed read logged something");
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
  PlannedFile stored(first, ReadPlan{piece, SIZE_MAX});
  Load(again, stored);
  Check(Store(again) == first, "what loads does not store and load to the same file");
  return 0;
}

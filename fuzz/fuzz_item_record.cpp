// Decodes arbitrary bytes as a handheld item record, once directly and once
// as the conduit reads it from the Sync Manager, which reports a record size
// of its own. The input is one byte that picks the reported size (0: the
// record's own; 1: none, the size left as the conduit preset it; 2: the next
// four bytes as they stand, 0 and sizes past the buffer among them; 3:
// smaller than the record by the next four bytes' value), four bytes for it,
// then the record.
// Properties: a record that decodes encodes again (unless too large) and
// decodes to the same item; what the conduit reads is exactly what the
// reported size leaves of the record (no size, or one past the buffer: the
// whole zero-filled buffer; 0: nothing, a damaged record), never a byte left
// over from the record read before it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "TY_Conduit/item_record.h"
#include "TY_Conduit/sync_monitor.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_coding.h"

namespace {

bool SameItem(const tes::CPPItem& a, const tes::CPPItem& b) {
  if (a.caption != b.caption || a.text != b.text || a.level != b.level || a.flagA != b.flagA ||
      a.flagB != b.flagB || a.flagC != b.flagC || a.flagD != b.flagD || a.aux != b.aux) {
    return false;
  }
  if (!a.syncInfo || !b.syncInfo) return !a.syncInfo && !b.syncInfo;
  if (a.syncInfo->GetBlock() != b.syncInfo->GetBlock()) return false;
  if (a.syncInfo->HasHistory() != b.syncInfo->HasHistory()) return false;
  return !a.syncInfo->HasHistory() ||
         a.syncInfo->History()->Entries() == b.syncInfo->History()->Entries();
}

using tes::fuzz::Check;

constexpr std::size_t kHeaderSize = 5;

// An exact-size copy, so any read past the record is an ASan report.
std::unique_ptr<tes::CPPItem> DecodeExactly(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(record.get(), data, size);
  return tes::DecodeItemRecord(size == 0 ? nullptr : record.get(), size);
}

void CheckRoundTrip(const tes::CPPItem& item) {
  std::vector<std::uint8_t> buffer(tes::kItemRecordBufferSize);
  std::size_t recordSize = 0;
  const tes::RecordError error =
      tes::EncodeItemRecord(item, buffer.data(), buffer.size(), &recordSize);
  if (error == tes::RecordError::kTooLarge) return;
  Check(error == tes::RecordError::kNone, "a decoded item does not encode");
  buffer.resize(recordSize);
  const auto again = tes::DecodeItemRecord(buffer.data(), buffer.size());
  Check(again && SameItem(item, *again), "encoded item decodes to another item");
}

// The size the Sync Manager reports, or nullopt when it leaves the field alone.
std::optional<std::uint32_t> ReportedSize(const std::uint8_t* header, std::size_t recordSize) {
  const std::uint32_t value = tes::LoadLE32(header + 1);
  switch (header[0] % 4) {
    case 1:
      return std::nullopt;
    case 2:
      return value;
    case 3:
      return static_cast<std::uint32_t>(recordSize - value % (recordSize + 1));
    default:
      return static_cast<std::uint32_t>(recordSize);
  }
}

// What a reader may see of the record under that reported size.
std::unique_ptr<tes::CPPItem> Expected(const std::uint8_t* record, std::size_t recordSize,
                                       std::optional<std::uint32_t> reported) {
  const std::size_t buffer = tes::kItemRecordBufferSize;
  if (reported == 0u) return nullptr;  // no item record is empty
  if (!reported || *reported > buffer) {
    std::vector<std::uint8_t> zeroFilled(buffer);
    std::memcpy(zeroFilled.data(), record, std::min(recordSize, buffer));
    return tes::DecodeItemRecord(zeroFilled.data(), buffer);
  }
  std::vector<std::uint8_t> seen(*reported);
  std::memcpy(seen.data(), record, std::min<std::size_t>(recordSize, *reported));
  return DecodeExactly(seen.data(), seen.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  tes::fuzz::Reset();
  const std::uint8_t* record = data + kHeaderSize;
  const std::size_t recordSize = size - kHeaderSize;
  if (const auto item = DecodeExactly(record, recordSize)) CheckRoundTrip(*item);

  // Through the conduit: first a record that fills the whole buffer with
  // noise, then this one with its reported size.
  const std::optional<std::uint32_t> reported = ReportedSize(data, recordSize);
  int reads = 0;
  tes::fuzz::SyncManager().readRecord = [&](SyncRecordBlock* block) {
    Check(block->buffer != nullptr && block->bufferSize == tes::kItemRecordBufferSize,
          "item buffer is not the conduit's");
    if (reads++ == 0) {
      std::memset(block->buffer, 0xA5, block->bufferSize);
      block->recordSize = block->bufferSize;
      return 0;
    }
    for (std::size_t i = 0; i < block->bufferSize; ++i) {
      Check(block->buffer[i] == 0, "item buffer not zero-filled for the next record");
    }
    std::memcpy(block->buffer, record, std::min<std::size_t>(recordSize, block->bufferSize));
    if (reported) block->recordSize = *reported;
    return 0;
  };
  tes::CSyncMonitor monitor(tes::SyncProperties{});
  monitor.ReadItem(0);
  const auto read = monitor.ReadItem(1);
  Check(reads == 2, "a record read more than once");
  const auto expected = Expected(record, recordSize, reported);
  Check(!read == !expected, "the conduit decodes more or less than the reported record");
  if (read) Check(SameItem(*read, *expected), "the conduit decodes another item");
  return 0;
}

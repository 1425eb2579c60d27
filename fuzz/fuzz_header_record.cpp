// Reads arbitrary bytes as the header record of "Tessary Outline DB" through
// ReadHeader, with a Sync Manager stand-in serving them. The first two bytes
// are the database's record count (big-endian), the rest is the last record.
// Properties: the header is accepted exactly when the record count, the
// signature and the version allow it, and then carries the record's
// preference byte; a refusal adds exactly one of the header's own messages to
// the HotSync log and leaves the preference byte as it was; the record is
// read only within its own bytes and the buffer the conduit offers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "TY_Conduit/hotsync_messages.h"
#include "TY_Conduit/sync_monitor.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_coding.h"
#include "platform/palm/hotsync_log.h"

namespace {

using tes::fuzz::Check;

constexpr std::uint8_t kHandle = 7;
constexpr std::uint8_t kUntouched = 0xA5;

// The byte at `at` as the conduit must see it: bytes the record does not
// supply read as zero.
std::uint8_t At(const std::uint8_t* record, std::size_t size, std::size_t at) {
  return at < size ? record[at] : 0;
}

bool IsHeaderMessage(const std::string& text) {
  return text == tes::msg::kDbDamagedOrMissing || text == tes::msg::kDbDamaged ||
         text == tes::msg::kNotAppropriate || text == tes::msg::kInstallNewerConduit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  tes::fuzz::Reset();
  const std::uint16_t count = tes::LoadBE16(data);
  const std::size_t recordSize = size - 2;
  // An exact-size copy, so any read past the record is an ASan report.
  const std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[recordSize == 0 ? 1 : recordSize]);
  std::memcpy(record.get(), data + 2, recordSize);

  int reads = 0;
  auto& syncManager = tes::fuzz::SyncManager();
  syncManager.recordCount = [&](std::uint8_t handle, std::uint16_t* out) {
    Check(handle == kHandle, "record count of another database");
    *out = count;
    return 0;
  };
  syncManager.readRecord = [&](SyncRecordBlock* block) {
    ++reads;
    Check(block->dbHandle == kHandle, "read from another database");
    Check(count >= 2 && block->recordIndex == count - 1, "header is not the last record");
    Check(block->buffer != nullptr && block->bufferSize == tes::kHeaderRecordBufferSize,
          "header buffer is not the conduit's 540 bytes");
    const std::size_t copied = std::min<std::size_t>(recordSize, block->bufferSize);
    std::memcpy(block->buffer, record.get(), copied);
    block->recordSize = static_cast<std::uint32_t>(recordSize);
    return 0;
  };

  tes::CPPHeader header;
  header.dbHandle = kHandle;
  header.passedPreference = kUntouched;
  const bool accepted = tes::ReadHeader(header);

  const std::uint8_t* r = record.get();
  bool signature = true;
  for (std::size_t i = 0; i < sizeof tes::kHeaderSignature; ++i) {
    signature =
        signature && At(r, recordSize, i) == static_cast<std::uint8_t>(tes::kHeaderSignature[i]);
  }
  std::uint32_t version = 0;
  for (std::size_t i = 0; i < 4; ++i) version = (version << 8) | At(r, recordSize, 8 + i);
  const bool expected = count >= 2 && signature && version == tes::kSupportedHeaderVersion;

  Check(accepted == expected, "accepted a header it should refuse, or the reverse");
  Check(reads == (count >= 2 ? 1 : 0), "header read more than once, or without a record");
  const auto& log = tes::fuzz::HotSyncLog();
  if (accepted) {
    Check(log.empty(), "an accepted header logged something");
    Check(header.version == tes::kSupportedHeaderVersion, "accepted version is not 11");
    Check(header.passedPreference == At(r, recordSize, 18), "preference byte not passed on");
  } else {
    Check(log.size() == 1, "a refused header logs exactly one entry");
    Check(log[0].type == kLogError && IsHeaderMessage(log[0].text),
          "a refused header logs one of its own messages");
    Check(header.passedPreference == kUntouched, "a refused header changed the preference");
  }
  return 0;
}

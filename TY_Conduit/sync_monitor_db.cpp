// CSyncMonitor's access to the handheld databases, through the Sync Manager.
#include <cstring>
#include <exception>
#include <new>

#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "TY_Conduit/hotsync_messages.h"
#include "TY_Conduit/sync_monitor.h"
#include "platform/byte_coding.h"
#include "platform/palm/hotsync_log.h"
#include "platform/palm/sync_manager.h"

namespace tes {
namespace {

// A zero-filled record buffer for one transfer, freed on every path.
// Empty when memory is short: the transfer then fails like a refused call.
std::unique_ptr<std::uint8_t[]> NewRecordBuffer(std::size_t size) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]());
}

// The database can hold at most this many records (the count is 16 bits).
constexpr std::size_t kMaxRecords = 0xFFFF;
// Larger than any buffer a record is read into.
constexpr std::uint32_t kRecordSizeNotSet = 0xFFFFFFFF;
static_assert(kRecordSizeNotSet > kItemRecordBufferSize);

}  // namespace

std::int32_t CSyncMonitor::OpenDb(HandheldDb db) {
  CloseDb();
  const char* name = db == HandheldDb::kOutline ? kOutlineDbName : kSyncDbName;
  // "TY Sync DB" is looked for on the card it is created on; opening it on
  // card 0 after creating it elsewhere would fail every later HotSync.
  const std::int32_t card = db == HandheldDb::kSync ? properties_.cardNumber : 0;
  std::uint8_t handle = 0;
  std::int32_t result = SyncOpenDatabase(name, card, &handle, kSyncOpenModeExclusive);
  if (result == 0) {
    if (handle == 0) TES_REPORT_FAILED_CHECK();
    db_ = handle;
    return 0;
  }
  if (db == HandheldDb::kSync) {
    SyncCreateBlock block{};
    block.creator = kSyncDbCreator;
    block.flags = 0;
    block.cardNumber = properties_.cardNumber;
    std::strncpy(block.name, kSyncDbName, sizeof block.name);
    block.type = kSyncDbType;
    block.version = 0;
    block.reserved = 0;
    result = SyncCreateDatabase(&block);
    if (result == 0) {
      db_ = block.dbHandle;
      return 0;
    }
  }
  HsLogAdd(msg::kOpenRemoteDbFailed, kLogError, 0);
  return result;
}

void CSyncMonitor::CloseDb() {
  if (db_ == 0) return;
  SyncCloseDatabase(db_);
  db_ = 0;
}

std::unique_ptr<CPPItem> CSyncMonitor::ReadItem(std::uint16_t index) {
  std::uint8_t* buffer = record_.Clean();
  if (!buffer) return nullptr;
  SyncRecordBlock block{};
  block.dbHandle = db_;
  block.recordIndex = index;
  block.buffer = buffer;
  block.bufferSize = static_cast<std::uint16_t>(kItemRecordBufferSize);
  // Preset to a size no record can have, so that a Sync Manager that leaves
  // the size unset is told apart from a record that is really empty.
  block.recordSize = kRecordSizeNotSet;
  if (SyncReadRecordByIndex(&block) != 0) return nullptr;
  // No item record is empty: one reported as 0 bytes is damaged, and decoded
  // from the zero-filled buffer it would pass for an empty item.
  if (block.recordSize == 0) {
    ReportPrintf("Record %u: reported as 0 bytes\n", unsigned{index});
    return nullptr;
  }
  // The record's real size when the Sync Manager reports a usable one. A size
  // left unset or beyond the buffer says nothing: the record is then decoded
  // within the whole zero-filled buffer, whose bounds still hold, and the
  // whole buffer is zeroed again before the next record.
  const std::size_t size =
      block.recordSize > kItemRecordBufferSize ? kItemRecordBufferSize : block.recordSize;
  record_.Used(size);
  RecordError error = RecordError::kNone;
  auto item = DecodeItemRecord(buffer, size, &error);
  if (!item) ReportPrintf("Record %u: %s\n", unsigned{index}, DescribeRecordError(error));
  return item;
}

std::int32_t CSyncMonitor::WriteItem(const CPPItem& item) {
  std::uint8_t* buffer = record_.Clean();
  if (!buffer) return -1;
  std::size_t size = 0;
  const RecordError error = EncodeItemRecord(item, buffer, kItemRecordBufferSize, &size);
  if (error != RecordError::kNone) {
    ReportPrintf("Item not stored: %s\n", DescribeRecordError(error));
    return -1;
  }
  record_.Used(size);
  SyncRecordBlock block{};
  block.dbHandle = db_;
  block.recordId = 0;
  block.recordIndex = 0;
  block.attributes = 0;
  block.category = 0;
  block.recordSize = static_cast<std::uint32_t>(size);
  block.buffer = buffer;
  block.bufferSize = static_cast<std::uint16_t>(kItemRecordBufferSize);
  const std::int32_t result = SyncWriteRecord(&block);
  if (result == 0) return 0;
  return result == kSyncErrNoRoom || result == kSyncErrNoRoomCard ? -2 : -1;
}

std::int32_t CSyncMonitor::WriteSyncDb(std::size_t count, const ItemSource& next) {
  // More items than a database can hold would be cut short by a 16-bit count
  // and the rest silently lost: refuse them as too big for the handheld.
  if (count > kMaxRecords) return -2;
  if (SyncPurgeAllRecords(db_) != 0) return -1;
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t result = -1;
    try {
      const CPPItem* item = next();
      if (item) result = WriteItem(*item);
    } catch (const std::exception& e) {
      ReportPrintf("%s\n", e.what());
      result = -3;
    }
    if (result != 0) {
      SyncPurgeAllRecords(db_);  // leave no half syncbase behind
      return result;
    }
  }
  return 0;
}

std::int32_t CSyncMonitor::WriteSyncDb(const CPPDataStorage& storage) {
  int index = 0;
  return WriteSyncDb(static_cast<std::size_t>(storage.Count()),
                     [&]() -> const CPPItem* { return storage.GetAt(index++); });
}

bool SyncbaseExtentFits(std::uint16_t recordCount, std::uint16_t first, std::uint16_t count) {
  // The header record is the outline's last record and no item.
  const std::uint32_t items = recordCount > 0 ? recordCount - 1u : 0u;
  return count >= 1 && std::uint32_t{first} + count <= items;
}

std::int32_t CSyncMonitor::CheckSyncbaseExtent(std::uint16_t first, std::uint16_t count) {
  std::uint16_t records = 0;
  if (SyncGetDBRecordCount(db_, &records) != 0) {
    HsLogAdd(msg::kReadFromPalmFailed, kLogError, 0);
    return -1;
  }
  if (SyncbaseExtentFits(records, first, count)) return 0;
  ReportPrintf("Syncbase reported at records %u..+%u of an outline of %u records\n",
               unsigned{first}, unsigned{count}, unsigned{records});
  HsLogAdd(msg::kSyncbaseExtentDamaged, kLogError, 0);
  return -1;
}

std::int32_t CSyncMonitor::ReadSyncbaseName(std::uint16_t first, std::uint16_t count) {
  if (OpenDb(HandheldDb::kOutline) != 0) return -1;
  // Checked before the desktop hears of the syncbase.
  if (CheckSyncbaseExtent(first, count) != 0) return -1;
  auto item = ReadItem(first);
  if (!item) {
    TES_REPORT_FAILED_CHECK();
    HsLogAdd(msg::kReadFromPalmFailed, kLogError, 0);
    return -1;
  }
  syncbaseName_ = item->caption;
  CloseDb();
  return 0;
}

std::int32_t CSyncMonitor::ReadDbHeader() {
  if (OpenDb(HandheldDb::kOutline) != 0) return -1;
  header_.dbHandle = db_;
  if (!ReadHeader(header_)) {
    HsLogAdd(msg::kReadPreferencesFailed, kLogError, 0);
    return -1;
  }
  CloseDb();
  return 0;
}

std::int32_t CSyncMonitor::ReadSyncbaseItems(std::uint16_t first, std::uint16_t count,
                                             const ItemSink& take) {
  if (OpenDb(HandheldDb::kOutline) != 0) return -1;
  // A range that reaches the header record (or past the last index), or
  // holds no root, is refused before anything is read.
  if (CheckSyncbaseExtent(first, count) != 0) return -1;
  std::uint16_t base = 0;
  const std::uint32_t end = std::uint32_t{first} + count;
  for (std::uint32_t index = first; index < end; ++index) {
    auto item = ReadItem(static_cast<std::uint16_t>(index));
    if (!item) {
      TES_REPORT_FAILED_CHECK();
      HsLogAdd(msg::kReadItemFailed, kLogError, 0);
      return -1;
    }
    if (index == first) {
      base = item->level;
    } else {
      item->level = static_cast<std::uint16_t>(item->level - base);
    }
    take(std::move(item));
  }
  return 0;
}

std::int32_t CSyncMonitor::ReadSyncbaseItems(std::uint16_t first, std::uint16_t count,
                                             CPPDataStorage& storage) {
  return ReadSyncbaseItems(first, count,
                           [&](std::unique_ptr<CPPItem> item) { storage.Add(std::move(item)); });
}

bool ReadHeader(CPPHeader& header) {
  std::uint16_t count = 0;
  const bool counted = SyncGetDBRecordCount(header.dbHandle, &count) == 0;
  auto buffer = NewRecordBuffer(kHeaderRecordBufferSize);
  bool read = false;
  if (counted && count >= 2 && buffer) {
    SyncRecordBlock block{};
    block.dbHandle = header.dbHandle;
    block.recordIndex = static_cast<std::uint16_t>(count - 1);
    block.buffer = buffer.get();
    block.bufferSize = static_cast<std::uint16_t>(kHeaderRecordBufferSize);
    read = SyncReadRecordByIndex(&block) == 0;
  }
  if (!read) {
    HsLogAdd(msg::kDbDamagedOrMissing, kLogError, 0);
    return false;
  }
  // The zero-filled buffer makes a short record read as zeros past its end.
  const std::uint8_t* record = buffer.get();
  if (std::memcmp(record, kHeaderSignature, sizeof kHeaderSignature) != 0) {
    HsLogAdd(msg::kDbDamaged, kLogError, 0);
    return false;
  }
  header.version = LoadBE32(record + kHeaderVersionOffset);
  if (header.version == kSupportedHeaderVersion) {
    header.passedPreference = record[kHeaderPassedPreferenceOffset];
    return true;
  }
  if (header.version < kSupportedHeaderVersion) {
    HsLogAdd(msg::kNotAppropriate, kLogError, 0);
    TES_REPORT_FAILED_CHECK();
  } else {
    HsLogAdd(msg::kInstallNewerConduit, kLogError, 0);
  }
  return false;
}

}  // namespace tes

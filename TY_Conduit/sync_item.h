// The sync information of one outline item: its 28-byte sync block (host
// form, see sync_block.h) and, on a syncbase root, its history list. The
// conduit carries both unchanged between handheld records and the exchange
// file.
//
// Invariant: whenever a CSyncItem is written and its syncbaseFlag is set, it
// has a history (possibly empty). Every way of building one here keeps it
// once the builder has installed the history it read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "TY_Conduit/ole_date.h"
#include "TY_Conduit/sync_block.h"
#include "platform/byte_coding.h"

namespace tes {

class CArchive;

struct SyncHistoryEntry {
  std::uint32_t key = 0;
  std::uint32_t value = 0;
  bool operator==(const SyncHistoryEntry&) const = default;
};

// The ordered list of (key, value) pairs of a syncbase root.
class CSyncHistory {
 public:
  CSyncHistory() = default;
  CSyncHistory(const CSyncHistory&) = default;
  CSyncHistory& operator=(const CSyncHistory&) = default;
  virtual ~CSyncHistory() = default;

  // Storing: count (word below 65,535, else 0xFFFF and a dword), then each
  // key and value as dwords. Loading replaces the entries with those read (no
  // merging of equal keys); memory grows with the entries actually read.
  virtual void Serialize(CArchive& archive);

  // Index of the first entry with this key, or -1.
  std::ptrdiff_t Find(std::uint32_t key) const;
  // Appends; returns the new entry's index.
  std::size_t Add(std::uint32_t key, std::uint32_t value);
  // Replaces the value of the first entry with this key in place, or appends.
  void Set(std::uint32_t key, std::uint32_t value);
  // Set() of each pair in turn, in time linear in their number.
  void SetEach(const std::vector<SyncHistoryEntry>& pairs);

  std::size_t Count() const { return entries_.size(); }
  const SyncHistoryEntry& At(std::size_t index) const { return entries_[index]; }
  const std::vector<SyncHistoryEntry>& Entries() const { return entries_; }

 private:
  std::vector<SyncHistoryEntry> entries_;
};

// The exchange-file form of a sync block without its date (24 bytes,
// little-endian): syncbaseFlag as bit 0 of word 0; block bytes 8-11; baseStamp,
// number, counter1, counter2.
constexpr std::size_t kSyncRecordSize = 24;
using SyncRecord = std::array<std::uint8_t, kSyncRecordSize>;
// Whether a sync record marks a syncbase root (bit 0 of its first word).
inline bool IsSyncbaseRecord(std::span<const std::uint8_t, kSyncRecordSize> record) {
  return (record[0] & 1u) != 0;
}

class CSyncItem {
 public:
  // From a host-form block; no history yet (the record decoder supplies it).
  explicit CSyncItem(const SyncBlock& hostBlock);
  // From the exchange file's sync record and date. A date that is not valid
  // (or cannot be turned into a calendar date) sets every date field to all
  // ones. The spare bit of dateTime and yearWord bits 14-31 become 0. No
  // history yet: the loader installs it with SetHistory.
  CSyncItem(const SyncRecord& record, const OleDate& date);
  // The same from the record's bytes where they lie (the archive's buffer).
  CSyncItem(std::span<const std::uint8_t, kSyncRecordSize> record, const OleDate& date);
  CSyncItem(const CSyncItem& other);
  CSyncItem& operator=(const CSyncItem& other);
  CSyncItem(CSyncItem&&) noexcept = default;
  CSyncItem& operator=(CSyncItem&&) noexcept = default;
  virtual ~CSyncItem();

  SyncBlock GetBlock() const { return block_; }
  bool IsSyncbase() const { return (LoadLE32(&block_[kBlockYearWord]) & kSyncbaseFlagBit) != 0; }

  // Replaces the history with a copy of the given list.
  void SetHistory(const CSyncHistory& history);
  void SetHistory(CSyncHistory&& history);
  // The history; a failed-check report and nullptr when there is none.
  CSyncHistory* History();
  const CSyncHistory* History() const;
  // Whether a history exists (no report).
  bool HasHistory() const { return history_ != nullptr; }

  SyncRecord ToSyncRecord() const;
  // The same 24 bytes written where they are wanted (the archive's buffer).
  void EncodeSyncRecord(std::span<std::uint8_t, kSyncRecordSize> out) const;

  // The block's date and time fields as stored (not checked for validity).
  CalendarTime DateTime() const;
  // The exchange-file date of the block: status invalid and 0.0 when the
  // fields do not form a valid date and time.
  OleDate Date() const { return ToOleDate(DateTime()); }

 private:
  SyncBlock block_;
  std::unique_ptr<CSyncHistory> history_;
};

}  // namespace tes

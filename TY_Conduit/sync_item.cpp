/*
 * Holds the sync data of an outline item and converts it to and from the exchange file's byte
 * forms. A CSyncItem keeps its block in host form: building one from a 24-byte record and a date
 * packs the date into the two bit-field words and copies the remaining bytes, while
 * EncodeSyncRecord writes the record back without the date, which DateTime unpacks separately. The
 * history is owned through a pointer that stays null until SetHistory or a copy from an item that
 * has one. CSyncHistory keeps its entries in order, allows equal keys, and resolves a key to its
 * first entry.
 */
#include "TY_Conduit/sync_item.h"

#include <algorithm>
#include <cstring>

#include "Shared/ownassert.h"
#include "TY_Conduit/archive.h"
#include "platform/byte_coding.h"

namespace tes {
namespace {

// Doubles as the marker for a dword count, so a list of exactly 65,535 entries has to use the long
// form.
constexpr std::uint16_t kLongHistoryCount = 0xFFFF;
// Entries reserved up front when loading; beyond this the list grows as the
// entries are actually read, so a bogus count cannot claim memory.
constexpr std::size_t kHistoryReserveLimit = 4096;

// Host dateTime fields: shift and width.
constexpr unsigned kSecondShift = 0, kSecondWidth = 7;
// These positions must agree with kDateTimeFields in sync_block.cpp, which turns the same fields
// around for the handheld; changing one side alone would scramble dates.
constexpr unsigned kMinuteShift = 7, kMinuteWidth = 7;
constexpr unsigned kHourShift = 14, kHourWidth = 6;
constexpr unsigned kDayShift = 20, kDayWidth = 6;
constexpr unsigned kMonthShift = 26, kMonthWidth = 5;
constexpr unsigned kYearWidth = 13;

// The width must stay below 32, because shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t Mask(unsigned width) { return (1u << width) - 1u; }

// The cast comes before the mask, so -1 fills the field with ones (127 in a 7-bit field). A value
// too wide loses its high bits instead of spilling into the next field: 128 in 7 bits becomes 0.
std::uint32_t PutField(int value, unsigned shift, unsigned width) {
  return (static_cast<std::uint32_t>(value) & Mask(width)) << shift;
}

// The result is never negative: a field stored from -1 with width 7 reads back as 127.
int GetField(std::uint32_t word, unsigned shift, unsigned width) {
  return static_cast<int>((word >> shift) & Mask(width));
}

}  // namespace

// --- CSyncHistory ---------------------------------------------------------

std::ptrdiff_t CSyncHistory::Find(std::uint32_t key) const {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [key](const SyncHistoryEntry& e) { return e.key == key; });
  return it == entries_.end() ? -1 : it - entries_.begin();
}

std::size_t CSyncHistory::Add(std::uint32_t key, std::uint32_t value) {
  entries_.push_back({key, value});
  return entries_.size() - 1;
}

void CSyncHistory::Set(std::uint32_t key, std::uint32_t value) {
  const std::ptrdiff_t index = Find(key);
  if (index >= 0) {
    entries_[static_cast<std::size_t>(index)].value = value;
  } else {
    Add(key, value);
  }
}

void CSyncHistory::SetEach(const std::vector<SyncHistoryEntry>& pairs) {
  // A few pairs are quicker to look up one by one than to index.
  constexpr std::size_t kIndexFrom = 16;
  if (entries_.size() + pairs.size() < kIndexFrom) {
    for (const SyncHistoryEntry& pair : pairs) Set(pair.key, pair.value);
    return;
  }
  // Open addressing in one flat table (no allocation per key): each slot
  // holds 1 + the index of the first entry with a key, 0 when free.
  std::size_t slots = 1;
  while (slots < 2 * (entries_.size() + pairs.size())) slots *= 2;
  // The table has at least two slots per possible entry, so the probe in slotOf always reaches a
  // free one and ends. The size is a power of two, which lets slots - 1 act as a mask: 10 entries
  // and 10 pairs need 40 slots and get 64.
  std::vector<std::uint32_t> table(slots, 0);
  // Returns the slot of the key, or the free slot where it belongs. Slots hold indexes rather than
  // pointers, so they stay valid when push_back below moves the entries.
  const auto slotOf = [&](std::uint32_t key) {
    std::size_t slot = (key * 2654435761u) & (slots - 1);
    while (table[slot] != 0 && entries_[table[slot] - 1].key != key)
      slot = (slot + 1) & (slots - 1);
    return slot;
  };
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::size_t slot = slotOf(entries_[i].key);
    // Only the first entry with a key is indexed, as Find would choose it; later duplicates keep
    // their values.
    if (table[slot] == 0) table[slot] = static_cast<std::uint32_t>(i + 1);
  }
  for (const SyncHistoryEntry& pair : pairs) {
    const std::size_t slot = slotOf(pair.key);
    if (table[slot] == 0) {
      entries_.push_back(pair);
      // After the append, size() is the new index plus 1, which is just what a slot holds. A later
      // pair with this key then updates the entry.
      table[slot] = static_cast<std::uint32_t>(entries_.size());
    } else {
      entries_[table[slot] - 1].value = pair.value;
    }
  }
}

void CSyncHistory::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    const std::size_t count = entries_.size();
    if (count < kLongHistoryCount) {
      archive.WriteWord(static_cast<std::uint16_t>(count));
    } else {
      archive.WriteWord(kLongHistoryCount);
      archive.WriteDWord(static_cast<std::uint32_t>(count));
    }
    for (const SyncHistoryEntry& entry : entries_) {
      archive.WriteDWord(entry.key);
      archive.WriteDWord(entry.value);
    }
    return;
  }
  std::size_t count = archive.ReadWord();
  if (count == kLongHistoryCount) count = archive.ReadDWord();
  // Entries are read into a local list and moved into place at the end, so a read that throws
  // midway leaves the old list intact.
  std::vector<SyncHistoryEntry> entries;
  entries.reserve(std::min(count, kHistoryReserveLimit));
  for (std::size_t i = 0; i < count; ++i) {
    SyncHistoryEntry entry;
    entry.key = archive.ReadDWord();
    entry.value = archive.ReadDWord();
    entries.push_back(entry);
  }
  entries_ = std::move(entries);
}

// --- CSyncItem ------------------------------------------------------------

CSyncItem::CSyncItem(const SyncBlock& hostBlock) : block_(hostBlock) {}

CSyncItem::CSyncItem(const SyncRecord& record, const OleDate& date)
    : CSyncItem(std::span<const std::uint8_t, kSyncRecordSize>(record), date) {}

CSyncItem::CSyncItem(std::span<const std::uint8_t, kSyncRecordSize> record, const OleDate& date)
    : block_{} {
  // No calendar date: every component -1, so every field is all ones.
  const CalendarTime t = FromOleDate(date).value_or(CalendarTime{-1, -1, -1, -1, -1, -1});
  const std::uint32_t dateTime =
      PutField(t.second, kSecondShift, kSecondWidth) |
      PutField(t.minute, kMinuteShift, kMinuteWidth) | PutField(t.hour, kHourShift, kHourWidth) |
      PutField(t.day, kDayShift, kDayWidth) | PutField(t.month, kMonthShift, kMonthWidth);
  std::uint32_t yearWord = PutField(t.year, 0, kYearWidth);
  if (IsSyncbaseRecord(record)) yearWord |= kSyncbaseFlagBit;
  StoreLE32(&block_[kBlockDateTime], dateTime);
  StoreLE32(&block_[kBlockYearWord], yearWord);
  // Record bytes 4-23 are block bytes 8-27 in the same little-endian form, so they are copied raw.
  // This depends on the four word offsets staying adjacent.
  std::memcpy(&block_[kBlockStateFlags], &record[4], 4);
  std::memcpy(&block_[kBlockBaseStamp], &record[8], 16);  // the four words, in order
}

CSyncItem::CSyncItem(const CSyncItem& other)
    : block_(other.block_),
      history_(other.history_ ? std::make_unique<CSyncHistory>(*other.history_) : nullptr) {}

CSyncItem& CSyncItem::operator=(const CSyncItem& other) {
  if (this != &other) {
    // The copy that may throw is made before anything is assigned, so a failed allocation leaves
    // this item unchanged.
    auto history = other.history_ ? std::make_unique<CSyncHistory>(*other.history_) : nullptr;
    block_ = other.block_;
    history_ = std::move(history);
  }
  return *this;
}

CSyncItem::~CSyncItem() = default;

void CSyncItem::SetHistory(const CSyncHistory& history) {
  history_ = std::make_unique<CSyncHistory>(history);
}

void CSyncItem::SetHistory(CSyncHistory&& history) {
  history_ = std::make_unique<CSyncHistory>(std::move(history));
}

CSyncHistory* CSyncItem::History() {
  if (!history_) TES_REPORT_FAILED_CHECK();
  return history_.get();
}

const CSyncHistory* CSyncItem::History() const {
  if (!history_) TES_REPORT_FAILED_CHECK();
  return history_.get();
}

SyncRecord CSyncItem::ToSyncRecord() const {
  SyncRecord record{};
  EncodeSyncRecord(record);
  return record;
}

// Writes all 24 bytes, so the buffer needs no clearing first. The spare dateTime bit and yearWord
// bits 14-31 have no place in the record and are lost here.
void CSyncItem::EncodeSyncRecord(std::span<std::uint8_t, kSyncRecordSize> out) const {
  StoreLE32(&out[0], IsSyncbase() ? 1u : 0u);
  std::memcpy(&out[4], &block_[kBlockStateFlags], 4);
  std::memcpy(&out[8], &block_[kBlockBaseStamp], 16);
}

// A block built without a calendar date reads as month 31, day 63 and year 8191, not as -1.
CalendarTime CSyncItem::DateTime() const {
  const std::uint32_t dateTime = LoadLE32(&block_[kBlockDateTime]);
  CalendarTime t;
  t.year = GetField(LoadLE32(&block_[kBlockYearWord]), 0, kYearWidth);
  t.month = GetField(dateTime, kMonthShift, kMonthWidth);
  t.day = GetField(dateTime, kDayShift, kDayWidth);
  t.hour = GetField(dateTime, kHourShift, kHourWidth);
  t.minute = GetField(dateTime, kMinuteShift, kMinuteWidth);
  t.second = GetField(dateTime, kSecondShift, kSecondWidth);
  return t;
}

}  // namespace tes

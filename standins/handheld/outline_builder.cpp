/*
 * Packs items into big-endian byte records and whole databases, and reads them back. EncodeSimItem
 * writes a 58-byte head with the 28 bytes from EncodeSimSyncBlock inside it, then appends the
 * strings and history pairs; DecodeSimItem walks the same layout in reverse. OutlineBuilder only
 * gathers items, and Build encodes them through MakeItemDatabase and puts the header record last,
 * the position DecodeOutline relies on when it leaves out the final record. Encoding refuses bad
 * items by throwing, while decoding reports bad bytes through its return value and a message.
 */
#include "standins/handheld/outline_builder.h"

#include <stdexcept>

#include "standins/handheld/big_endian.h"

namespace tes::sim {
namespace {

// A fixed date keeps databases built from the same items identical from run to run.
constexpr std::uint32_t kBuilderDate = PalmSecondsFromUnix(1199145600);  // 2008-01-01 00:00 UTC
// The closing NUL is copied along with the text, so the signature fills exactly the eight bytes
// before the version at offset 8.
constexpr char kHeaderSignature[] = "TYPP DB";

// Reverses the bit order, so 0x01 becomes 0x80 and 0x03 becomes 0xC0. Applying it twice restores
// the byte, which lets the sync block's encoder and decoder share it.
std::uint8_t MirrorByte(std::uint8_t v) {
  std::uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if (v & (1u << i)) out = static_cast<std::uint8_t>(out | (0x80u >> i));
  }
  return out;
}

// The host form's one-bit yearWord flags (bits 14-31) sit at 31 - n on the handheld.
std::uint32_t MirrorYearFlags(std::uint32_t flags) {
  // Bit 14 lands on 17 and bit 31 on 0, so the result stays in the low 18 bits, clear of the
  // syncbase bit at 18 and the year above it.
  std::uint32_t out = 0;
  for (int n = 14; n <= 31; ++n) {
    if (flags & (1u << n)) out |= 1u << (31 - n);
  }
  return out;
}

// Looks only at bits 0 to 17, so the decoder can pass the whole yearWord without masking off the
// year and the syncbase bit.
std::uint32_t UnmirrorYearFlags(std::uint32_t handheld) {
  std::uint32_t out = 0;
  for (int n = 14; n <= 31; ++n) {
    if (handheld & (1u << (31 - n))) out |= 1u << n;
  }
  return out;
}

void Require(bool condition, const char* what) {
  if (!condition) throw std::invalid_argument(what);
}

// The error pointer is optional; RecordCaptions, for one, passes none.
std::optional<SimItem> Fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return std::nullopt;
}

}  // namespace

std::array<std::uint8_t, 28> EncodeSimSyncBlock(const SimSyncFields& f, bool syncbase) {
  // Each limit is the width of the field's slot, not a calendar check: month 31 passes, month 32
  // would spill into the day. The low 14 bits of yearFlags must be clear because MirrorYearFlags
  // would silently drop them.
  Require(f.second < 128 && f.minute < 128 && f.hour < 64 && f.day < 64 && f.month < 32 &&
              f.year < 8192 && (f.yearFlags & 0x3FFF) == 0,
          "sync block field out of range");
  std::array<std::uint8_t, 28> block{};
  // From the top bit down this is 7 bits of second, 7 of minute, 6 of hour, 6 of day, 5 of month
  // and 1 spare, filling all 32.
  const std::uint32_t dateTime = (std::uint32_t{f.second} << 25) | (std::uint32_t{f.minute} << 18) |
                                 (std::uint32_t{f.hour} << 12) | (std::uint32_t{f.day} << 6) |
                                 (std::uint32_t{f.month} << 1) | (f.spare ? 1u : 0u);
  const std::uint32_t yearWord = (std::uint32_t{f.year} << 19) |
                                 (syncbase ? kHandheldSyncbaseBit : 0) |
                                 MirrorYearFlags(f.yearFlags);
  StoreBE32(&block[0], dateTime);
  StoreBE32(&block[4], yearWord);
  block[8] = MirrorByte(f.stateFlags);
  block[9] = f.reserved[0];
  block[10] = f.reserved[1];
  block[11] = f.reserved[2];
  StoreBE32(&block[12], f.baseStamp);
  StoreBE32(&block[16], f.number);
  StoreBE32(&block[20], f.counter1);
  StoreBE32(&block[24], f.counter2);
  return block;
}

SimSyncFields DecodeSimSyncBlock(std::span<const std::uint8_t, 28> block, bool* syncbase) {
  SimSyncFields f;
  const std::uint32_t dateTime = LoadBE32(&block[0]);
  const std::uint32_t yearWord = LoadBE32(&block[4]);
  f.second = static_cast<std::uint8_t>((dateTime >> 25) & 0x7F);
  f.minute = static_cast<std::uint8_t>((dateTime >> 18) & 0x7F);
  f.hour = static_cast<std::uint8_t>((dateTime >> 12) & 0x3F);
  f.day = static_cast<std::uint8_t>((dateTime >> 6) & 0x3F);
  f.month = static_cast<std::uint8_t>((dateTime >> 1) & 0x1F);
  f.spare = (dateTime & 1) != 0;
  f.year = static_cast<std::uint16_t>(yearWord >> 19);
  f.yearFlags = UnmirrorYearFlags(yearWord);
  if (syncbase) *syncbase = (yearWord & kHandheldSyncbaseBit) != 0;
  f.stateFlags = MirrorByte(block[8]);
  f.reserved = {block[9], block[10], block[11]};
  f.baseStamp = LoadBE32(&block[12]);
  f.number = LoadBE32(&block[16]);
  f.counter1 = LoadBE32(&block[20]);
  f.counter2 = LoadBE32(&block[24]);
  return f;
}

std::vector<std::uint8_t> EncodeSimItem(const SimItem& item) {
  Require(item.caption.find('\0') == std::string::npos && item.text.find('\0') == std::string::npos,
          "NUL inside caption or text");
  // The decoder reads pairs only when the syncbase bit is set, so pairs on another item would be
  // lost on the way back.
  Require(item.history.empty() || item.syncbase, "history pairs without the syncbase flag");
  // Pairs start right after the caption's NUL, where text would start, so one record has room for
  // only one of them. A syncbase with text and no pairs is accepted.
  Require(item.history.empty() || item.text.empty(), "an item cannot hold text and history pairs");
  Require(item.history.size() <= 0xFFFF, "more than 65535 history pairs");
  std::size_t stringsSize = item.caption.size() + 1;
  if (!item.text.empty()) stringsSize += item.text.size() + 1;
  // The head size stored at offset 10 is the larger of the two 16-bit sizes, so this test covers
  // stringsSize too. It leaves 65477 bytes for the strings with their NULs.
  Require(kItemHeadSize + stringsSize <= 0xFFFF, "caption and text too long");

  // The zero fill supplies the head bytes that are not set below, including the aux slots at 48 to
  // 55 when the item has no aux.
  std::vector<std::uint8_t> out(kItemHeadSize, 0);
  // The flag is inverted: 1 means that no text follows the caption.
  out[0] = item.text.empty() ? 1 : 0;
  out[1] = item.flagA;
  StoreBE16(&out[2], static_cast<std::uint16_t>(stringsSize));
  StoreBE16(&out[4], static_cast<std::uint16_t>(item.history.size()));
  StoreBE16(&out[6], item.level);
  // Counts the head and strings but not the pairs. A three-letter caption with a three-letter text
  // gives 58 + 4 + 4 = 66.
  StoreBE16(&out[10], static_cast<std::uint16_t>(kItemHeadSize + stringsSize));
  out[12] = item.flagB;
  const auto block = EncodeSimSyncBlock(item.sync, item.syncbase);
  std::copy(block.begin(), block.end(), out.begin() + kItemSyncBlockOffset);
  out[44] = item.aux ? 1 : 0;
  out[45] = item.flagC;
  if (item.aux) {
    StoreBE32(&out[48], item.aux->first);
    StoreBE32(&out[52], item.aux->second);
  }
  out[56] = item.flagD;
  out.insert(out.end(), item.caption.begin(), item.caption.end());
  out.push_back(0);
  if (!item.text.empty()) {
    out.insert(out.end(), item.text.begin(), item.text.end());
    out.push_back(0);
  }
  for (const auto& [key, value] : item.history) {
    PutBe32(out, key);
    PutBe32(out, value);
  }
  return out;
}

std::optional<SimItem> DecodeSimItem(std::span<const std::uint8_t> record, std::string* error) {
  // This check must come first, because the reads at fixed offsets below, up to byte 56, do no
  // bounds checks of their own.
  if (record.size() < kItemHeadSize) {
    return Fail(error, "item record of " + std::to_string(record.size()) +
                           " bytes is shorter than its 58-byte head");
  }
  SimItem item;
  const bool noText = record[0] != 0;
  item.flagA = record[1];
  const std::uint16_t historyCount = LoadBE16(&record[4]);
  item.level = LoadBE16(&record[kItemLevelOffset]);
  item.flagB = record[12];
  item.sync = DecodeSimSyncBlock(record.subspan<kItemSyncBlockOffset, 28>(), &item.syncbase);
  item.flagC = record[45];
  if (record[44] != 0) item.aux = std::make_pair(LoadBE32(&record[48]), LoadBE32(&record[52]));
  item.flagD = record[56];

  BigEndianReader in(record);
  in.Seek(kItemHeadSize);
  if (!in.CString(item.caption)) return Fail(error, "caption runs past the end of the record");
  const std::size_t afterCaption = in.Position();
  if (!noText && !in.CString(item.text)) {
    return Fail(error, "text runs past the end of the record");
  }
  // Goes back to the end of the caption, since pairs take the place of text there. For other items
  // the stored count is ignored.
  if (item.syncbase) {
    in.Seek(afterCaption);
    for (std::uint16_t i = 0; i < historyCount; ++i) {
      std::uint32_t key = 0, value = 0;
      if (!in.U32(key) || !in.U32(value)) {
        return Fail(error,
                    "history pair " + std::to_string(i) + " runs past the end of the record");
      }
      item.history.emplace_back(key, value);
    }
  }
  return item;
}

std::vector<std::uint8_t> EncodeSimHeader(std::uint32_t version, std::uint8_t passedPreference) {
  std::vector<std::uint8_t> out(kHeaderRecordSize, 0);
  std::copy(std::begin(kHeaderSignature), std::end(kHeaderSignature), out.begin());
  StoreBE32(&out[8], version);
  out[18] = passedPreference;
  return out;
}

SimDatabase MakeItemDatabase(std::string name, std::uint32_t type,
                             const std::vector<SimItem>& items) {
  SimDatabase db;
  db.name = std::move(name);
  db.creator = kAppCreator;
  db.type = type;
  db.creationDate = db.modificationDate = kBuilderDate;
  for (const SimItem& item : items) {
    SimRecord record;
    // The size is taken before the push, so IDs start at 1 and follow the order of the items.
    record.uniqueId = static_cast<std::uint32_t>(db.records.size() + 1);
    record.data = EncodeSimItem(item);
    db.records.push_back(std::move(record));
  }
  // The seed is the next free ID, which Build hands to the header record.
  db.uniqueIdSeed = static_cast<std::uint32_t>(db.records.size() + 1);
  return db;
}

SimDatabase MakeSyncDb(const std::vector<SimItem>& items) {
  return MakeItemDatabase(kSyncDbName, kSyncDbType, items);
}

std::vector<std::string> RecordCaptions(const SimDatabase* db) {
  std::vector<std::string> captions;
  if (!db) return captions;
  for (const SimRecord& record : db->records) {
    // A header record from EncodeSimHeader also decodes, giving an empty caption, because its byte
    // at offset 58 is zero.
    const std::optional<SimItem> item = DecodeSimItem(record.data);
    captions.push_back(item ? item->caption : "<undecodable>");
  }
  return captions;
}

bool DecodeOutline(const SimDatabase& outline, std::vector<SimItem>& items, std::string& error) {
  std::vector<SimItem> decoded;
  // Writing the bound as i + 1 avoids unsigned wraparound on an empty database, which yields no
  // items and succeeds. The last record is skipped without being looked at.
  for (std::size_t i = 0; i + 1 < outline.records.size(); ++i) {
    std::string why;
    std::optional<SimItem> item = DecodeSimItem(outline.records[i].data, &why);
    if (!item) {
      error = "record " + std::to_string(i) + ": " + why;
      return false;
    }
    decoded.push_back(std::move(*item));
  }
  // The caller's items are replaced only once every record has decoded; on failure they keep their
  // old content.
  items = std::move(decoded);
  return true;
}

// Nothing is checked here. An item the format cannot hold makes Build throw, not Add.
OutlineBuilder& OutlineBuilder::Add(SimItem item) {
  items_.push_back(std::move(item));
  return *this;
}

SimItem PlainItem(std::string caption, std::uint16_t level, std::string text) {
  SimItem item;
  item.caption = std::move(caption);
  item.level = level;
  item.text = std::move(text);
  return item;
}

SimItem SyncbaseItem(std::string caption, std::uint16_t level,
                     std::vector<std::pair<std::uint32_t, std::uint32_t>> history) {
  SimItem item;
  item.caption = std::move(caption);
  item.level = level;
  item.syncbase = true;
  item.history = std::move(history);
  return item;
}

OutlineBuilder& OutlineBuilder::Item(std::string caption, std::uint16_t level, std::string text) {
  return Add(PlainItem(std::move(caption), level, std::move(text)));
}

OutlineBuilder& OutlineBuilder::Syncbase(
    std::string caption, std::uint16_t level,
    std::vector<std::pair<std::uint32_t, std::uint32_t>> history) {
  return Add(SyncbaseItem(std::move(caption), level, std::move(history)));
}

OutlineBuilder& OutlineBuilder::Header(std::uint32_t version, std::uint8_t passedPreference) {
  version_ = version;
  passedPreference_ = passedPreference;
  return *this;
}

SimDatabase OutlineBuilder::Build() const {
  SimDatabase db = MakeItemDatabase(kOutlineDbName, kOutlineDbType, items_);
  SimRecord header;
  // Takes the next free ID and moves the seed past it: with two items the header gets 3 and the
  // seed becomes 4.
  header.uniqueId = db.uniqueIdSeed++;
  header.data = EncodeSimHeader(version_, passedPreference_);
  db.records.push_back(std::move(header));
  return db;
}

void OutlineBuilder::InstallInto(SimHandheld& handheld) const { handheld.Put(Build()); }

}  // namespace tes::sim

/*
 * Turns handheld record bytes into a CPPItem and back. Decoding takes the caption first, since the
 * text or the history pairs begin right after its NUL, and then lets the sync block, once in host
 * order, decide whether there is a history count to read. Encoding runs in two steps:
 * PlanItemRecord checks the item and works out the sizes, then EncodeItemRecord writes from that
 * plan. CheckItemRecord runs the planning step alone, so both hold an item to the same rules.
 */
#include "TY_Conduit/item_record.h"

#include <cstring>
#include <vector>

#include "Shared/ownassert.h"
#include "platform/byte_coding.h"
#include "platform/palm/sync_manager.h"

namespace tes {
namespace {

// Offsets in the item record head.
constexpr std::size_t kNoText = 0;
constexpr std::size_t kFlagA = 1;
constexpr std::size_t kStringsSize = 2;
constexpr std::size_t kHistoryCount = 4;
constexpr std::size_t kLevel = 6;
constexpr std::size_t kHeadSizeField = 10;
constexpr std::size_t kFlagB = 12;
constexpr std::size_t kSyncBlock = 14;
constexpr std::size_t kHasAux = 44;
constexpr std::size_t kFlagC = 45;
constexpr std::size_t kAuxFirst = 48;
constexpr std::size_t kAuxSecond = 52;
constexpr std::size_t kFlagD = 56;
constexpr std::size_t kCaption = kItemRecordHeadSize;
constexpr std::size_t kHistoryPairSize = 8;
// The record size fields are 16-bit.
constexpr std::size_t kMaxRecordSize = 0xFFFF;

static_assert(kSyncBlock + kSyncBlockSize == 42);
static_assert(kFlagD + 2 == kItemRecordHeadSize);

// Handheld (big-endian) values through the Sync Manager's conversions.
std::uint16_t LoadHHWord(const std::uint8_t* p) { return SyncHHToHostWord(LoadLE16(p)); }
// The bytes 00 00 01 02 load as 0x02010000 and come out of the conversion as 0x00000102.
std::uint32_t LoadHHDWord(const std::uint8_t* p) { return SyncHHToHostDWord(LoadLE32(p)); }
void StoreHHWord(std::uint8_t* p, std::uint16_t v) { StoreLE16(p, SyncHostToHHWord(v)); }
void StoreHHDWord(std::uint8_t* p, std::uint32_t v) { StoreLE32(p, SyncHostToHHDWord(v)); }

// The NUL-terminated string starting at `from`; false when its NUL is not
// inside the record.
bool TakeString(const std::uint8_t* record, std::size_t size, std::size_t from, std::string* out,
                std::size_t* next) {
  // A caption whose NUL is the record's last byte leaves `from` equal to `size`, so a text
  // expected after it is refused here.
  if (from >= size) return false;
  const void* nul = std::memchr(record + from, 0, size - from);
  if (nul == nullptr) return false;
  const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - record);
  out->assign(reinterpret_cast<const char*>(record + from), end - from);
  *next = end + 1;
  return true;
}

// Expects the block in host order: decoding calls it after SyncBlockToHost, encoding before
// SyncBlockToHandheld.
bool IsSyncbaseBlock(const SyncBlock& hostBlock) {
  return (LoadLE32(&hostBlock[kBlockYearWord]) & kSyncbaseFlagBit) != 0;
}

std::unique_ptr<CPPItem> Fail(RecordError reason, RecordError* error) {
  if (error != nullptr) *error = reason;
  return nullptr;
}

}  // namespace

CPPItem& CPPItem::operator=(const CPPItem& other) {
  // The copy is completed before anything is moved in, so an exception while copying leaves this
  // item as it was.
  if (this != &other) *this = CPPItem(other);
  return *this;
}

CPPItem::~CPPItem() = default;

const char* DescribeRecordError(RecordError error) {
  switch (error) {
    case RecordError::kNone:
      return "no error";
    case RecordError::kShortHead:
      return "record shorter than its head";
    case RecordError::kUnterminatedCaption:
      return "caption runs past the end of the record";
    case RecordError::kUnterminatedText:
      return "text runs past the end of the record";
    case RecordError::kShortHistory:
      return "history pairs run past the end of the record";
    case RecordError::kTextWithHistory:
      return "item has both a text and history pairs";
    case RecordError::kEmbeddedNul:
      return "caption or text contains a NUL character";
    case RecordError::kTooLarge:
      return "item too large for a handheld record";
  }
  // Each enumerator has its case above, so only a value outside the enumeration gets here.
  return "unknown record error";
}

std::unique_ptr<CPPItem> DecodeItemRecord(const std::uint8_t* record, std::size_t size,
                                          RecordError* error) {
  if (error != nullptr) *error = RecordError::kNone;
  if (record == nullptr || size < kItemRecordHeadSize) return Fail(RecordError::kShortHead, error);

  auto item = std::make_unique<CPPItem>();
  std::size_t afterCaption = 0;
  if (!TakeString(record, size, kCaption, &item->caption, &afterCaption)) {
    return Fail(RecordError::kUnterminatedCaption, error);
  }

  SyncBlock block;
  std::memcpy(block.data(), record + kSyncBlock, kSyncBlockSize);
  SyncBlockToHost(block);
  const bool syncbase = IsSyncbaseBlock(block);
  // The count field is ignored unless the block marks a syncbase, so for other items any bytes
  // after the caption and text are left unread.
  const std::size_t historyCount = syncbase ? LoadHHWord(record + kHistoryCount) : 0;
  const bool hasText = record[kNoText] == 0;

  // Both would start right after the caption: the record cannot mean both.
  if (hasText && historyCount > 0) return Fail(RecordError::kTextWithHistory, error);
  if (hasText) {
    std::string handheldText;
    std::size_t afterText = 0;
    if (!TakeString(record, size, afterCaption, &handheldText, &afterText)) {
      return Fail(RecordError::kUnterminatedText, error);
    }
    item->text = FromHandheldText(handheldText);
    // An empty text would mean "no text" in CPPItem, and encoding the item again would then set
    // the noText byte.
    if (item->text.empty()) item->text = " ";  // the item has a text, keep it visible as one
  }
  // The subtraction cannot wrap, because TakeString leaves afterCaption at most equal to size.
  // Three pairs need 24 bytes after the caption; bytes beyond the last pair are accepted.
  if (size - afterCaption < historyCount * kHistoryPairSize) {
    return Fail(RecordError::kShortHistory, error);
  }

  item->flagA = record[kFlagA];
  item->level = LoadHHWord(record + kLevel);
  item->flagB = record[kFlagB];
  item->flagC = record[kFlagC];
  item->flagD = record[kFlagD];
  item->syncInfo.emplace(block);
  // Done even for a count of 0, so that a syncbase root without pairs still gets a history, if an
  // empty one.
  if (syncbase) {
    std::vector<SyncHistoryEntry> pairs(historyCount);
    for (std::size_t i = 0; i < historyCount; ++i) {
      const std::uint8_t* pair = record + afterCaption + i * kHistoryPairSize;
      pairs[i] = {LoadHHDWord(pair), LoadHHDWord(pair + 4)};
    }
    // A key that comes again updates its first entry rather than adding one.
    CSyncHistory history;
    history.SetEach(pairs);
    item->syncInfo->SetHistory(std::move(history));
  }
  // Any non-zero byte counts as present here, while encoding writes 1.
  if (record[kHasAux] != 0) {
    item->aux = AuxPair{LoadHHDWord(record + kAuxFirst), LoadHHDWord(record + kAuxSecond)};
  }
  return item;
}

namespace {

// What the item's record will hold, worked out before a byte is written.
struct RecordPlan {
  SyncBlock block{};
  // Borrowed from the item, which must outlive the plan and stay unchanged while it is used.
  const CSyncHistory* history = nullptr;
  bool historyLost = false;  // a syncbase root without its history
  bool hasText = false;
  std::string handheldText;
  std::size_t historyCount = 0;
  std::size_t stringsSize = 0;
  std::size_t headSize = 0;
  std::size_t size = 0;
};

RecordError PlanItemRecord(const CPPItem& item, RecordPlan* plan) {
  if (item.caption.find('\0') != std::string::npos || item.text.find('\0') != std::string::npos) {
    return RecordError::kEmbeddedNul;
  }
  // Without syncInfo the block stays all zero and fails the syncbase test, so syncInfo is present
  // wherever it is dereferenced below.
  if (item.syncInfo) plan->block = item.syncInfo->GetBlock();
  if (IsSyncbaseBlock(plan->block)) {
    // A syncbase root always has a history; an empty one is written if it was lost.
    if (item.syncInfo->HasHistory()) {
      plan->history = item.syncInfo->History();
    } else {
      plan->historyLost = true;
    }
  }
  plan->historyCount = plan->history ? plan->history->Count() : 0;
  plan->hasText = !item.text.empty();
  if (plan->hasText && plan->historyCount > 0) return RecordError::kTextWithHistory;

  // Converted before measuring, because CR LF shrinks to one byte. Caption "Home" with a text of
  // a, CR, LF, b gives 4 + 1 + 3 + 1 = 9 string bytes and a headSize of 67.
  if (plan->hasText) plan->handheldText = ToHandheldText(item.text);
  plan->stringsSize = item.caption.size() + 1 + (plan->hasText ? plan->handheldText.size() + 1 : 0);
  plan->headSize = kItemRecordHeadSize + plan->stringsSize;
  // Compared piecewise so that no sum can wrap around.
  if (plan->stringsSize > kMaxRecordSize || plan->headSize > kMaxRecordSize ||
      plan->historyCount > (kMaxRecordSize - plan->headSize) / kHistoryPairSize) {
    return RecordError::kTooLarge;
  }
  plan->size = plan->headSize + plan->historyCount * kHistoryPairSize;
  return RecordError::kNone;
}

}  // namespace

// Knows nothing of the caller's buffer: EncodeItemRecord can still return kTooLarge for an item
// that passes here if its buffer is null or smaller than the record.
RecordError CheckItemRecord(const CPPItem& item) {
  RecordPlan plan;
  return PlanItemRecord(item, &plan);
}

RecordError EncodeItemRecord(const CPPItem& item, std::uint8_t* buffer, std::size_t bufferSize,
                             std::size_t* recordSize) {
  // Set first, so that every refusal leaves a size of 0. The buffer is not touched until all
  // refusals are behind.
  if (recordSize != nullptr) *recordSize = 0;
  RecordPlan plan;
  const RecordError planned = PlanItemRecord(item, &plan);
  if (planned != RecordError::kNone) return planned;
  if (buffer == nullptr || plan.size > bufferSize) return RecordError::kTooLarge;
  // Comes after the last refusal, so an item that is turned down is not reported as well.
  if (plan.historyLost) TES_REPORT_FAILED_CHECK();

  // A copy, since the conversion to handheld order below works in place.
  SyncBlock block = plan.block;
  const CSyncHistory* history = plan.history;
  const std::size_t historyCount = plan.historyCount;
  const bool hasText = plan.hasText;
  const std::string& handheldText = plan.handheldText;
  const std::size_t stringsSize = plan.stringsSize;
  const std::size_t headSize = plan.headSize;
  const std::size_t size = plan.size;

  std::memset(buffer, 0, kItemRecordHeadSize);  // reserved fields and absent aux read as 0
  buffer[kNoText] = hasText ? 0 : 1;
  buffer[kFlagA] = item.flagA;
  // The casts here and below lose nothing: the plan has held both sizes to 65535 and the count to
  // what fits beside them.
  StoreHHWord(buffer + kStringsSize, static_cast<std::uint16_t>(stringsSize));
  StoreHHWord(buffer + kHistoryCount, static_cast<std::uint16_t>(historyCount));
  StoreHHWord(buffer + kLevel, item.level);
  StoreHHWord(buffer + kHeadSizeField, static_cast<std::uint16_t>(headSize));
  buffer[kFlagB] = item.flagB;
  SyncBlockToHandheld(block);
  std::memcpy(buffer + kSyncBlock, block.data(), kSyncBlockSize);
  if (item.aux) {
    buffer[kHasAux] = 1;
    StoreHHDWord(buffer + kAuxFirst, item.aux->first);
    StoreHHDWord(buffer + kAuxSecond, item.aux->second);
  }
  buffer[kFlagC] = item.flagC;
  buffer[kFlagD] = item.flagD;

  std::uint8_t* out = buffer + kCaption;
  // The extra byte is the NUL from c_str(). Names with a NUL inside were refused by the plan, so a
  // reader finds the caption's end where it was written.
  std::memcpy(out, item.caption.c_str(), item.caption.size() + 1);
  out += item.caption.size() + 1;
  if (hasText) {
    std::memcpy(out, handheldText.c_str(), handheldText.size() + 1);
    out += handheldText.size() + 1;
  }
  // The history pointer may be null, but then the count is 0 and the loop does not run.
  for (std::size_t i = 0; i < historyCount; ++i) {
    StoreHHDWord(out, history->At(i).key);
    StoreHHDWord(out + 4, history->At(i).value);
    out += kHistoryPairSize;
  }
  if (recordSize != nullptr) *recordSize = size;
  return RecordError::kNone;
}

// Copies the stretches between CRs and puts one LF for each line end. The text a, CR, LF, CR, b
// becomes a, LF, LF, b: the first LF is skipped with its CR, and the second CR stands alone. An LF
// without a CR before it is copied as it is.
std::string ToHandheldText(const std::string& text) {
  std::size_t cr = text.find('\r');
  if (cr == std::string::npos) return text;  // most texts: nothing to convert
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (cr != std::string::npos) {
    out.append(text, from, cr - from);
    out.push_back('\n');
    from = cr + 1;
    if (from < text.size() && text[from] == '\n') ++from;  // CR LF is one line end
    cr = text.find('\r', from);
  }
  // After a final line end `from` equals the text's size, which append accepts, adding nothing.
  out.append(text, from, std::string::npos);
  return out;
}

// Replaces byte for byte, so the length stays the same. A CR LF sent to the handheld therefore
// comes back as a single CR.
std::string FromHandheldText(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == '\n') c = '\r';
  }
  return out;
}

}  // namespace tes

// Handheld record formats of "Tessary Outline DB" and "TY Sync DB" and their
// in-memory forms: CPPItem (one outline item) and CPPHeader (the header
// record, the last record of the outline database).
//
// Item record (all multi-byte values big-endian on the handheld):
//   0 noText  1 flagA  2 stringsSize(2)  4 historyCount(2)  6 level(2)
//   8 reserved(2)  10 headSize(2)  12 flagB  13 reserved  14 sync block(28)
//  42 reserved(2)  44 hasAux  45 flagC  46-47 reserved  48 aux first(4)
//  52 aux second(4)  56 flagD  57 reserved  58 caption NUL, then either the
//   text NUL (lines end with LF) or historyCount pairs of key, value (4+4).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TY_Conduit/sync_item.h"

namespace tes {

class CArchive;

// Buffer sizes the Sync Manager reads records into.
constexpr std::size_t kItemRecordBufferSize = 65535;
constexpr std::size_t kHeaderRecordBufferSize = 540;
constexpr std::size_t kItemRecordHeadSize = 58;

// Header record.
constexpr char kHeaderSignature[] = "TYPP DB";   // NUL-terminated at offset 0
constexpr std::size_t kHeaderVersionOffset = 8;  // big-endian 32-bit
constexpr std::size_t kHeaderPassedPreferenceOffset = 18;
constexpr std::uint32_t kSupportedHeaderVersion = 11;

struct CPPHeader {
  std::uint8_t dbHandle = 0;  // set by the caller before the read
  std::uint32_t version = 0;  // host order
  std::uint8_t passedPreference = 0;
};

struct AuxPair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  bool operator==(const AuxPair&) const = default;
};

// One outline item. An empty text means the item has none.
class CPPItem {
 public:
  CPPItem() = default;
  CPPItem(const CPPItem& other) = default;  // deep: CSyncItem copies its history
  CPPItem& operator=(const CPPItem& other);
  CPPItem(CPPItem&&) noexcept = default;
  CPPItem& operator=(CPPItem&&) noexcept = default;
  virtual ~CPPItem();

  // Writes or reads the item's exchange-file form (see data_storage.h).
  // Loading replaces every field, reusing the strings' memory; on an
  // exception the item is left partly read (callers drop it).
  void Serialize(CArchive& archive);

  std::string caption;
  std::string text;
  std::uint16_t level = 0;
  std::uint8_t flagA = 0;
  std::uint8_t flagB = 0;
  std::uint8_t flagC = 0;
  std::uint8_t flagD = 0;
  std::optional<AuxPair> aux;
  // Held in the item itself: one allocation less per item, and the sync
  // block lies beside the fields that are read with it.
  std::optional<CSyncItem> syncInfo;

 private:
  void Store(CArchive& archive);
  void Load(CArchive& archive);
};

enum class RecordError {
  kNone,
  kShortHead,            // record shorter than the 58-byte head
  kUnterminatedCaption,  // the caption's NUL is not inside the record
  kUnterminatedText,     // the text's NUL is not inside the record
  kShortHistory,         // the history pairs run past the record's end
  kTextWithHistory,      // both a text and history pairs: they would overlap
  kEmbeddedNul,          // caption or text holds a NUL byte (would be cut)
  kTooLarge,             // the record does not fit in the buffer
};

// A short English description of the error, for logs.
const char* DescribeRecordError(RecordError error);

// Decodes one item record of `size` bytes (the record's real size; never
// more than the bytes the buffer holds). Reads nothing past record + size.
// Returns nullptr (and the reason in *error) when the record is malformed.
std::unique_ptr<CPPItem> DecodeItemRecord(const std::uint8_t* record, std::size_t size,
                                          RecordError* error = nullptr);

// Encodes the item into buffer[0..bufferSize) (every byte of the record is
// written, the rest of the buffer is left alone) and sets *recordSize to
// headSize + 8 x historyCount. An item that does not fit, or that has both
// a text and history pairs, is refused whole: nothing is truncated.
RecordError EncodeItemRecord(const CPPItem& item, std::uint8_t* buffer, std::size_t bufferSize,
                             std::size_t* recordSize);

// What EncodeItemRecord would refuse the item for (kNone when it can be
// stored), without writing anything: a syncbase can be checked whole before
// the handheld is touched.
RecordError CheckItemRecord(const CPPItem& item);

// Text line ends: the handheld uses LF, the PC CR. Captions are not converted.
std::string ToHandheldText(const std::string& text);    // CR LF, then CR -> LF
std::string FromHandheldText(const std::string& text);  // LF -> CR

}  // namespace tes

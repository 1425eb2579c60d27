/*
 * Converts the sync properties record to and from SyncProperties, and moves single 32-bit
 * preference fields. Every field is reached through a fixed offset, and only a bare pointer is
 * passed, so the caller must supply a record that covers the offsets used.
 */
#include "TY_Conduit/hotsync_records.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_coding.h"

namespace tes {
namespace {

std::string ReadText(const std::uint8_t* field) {
  const void* end = std::memchr(field, 0, kPropsTextSize);
  const std::size_t length =
      end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - field)
          : kPropsTextSize;
  return std::string(reinterpret_cast<const char*>(field), length);
}

void WriteText(std::uint8_t* field, const std::string& text) {
  // Writes no terminator itself but relies on the record having been zero-filled. Of a text of 300
  // characters 255 are copied, and the field's last byte stays 0 to end it.
  const std::size_t length = std::min(text.size(), kPropsTextSize - 1);
  std::memcpy(field, text.data(), length);
}

}  // namespace

SyncProperties ReadSyncProperties(const std::uint8_t* record) {
  SyncProperties props;
  props.syncType = static_cast<std::int32_t>(LoadLE32(record + kPropsSyncTypeOffset));
  props.path = ReadText(record + kPropsPathOffset);
  props.localName = ReadText(record + kPropsLocalNameOffset);
  props.userName = ReadText(record + kPropsUserNameOffset);
  props.userId = LoadLE32(record + kPropsUserIdOffset);
  props.cardNumber = record[kPropsCardOffset];
  return props;
}

void WriteSyncProperties(const SyncProperties& props, std::uint8_t* record) {
  // Must come before the texts, which take their terminators from these zeros; the bytes between
  // the fields become zero too.
  std::memset(record, 0, kSyncPropertiesSize);
  StoreLE32(record + kPropsSyncTypeOffset, static_cast<std::uint32_t>(props.syncType));
  WriteText(record + kPropsPathOffset, props.path);
  WriteText(record + kPropsLocalNameOffset, props.localName);
  WriteText(record + kPropsUserNameOffset, props.userName);
  StoreLE32(record + kPropsUserIdOffset, props.userId);
  record[kPropsCardOffset] = props.cardNumber;
}

std::int32_t ReadPrefsInt(const std::uint8_t* record, std::size_t offset) {
  return static_cast<std::int32_t>(LoadLE32(record + offset));
}

void WritePrefsInt(std::uint8_t* record, std::size_t offset, std::int32_t value) {
  StoreLE32(record + offset, static_cast<std::uint32_t>(value));
}

}  // namespace tes

/*
 * Writes and reads little-endian numbers and length-prefixed byte texts. The appending functions
 * add to the end of a vector, with the prefix form chosen in one place, EncodeLengthPrefix. The
 * reader takes the same forms back, checking the remaining bytes before each step, so its position
 * never passes the size.
 */
#include "Shared/prefixed_text.h"

#include <algorithm>

#include "platform/byte_coding.h"

namespace tes {

void AppendLittleEndian16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void AppendLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::size_t EncodeLengthPrefix(std::uint64_t length, std::uint8_t* out) {
  if (length < kPrefixLong) {
    out[0] = static_cast<std::uint8_t>(length);
    return 1;
  }
  out[0] = kPrefixLong;
  // 300 is 0x012C and becomes FF 2C 01; 65534 no longer fits here, because as a word it would
  // announce the wide form.
  if (length <= kPrefixLongestWord) {
    out[1] = static_cast<std::uint8_t>(length);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    return 3;
  }
  out[1] = out[2] = 0xFF;  // kPrefixDwordFollows
  for (int i = 0; i < 4; ++i) out[3 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  return kPrefixMaxBytes;
}

void AppendLengthPrefix(std::vector<std::uint8_t>& out, std::size_t length) {
  std::uint8_t prefix[kPrefixMaxBytes];
  // The cap keeps 0xFFFFFFFF, which stands for another length form, out of the prefix.
  const std::uint64_t capped = std::min<std::uint64_t>(length, kPrefixLongestText);
  out.insert(out.end(), prefix, prefix + EncodeLengthPrefix(capped, prefix));
}

void AppendPrefixedText(std::vector<std::uint8_t>& out, const std::string& text) {
  AppendLengthPrefix(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

bool PrefixedReader::Byte(std::uint8_t* value) {
  if (size_ - pos_ < 1) return false;
  *value = data_[pos_++];
  return true;
}

bool PrefixedReader::Word(std::uint16_t* value) {
  // Comparing what is left avoids a sum that could overflow. On failure neither the position nor
  // the value changes.
  if (size_ - pos_ < 2) return false;
  *value = LoadLE16(data_ + pos_);
  pos_ += 2;
  return true;
}

bool PrefixedReader::Dword(std::uint32_t* value) {
  if (size_ - pos_ < 4) return false;
  *value = LoadLE32(data_ + pos_);
  pos_ += 4;
  return true;
}

bool PrefixedReader::Int(std::int32_t* value) {
  std::uint32_t raw = 0;
  if (!Dword(&raw)) return false;
  *value = static_cast<std::int32_t>(raw);
  return true;
}

bool PrefixedReader::Text(std::string* text) {
  std::uint8_t shortLength = 0;
  if (!Byte(&shortLength)) return false;
  std::uint32_t length = shortLength;
  if (shortLength == kPrefixLong) {
    std::uint16_t wordLength = 0;
    if (!Word(&wordLength)) return false;
    // Short lengths in this longer form are accepted too: FF 05 00 reads as 5.
    length = wordLength;
    if (wordLength == kPrefixDwordFollows) {
      if (!Dword(&length)) return false;
    } else if (wordLength > kPrefixLongestWord) {
      return false;  // a text of 16-bit characters
    }
  }
  // A failure here leaves the text untouched, but the prefix has been consumed, so the reader
  // cannot simply retry.
  if (size_ - pos_ < length) return false;
  text->assign(reinterpret_cast<const char*>(data_ + pos_), length);
  pos_ += length;
  return true;
}

}  // namespace tes

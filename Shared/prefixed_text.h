// The length-prefixed texts of the files the desktop and the registration
// tools exchange (conduit backup files, the registration journal, the
// desktop's archives): a length below 255 takes one byte; from 255 up to
// 65533 the byte 0xFF and the length as 16 bits; longer the byte 0xFF, the
// 16-bit value 0xFFFF and the length as 32 bits. The 16-bit value 0xFFFE
// announces a text of 16-bit characters, which only archives hold. Every
// number is little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tes {

inline constexpr std::uint8_t kPrefixLong = 0xFF;
inline constexpr std::uint16_t kPrefixLongestWord = 0xFFFD;  // 65533
inline constexpr std::uint16_t kPrefixWide = 0xFFFE;
inline constexpr std::uint16_t kPrefixDwordFollows = 0xFFFF;
// The longest text a prefix can announce (0xFFFFFFFF would announce a 64-bit
// length, which no file here holds).
inline constexpr std::uint64_t kPrefixLongestText = 0xFFFFFFFEu;
inline constexpr std::size_t kPrefixMaxBytes = 7;

// The prefix of a text of `length` bytes (at most kPrefixLongestText) into
// `out`, which has room for kPrefixMaxBytes; answers how many bytes it took.
std::size_t EncodeLengthPrefix(std::uint64_t length, std::uint8_t* out);

void AppendLittleEndian16(std::vector<std::uint8_t>& out, std::uint16_t value);
void AppendLittleEndian32(std::vector<std::uint8_t>& out, std::uint32_t value);
// The same appended (a longer text gets the prefix of the longest).
void AppendLengthPrefix(std::vector<std::uint8_t>& out, std::size_t length);
void AppendPrefixedText(std::vector<std::uint8_t>& out, const std::string& text);

// Consumes bytes front to back; each read fails, never reading past the end.
class PrefixedReader {
 public:
  PrefixedReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Byte(std::uint8_t* value);
  bool Word(std::uint16_t* value);
  bool Dword(std::uint32_t* value);
  bool Int(std::int32_t* value);
  // An 8-bit text; the wide form is refused.
  bool Text(std::string* text);
  std::size_t Position() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace tes

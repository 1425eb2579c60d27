/*
 * Turns a message into its fixed byte record and back, and builds and reads the '#'-separated
 * texts such a record can carry. Composing and splitting are tied together: CheckComposed runs
 * SplitDesktopText over what both composers build and reports a failed check when the fields
 * differ. The five-argument FitsDesktopText repeats the composers' length sum, so a caller can ask
 * beforehand whether a text would pass.
 */
#include "Shared/desktop_message.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Shared/ownassert.h"
#include "platform/byte_coding.h"

namespace tes {
namespace {

void PutLe32(std::uint8_t* out, std::int32_t value) {
  StoreLE32(out, static_cast<std::uint32_t>(value));
}

std::int32_t GetLe32(const std::uint8_t* in) { return static_cast<std::int32_t>(LoadLE32(in)); }

// The sign is applied after the digits are gathered in 64 bits, so -2147483648 is read although
// 2147483648 is refused. An empty field or a sign alone gives nullopt; a plus sign and leading
// zeros are taken, so +007 reads as 7.
std::optional<std::int32_t> ParseDecimal(std::string_view field) {
  std::size_t i = 0;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) {
    negative = field[i] == '-';
    ++i;
  }
  if (i == field.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return std::nullopt;
    value = value * 10 + (field[i] - '0');
    // Checked after each digit, which keeps the 64-bit value from overflowing however long the
    // field is.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The composers' own check: too long or not splitting back into its fields
// is a failed check; the text is cut to what the message can carry.
std::string CheckComposed(std::string text, const DesktopTextFields& fields, bool withString) {
  if (text.size() >= kDesktopTextMaxChars) {
    TES_REPORT_FAILED_CHECK();
    text.resize(kDesktopTextMaxChars);
  }
  // The split sees the text after the cut, so a string that lost its end differs from fields and
  // brings a second report in the same call.
  auto split = SplitDesktopText(text, fields.numbers.size(), withString);
  if (!split || *split != fields) TES_REPORT_FAILED_CHECK();
  return text;
}

}  // namespace

CDesktopMessage::CDesktopMessage(std::int32_t messageKind, std::string_view messageText)
    : text{}, kind(messageKind), word1(0), word2(0), word3(0) {
  const std::size_t length = std::min(messageText.size(), kDesktopTextMaxChars);
  // An empty view may have no data at all: memcpy must never see that pointer.
  std::copy_n(messageText.data(), length, text);
}

std::string CDesktopMessage::Text() const {
  return std::string(text, std::find(text, text + kDesktopTextSize, '\0'));
}

std::array<std::uint8_t, kDesktopMessageSize> CDesktopMessage::Encode() const {
  std::array<std::uint8_t, kDesktopMessageSize> bytes{};
  std::memcpy(bytes.data(), text, kDesktopTextSize);
  PutLe32(&bytes[260], kind);
  PutLe32(&bytes[264], word1);
  PutLe32(&bytes[268], word2);
  PutLe32(&bytes[272], word3);
  return bytes;
}

std::optional<CDesktopMessage> CDesktopMessage::Decode(const void* data, std::size_t size) {
  if (data == nullptr || size != kDesktopMessageSize) return std::nullopt;
  const auto* in = static_cast<const std::uint8_t*>(data);
  CDesktopMessage message(GetLe32(in + 260));
  std::memcpy(message.text, in, kDesktopTextSize);
  // Without this, Text() would return 260 characters for a field that holds no zero byte.
  message.text[kDesktopTextMaxChars] = '\0';
  message.word1 = GetLe32(in + 264);
  message.word2 = GetLe32(in + 268);
  message.word3 = GetLe32(in + 272);
  return message;
}

bool FitsDesktopText(std::string_view text) {
  return text.size() <= kDesktopTextMaxChars && text.find('\0') == std::string_view::npos;
}

bool FitsDesktopText(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                     std::string_view s) {
  const std::size_t numbers = std::to_string(a).size() + std::to_string(b).size() +
                              std::to_string(c).size() + std::to_string(d).size();
  // "#1", four times "#" and a number, "#", the string.
  const std::size_t length = 2 + 4 + numbers + 1 + s.size();
  // Strictly less, to match the >= in CheckComposed: a text of exactly 259 characters would fit
  // the record but is still reported.
  return length < kDesktopTextMaxChars && s.find('\0') == std::string_view::npos;
}

std::string ComposeDesktopText(std::int32_t a, std::int32_t b, std::int32_t c) {
  std::string text = "#1#" + std::to_string(a) + "#" + std::to_string(b) + "#" + std::to_string(c);
  return CheckComposed(std::move(text), DesktopTextFields{{a, b, c}, std::nullopt}, false);
}

std::string ComposeDesktopText(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                               std::string_view s) {
  std::string text = "#1#" + std::to_string(a) + "#" + std::to_string(b) + "#" + std::to_string(c) +
                     "#" + std::to_string(d) + "#";
  text.append(s);
  return CheckComposed(std::move(text), DesktopTextFields{{a, b, c, d}, std::string(s)}, true);
}

std::optional<DesktopTextFields> SplitDesktopText(std::string_view text, std::size_t numberCount,
                                                  bool withString) {
  // "#1" first.
  if (text.substr(0, 2) != "#1") return std::nullopt;
  std::size_t pos = 2;
  DesktopTextFields fields;
  // At the start of each pass pos must stand on the '#' before the next number. That also refuses
  // "#12#7": the prefix matches, but pos 2 lands on the digit 2.
  for (std::size_t n = 0; n < numberCount; ++n) {
    if (pos >= text.size() || text[pos] != '#') return std::nullopt;
    ++pos;
    // The last number has no '#' after it; find then gives npos, and min turns that into the end
    // of the text.
    const std::size_t end = std::min(text.find('#', pos), text.size());
    auto number = ParseDecimal(text.substr(pos, end - pos));
    if (!number) return std::nullopt;
    fields.numbers.push_back(*number);
    pos = end;
  }
  if (withString) {
    if (pos >= text.size() || text[pos] != '#') return std::nullopt;
    // pos is inside the text here, so pos + 1 is at most its size and substr cannot throw. A
    // closing '#' gives an empty string, not a missing one.
    fields.string = std::string(text.substr(pos + 1));
    return fields;
  }
  if (pos != text.size()) return std::nullopt;
  return fields;
}

}  // namespace tes

// CDesktopMessage: the fixed 276-byte record handed to Tessary for Windows in
// WM_COPYDATA, and the composed texts of the kinds that carry numbers.
//
//   offset 0    260  text, 8-bit, at most 259 characters and a zero byte
//   offset 260    4  kind (little-endian)
//   offset 264   12  three words, zero in every message we send
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tes {

// Message kinds understood by Tessary for Windows.
enum DesktopMessageKind : std::int32_t {
  kMsgSyncFile = 4,
  kMsgVersion = 6,
  kMsgFindSyncbase = 7,
  kMsgSyncbaseInfo = 8,
  kMsgSyncEnd = 9,
  kMsgUserNotify = 14,
};

constexpr std::size_t kDesktopTextSize = 260;
constexpr std::size_t kDesktopTextMaxChars = kDesktopTextSize - 1;
constexpr std::size_t kDesktopMessageSize = 276;

struct CDesktopMessage {
  char text[kDesktopTextSize];
  std::int32_t kind;
  std::int32_t word1;
  std::int32_t word2;
  std::int32_t word3;

  // Zero words; the text copied and cut to 259 characters (a zero byte in the
  // text ends it, as in any C string).
  explicit CDesktopMessage(std::int32_t messageKind, std::string_view messageText = {});

  // The text up to its first zero byte.
  std::string Text() const;

  // The 276 bytes as sent, numbers little-endian whatever the host.
  std::array<std::uint8_t, kDesktopMessageSize> Encode() const;
  // Reads the 276 bytes back; nullopt when size is not 276. The text is taken
  // up to its first zero byte (a text without one is cut to 259 characters).
  static std::optional<CDesktopMessage> Decode(const void* data, std::size_t size);
};

static_assert(sizeof(CDesktopMessage) == kDesktopMessageSize);
static_assert(offsetof(CDesktopMessage, text) == 0);
static_assert(offsetof(CDesktopMessage, kind) == 260);
static_assert(offsetof(CDesktopMessage, word1) == 264);
static_assert(offsetof(CDesktopMessage, word2) == 268);
static_assert(offsetof(CDesktopMessage, word3) == 272);

// Whether the text reaches Tessary for Windows whole: at most 259 characters
// and no zero byte. A longer text would arrive cut, and two texts alike in
// their first 259 characters would arrive as one.
bool FitsDesktopText(std::string_view text);
// Whether "#1#a#b#c#d#s" stays under the composers' limit below, so that it
// is composed whole.
bool FitsDesktopText(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                     std::string_view s);

// "#1#a#b#c". The composers check their result: a text of 259 characters or
// more, or one that does not split back into the same fields, is reported as
// a failed check (in the deliverable's log) and the text is cut to 259.
std::string ComposeDesktopText(std::int32_t a, std::int32_t b, std::int32_t c);
// "#1#a#b#c#d#s".
std::string ComposeDesktopText(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                               std::string_view s);

// The fields of a composed text by the reading rule: split at '#'; the first
// field is "1"; numbers are the decimal fields that follow, each ending at the
// next '#'; the string is everything after the sixth '#' (it may hold '#').
struct DesktopTextFields {
  std::vector<std::int32_t> numbers;
  std::optional<std::string> string;
  bool operator==(const DesktopTextFields&) const = default;
};
// numberCount numbers, then a string when withString. nullopt when the text
// does not have exactly that form (a missing or extra field, a number that is
// not signed decimal or does not fit 32 bits).
std::optional<DesktopTextFields> SplitDesktopText(std::string_view text, std::size_t numberCount,
                                                  bool withString);

}  // namespace tes

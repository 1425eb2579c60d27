#include "platform/sim/sim_codepage.h"

#include <cstdint>

#include "platform/codepage.h"

namespace tes {
namespace {

char Windows1252FromUnit(char16_t unit) {
  // Windows-1252 bytes 0x80-0x9F; 0 where the code page has no character.
  static constexpr std::uint16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  for (int i = 0; i < 32; ++i) {
    // Undefined bytes round-trip as the C1 controls of the same value.
    const std::uint16_t mapped = kHigh[i] != 0 ? kHigh[i] : static_cast<std::uint16_t>(0x80 + i);
    if (unit == mapped) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

namespace sim {

bool CodePageHas(char16_t unit) { return unit == u'?' || Windows1252FromUnit(unit) != '?'; }

}  // namespace sim

// The simulated PC uses a single-byte code page. Tests of double-byte paths
// install their own predicate (Shared/filesystem.h).
bool SystemIsLeadByte(unsigned char) { return false; }

std::string SystemTextFromWide(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  for (char16_t unit : units) text.push_back(Windows1252FromUnit(unit));
  return text;
}

}  // namespace tes

#include <optional>

#include "platform/sim/sim_codepage.h"
#include "platform/sim/sim_files.h"

namespace tes::sim {
namespace {

// The UTF-16 units of a UTF-8 text; nullopt when the text is not UTF-8.
std::optional<std::u16string> DecodeUtf8(std::string_view text) {
  std::u16string units;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int more = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      c = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      more = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      more = 2, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      more = 3, c = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + static_cast<std::size_t>(more) >= text.size()) return std::nullopt;
    for (int k = 1; k <= more; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(more) + 1;
    if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c < 0xE000)) {
      return std::nullopt;
    }
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return units;
}

// UTF-8 of UTF-16 units; each unit for which keep is false becomes '?'. A
// unit of a surrogate pair is one the code page lacks in any case.
template <typename Keep>
std::string EncodeUtf8(std::u16string_view units, Keep keep) {
  std::string text;
  for (char16_t unit : units) {
    if (!keep(unit) || (unit >= 0xD800 && unit < 0xE000)) {
      text += '?';
    } else if (unit < 0x80) {
      text += static_cast<char>(unit);
    } else if (unit < 0x800) {
      text += static_cast<char>(0xC0 | (unit >> 6));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (unit >> 12));
      text += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return text;
}

bool Spelled(std::u16string_view units) {
  for (char16_t unit : units) {
    if (!CodePageHas(unit)) return false;
  }
  return true;
}

}  // namespace

PathSpelling SpellSimulatedPath(const std::string& given) {
  // By the long name, as a path given through a short folder means it.
  const std::string path = SimFiles::LongFormOf(given);
  const std::optional<std::u16string> units = DecodeUtf8(path);
  if (!units) return {path, false, path};  // bytes used as they are
  PathSpellingCalls calls;
  calls.toCodePage = [](std::u16string_view text) -> std::optional<std::string> {
    if (!Spelled(text)) return std::nullopt;
    return EncodeUtf8(text, [](char16_t) { return true; });
  };
  calls.shortNameOf = [](std::u16string_view text) -> std::u16string {
    const std::string shortForm =
        SimFiles::ShortFormOf(EncodeUtf8(text, [](char16_t) { return true; }));
    return DecodeUtf8(shortForm).value_or(std::u16string());
  };
  calls.shownText = [](std::u16string_view text) { return EncodeUtf8(text, CodePageHas); };
  return SpellPath(*units, calls);
}

}  // namespace tes::sim

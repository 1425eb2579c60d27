#include "platform/path_spelling.h"

namespace tes {

PathSpelling SpellPath(std::u16string_view longName, const PathSpellingCalls& calls) {
  PathSpelling spelling;
  spelling.shown = calls.shownText(longName);
  if (std::optional<std::string> text = calls.toCodePage(longName)) {
    spelling.path = std::move(*text);
    return spelling;
  }
  const std::u16string shortName = calls.shortNameOf(longName);
  if (shortName.empty()) return spelling;
  // Short names are made of plain letters on the volumes we know, but a file
  // system may keep others: one the code page cannot spell is no use either.
  if (std::optional<std::string> text = calls.toCodePage(shortName)) {
    spelling.path = std::move(*text);
    spelling.shortName = true;
  }
  return spelling;
}

}  // namespace tes

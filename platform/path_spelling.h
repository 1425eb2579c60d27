// How a path that the file system names in UTF-16 is spelled for the 8-bit
// calls (the conduit manager, the registry texts, the 8-bit file calls): by
// its long name when the PC's code page has every character of it, otherwise
// by its short (8.3) name, which the file system makes of plain letters.
// Where a letter is missing and the volume keeps no short names, there is no
// 8-bit path to the file at all.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tes {

struct PathSpelling {
  // The path to use: the long name or the short one; empty when neither can
  // be spelled.
  std::string path;
  bool shortName = false;  // path is the short name
  // The long name for messages only: each character the code page lacks is
  // '?'. Never a path to open.
  std::string shown;
};

struct PathSpellingCalls {
  // The text in the code page; nullopt when a character would be lost or
  // replaced by a look-alike.
  std::function<std::optional<std::string>(std::u16string_view)> toCodePage;
  // The short form of the path; empty when the file system has none.
  std::function<std::u16string(std::u16string_view)> shortNameOf;
  // The text in the code page with '?' for each character it lacks.
  std::function<std::string(std::u16string_view)> shownText;
};

PathSpelling SpellPath(std::u16string_view longName, const PathSpellingCalls& calls);

}  // namespace tes

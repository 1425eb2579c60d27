// The simulated PC's code page (Windows-1252) for the simulated file names.
//
// Natively the simulated file system keeps its names as the host does, in
// UTF-8, and a path handed to the file seam is used with its bytes as they
// are. Whether the PC's code page could spell a name is decided from the
// characters the UTF-8 text stands for: a name with a character outside
// Windows-1252 ("\xC5\xBC", U+017C) has no 8-bit long form, and the module seam then
// gives the short name the simulated drive keeps for it (SimFiles::SetShortName).
#pragma once
#include <string>
#include <string_view>

#include "platform/path_spelling.h"

namespace tes::sim {

// Whether Windows-1252 has the character.
bool CodePageHas(char16_t unit);

// How the simulated PC spells a path in backslash form: unchanged when it is
// plain ASCII, not UTF-8, or UTF-8 of characters the code page has; else by
// the short name the drive keeps (SimFiles::ShortFormOf), when it keeps one.
PathSpelling SpellSimulatedPath(const std::string& path);

}  // namespace tes::sim

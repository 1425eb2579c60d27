// Paths between the file system's UTF-16 names and the 8-bit texts in the
// PC's code page (CP_ACP) that the deliverables use (platform/path_spelling.h).
#pragma once
#include <string>

#include "platform/path_spelling.h"

namespace tes::win32 {

// The long and short forms of a path the file system knows; the path itself
// when it has no such form (it does not exist, or the volume keeps none).
std::wstring LongPathOf(const std::wstring& path);
std::wstring ShortPathOf(const std::wstring& path);
// An 8-bit path in the code page as UTF-16.
std::wstring WidePath(const std::string& path);
// The long name of path (as the file system names it), spelled for the 8-bit calls.
PathSpelling SpellWidePath(const std::wstring& path);

}  // namespace tes::win32

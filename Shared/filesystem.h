// Path helpers of the registration tools and the log file: directory part,
// file-name part and existence of a path. Paths are 8-bit texts in the PC's
// code page; a double-byte character is always read as a unit, so its trail
// byte is never taken for a separator.
#pragma once
#include <string>

namespace tes {

// Everything up to and including the last backslash, else the last colon,
// else empty. A forward slash is an ordinary character here.
std::string PathDirectory(const std::string& path);

// The file name with its extension, without drive or directory (backslash and
// forward slash both separate). Name and extension are each cut to 255 bytes.
std::string PathFileName(const std::string& path);

// True when the file system reports attributes for the path (an existing
// directory counts). An absent path is a failed check and answers false.
bool FileExists(const char* path);
inline bool FileExists(const std::string& path) { return FileExists(path.c_str()); }

// The lead-byte test the helpers use; nullptr puts the system's back.
using LeadBytePredicate = bool (*)(unsigned char byte);
LeadBytePredicate SetLeadBytePredicate(LeadBytePredicate predicate);
bool IsLeadByte(unsigned char byte);

}  // namespace tes

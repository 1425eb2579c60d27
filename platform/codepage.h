// Code page seam: whether a byte starts a double-byte character in the PC's
// code page (paths are 8-bit texts in that code page; a trail byte may have
// the value of a backslash).
#pragma once
#include <string>
#include <string_view>

namespace tes {

// The system's answer: the Windows code page in the Windows deliverables; the
// simulated platform has a single-byte code page (no lead bytes).
bool SystemIsLeadByte(unsigned char byte);

// UTF-16 code units as 8-bit text in the PC's code page; a character the code
// page lacks becomes '?'. The simulated platform's code page is Windows-1252.
std::string SystemTextFromWide(std::u16string_view units);

}  // namespace tes

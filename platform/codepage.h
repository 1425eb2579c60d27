// Code page seam: whether a byte starts a double-byte character in the PC's
// code page (paths are 8-bit texts in that code page; a trail byte may have
// the value of a backslash).
#pragma once

namespace tes {

// The system's answer: the Windows code page in the Windows deliverables; the
// simulated platform has a single-byte code page (no lead bytes).
bool SystemIsLeadByte(unsigned char byte);

}  // namespace tes

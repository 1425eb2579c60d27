#include "platform/codepage.h"

namespace tes {

// The simulated PC uses a single-byte code page. Tests of double-byte paths
// install their own predicate (Shared/filesystem.h).
bool SystemIsLeadByte(unsigned char) { return false; }

}  // namespace tes

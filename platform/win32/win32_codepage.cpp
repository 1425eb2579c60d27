#include <windows.h>

#include "platform/codepage.h"

namespace tes {

bool SystemIsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

}  // namespace tes

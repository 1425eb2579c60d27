// ty.exe is not a HotSync program: the one HotSync log call the shared data
// model can make (an exchange file in a newer format) goes nowhere here.
#include "platform/palm/hotsync_log.h"

extern "C" std::int32_t TES_CDECL HsLogAdd(const char*, std::int32_t, std::int32_t) { return 0; }

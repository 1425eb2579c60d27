// Our own declaration of the HotSync log call (HSLOG20.dll ordinal 52).
#pragma once
#include <cstdint>

#include "platform/palm/calling.h"

// Entry types the conduit passes.
enum HotSyncLogType : std::int32_t {
  kLogPlain = -1,  // plain progress line
  kLogConduitStart = 19,
  kLogConduitOk = 20,
  kLogConduitFailed = 21,
  kLogError = 22,
  kLogStorage = 17,  // exchange file in a newer format
};

extern "C" {
// Adds one entry; the flag is always 0. The result is not used.
std::int32_t TES_CDECL HsLogAdd(const char* text, std::int32_t type, std::int32_t flag);
}

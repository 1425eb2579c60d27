#pragma once
#include <cstdint>

#include "platform/palm/calling.h"

extern "C" {
// How often InitPdcmn5DLL was called in this process.
std::int32_t TES_CDECL PdcmnSimInitCalls(void);
}

#pragma once
#include <cstdint>

#include "platform/palm/calling.h"
#include "standins/sim_export.h"

extern "C" {
// How often InitPdcmn5DLL was called in this process.
TES_SIM_EXPORT std::int32_t TES_CDECL PdcmnSimInitCalls(void);
}

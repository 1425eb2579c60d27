// Our own declaration of the desktop common library's initialisation (PDCMN21.dll).
#pragma once
#include <cstdint>

#include "platform/palm/calling.h"

extern "C" {
std::int32_t TES_CDECL InitPdcmn5DLL(void);
}

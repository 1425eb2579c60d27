// Desktop common library stand-in: counts its initialisation calls.
#include "platform/palm/desktop_common.h"

#include "standins/pdcmn/desktop_common_sim.h"

namespace {
std::int32_t g_initCalls = 0;
}

extern "C" {
std::int32_t TES_CDECL InitPdcmn5DLL(void) {
  ++g_initCalls;
  return 0;
}
std::int32_t TES_CDECL PdcmnSimInitCalls(void) { return g_initCalls; }
}

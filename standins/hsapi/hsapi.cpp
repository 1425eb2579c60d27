// The HotSync API stand-in (hsapi.dll): the two calls the registration tools
// bind. Both are journaled in the shared HotSync Manager state, so tests see
// whether a run restarted the HotSync Manager or had it re-read its conduits.
//
// With TES_HSM_OMIT_REFRESH_CONDUIT_INFO it lacks HsRefreshConduitInfo (a
// variant for the binding tests).
#include <string>
#include <type_traits>

#include "platform/palm/conduit_manager.h"
#include "standins/condmgr/hsm_call.h"

extern "C" {

TES_HSM_EXPORT std::int32_t TES_STDCALL HsSetAppStatus(std::int32_t status, std::int32_t flags) {
  return tes::sim::RunHotSyncManagerCall(
      {"HsSetAppStatus", std::to_string(status), std::to_string(flags)},
      [](tes::sim::HotSyncManagerState&) { return 0; });
}
static_assert(std::is_same_v<decltype(&HsSetAppStatus), HsSetAppStatusFn>);

#if !defined(TES_HSM_OMIT_REFRESH_CONDUIT_INFO)
TES_HSM_EXPORT std::int32_t TES_STDCALL HsRefreshConduitInfo(void) {
  return tes::sim::RunHotSyncManagerCall({"HsRefreshConduitInfo"},
                                         [](tes::sim::HotSyncManagerState&) { return 0; });
}
static_assert(std::is_same_v<decltype(&HsRefreshConduitInfo), HsRefreshConduitInfoFn>);
#endif

}  // extern "C"

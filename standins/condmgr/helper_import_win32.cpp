// Built into the conduit manager variant "with_helper" only: an import of the
// helper library beside it, and a call that answers through that import.
#include <cstdint>

#include "platform/palm/calling.h"
#include "standins/condmgr/hsm_call.h"

extern "C" __declspec(dllimport) std::int32_t TesCmHelperValue(void);

extern "C" TES_HSM_EXPORT std::int32_t TES_STDCALL TesCmHelperCheck(void) {
  return TesCmHelperValue();
}

// Stand-ins for the platform hooks the data model calls, for the fuzz
// targets: the HotSync log and failed-check reports are dropped, and there
// are no Windows services (the decoders never open files by path).
#include "Shared/ownassert.h"
#include "platform/palm/hotsync_log.h"
#include "platform/services.h"

namespace tes {

void OwnAssert(const char*, const char*, int) {}

Services DefaultServices() { return Services{}; }

}  // namespace tes

extern "C" std::int32_t TES_CDECL HsLogAdd(const char*, std::int32_t, std::int32_t) { return 0; }

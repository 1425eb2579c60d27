// The HotSync log stand-in: records every entry (text and type) so that tests
// and the stand-in HotSync Manager can read the log as the user would see it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/palm/calling.h"
#include "standins/sim_export.h"

extern "C" {
// Control calls of the stand-in (exported by name from the stand-in DLL too).
TES_SIM_EXPORT std::int32_t TES_CDECL HsLogSimCount(void);
// Copies entry `index` (text cut to size - 1 bytes) and its type; 0 on success.
TES_SIM_EXPORT std::int32_t TES_CDECL HsLogSimGet(std::int32_t index, char* text, std::int32_t size,
                                                  std::int32_t* type);
TES_SIM_EXPORT void TES_CDECL HsLogSimClear(void);
}

namespace tes::sim {

struct HotSyncLogEntry {
  std::string text;
  std::int32_t type;
  bool operator==(const HotSyncLogEntry&) const = default;
};

// Every entry since the last clear, oldest first (in-process view).
std::vector<HotSyncLogEntry> HotSyncLogEntries();

}  // namespace tes::sim

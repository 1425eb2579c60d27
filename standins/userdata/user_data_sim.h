// Control of the user data stand-in (UserData.dll): the HotSync data folder
// and each user's folder, as the HotSync Manager would know them.
#pragma once
#include <cstdint>

#include "platform/palm/calling.h"
#include "platform/sim/faults.h"
#include "standins/sim_export.h"

extern "C" {
// The data folder the data-folder query answers (null: the query fails).
TES_SIM_EXPORT void TES_CDECL UdSimSetDataFolder(const char* folder);
// A user's folder name (null: the user is unknown and the query fails).
TES_SIM_EXPORT void TES_CDECL UdSimSetUserFolder(std::uint32_t userId, const char* folder);
// No data folder, no users, no scripted failures, no calls counted.
TES_SIM_EXPORT void TES_CDECL UdSimReset(void);
}

namespace tes::sim {

// Fault kinds "UdGetDataFolder" and "UdGetUserFolder": the query answers the
// injected result and writes nothing (in-process view).
FaultPlan& UserDataFaults();

}  // namespace tes::sim

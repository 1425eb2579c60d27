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
// What a successful data-folder query leaves in *size, whatever it was
// given (negative: the size as it was given, as before).
TES_SIM_EXPORT void TES_CDECL UdSimSetSizeAfterDataFolder(std::int32_t size);
// Nonzero: a folder that does not fit is cut to the room given, with no
// terminator, and the query reports success, as a careless library would.
TES_SIM_EXPORT void TES_CDECL UdSimSetCutToFit(std::int32_t cut);
// The room (*size on entry) the last user-folder query was given; -1 before any.
TES_SIM_EXPORT std::int32_t TES_CDECL UdSimUserFolderRoomGiven(void);
// No data folder, no users, no size changes, no cutting, no scripted
// failures, no calls counted.
TES_SIM_EXPORT void TES_CDECL UdSimReset(void);
}

namespace tes::sim {

// Fault kinds "UdGetDataFolder" and "UdGetUserFolder": the query answers the
// injected result and writes nothing (in-process view).
FaultPlan& UserDataFaults();

}  // namespace tes::sim

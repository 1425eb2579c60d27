// teswatch, the HotSync notifier: on every HotSync event it refreshes the
// user's copy of the handheld outline database backup; on event 2 it also
// tells a running Tessary for Windows which user the event concerns.
#pragma once
#include <cstdint>

#include "platform/palm/calling.h"

#if !defined(_WIN32) && defined(__GNUC__)
#define TES_NOTIFIER_EXPORT __attribute__((visibility("default")))
#else
#define TES_NOTIFIER_EXPORT  // exported through teswatch.def
#endif

extern "C" {
// Ordinal 1: the version of the notifier interface this library speaks.
TES_NOTIFIER_EXPORT std::int32_t TES_CDECL GetNotifierVersion(void);
// Ordinal 2: one HotSync event for one HotSync user. Always answers 1; no
// failure reaches the HotSync Manager.
TES_NOTIFIER_EXPORT std::int32_t TES_CDECL HS_Notify(std::int32_t event, std::uint32_t userId);
}

namespace tes {

// The event on which Tessary for Windows is told about the user.
constexpr std::int32_t kNotifyUserEvent = 2;

// Copies <data folder><user folder>\Backup\Tessary_Outline_DB.PDB over
// <data folder><user folder>\Tessary\Tessary_Outline_DB.PDB. False when a
// folder query fails, when a folder is empty or does not end within the room
// its query was given, or when the copy fails; no folder is created.
bool CopyOutlineBackup(std::uint32_t userId);

}  // namespace tes

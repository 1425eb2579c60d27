// Control of the simulated Sync Manager: the handheld it talks to, fault
// injection per call kind, call counts, and the handheld application that
// answers remote module calls.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/palm/calling.h"
#include "platform/palm/sync_manager.h"
#include "platform/sim/faults.h"
#include "standins/handheld/handheld_app.h"
#include "standins/handheld/sim_handheld.h"
#include "standins/sim_export.h"

namespace tes::sim {

// The process's simulated handheld (databases, handles, memory budget).
TES_SIM_CXX SimHandheld& Handheld();
// The simulated handheld application behind SyncCallRemoteModule.
TES_SIM_CXX SimHandheldApp& HandheldApp();
// Fault plan and call counts of the Sync Manager calls; kinds are the
// function names ("SyncWriteRecord", "SyncReadRecordByIndex",
// "SyncCallRemoteModule"...). Every call is counted, failed ones too.
TES_SIM_CXX FaultPlan& SyncFaults();

// Replaces the handheld application for remote calls; an empty handler
// restores the simulated application. The handler's result is the call's result.
using RemoteCallHandler = std::function<std::int32_t(SyncRemoteCallBlock&)>;
TES_SIM_CXX void SetRemoteCallHandler(RemoteCallHandler handler);

// What SyncReadRecordByIndex reports in the block's record size after a
// read: the record's size (as the Sync Manager documents), nothing at all
// (the field keeps what the caller put there, normally 0), or a size beyond
// the caller's buffer.
enum class ReadSizeReport : std::int32_t { kActual = 0, kLeftUnset = 1, kBeyondBuffer = 2 };
TES_SIM_CXX void SetReadSizeReport(ReadSizeReport report);

// Fresh empty handheld, no faults, counters 0, application defaults.
TES_SIM_CXX void ResetSyncManager();

}  // namespace tes::sim

// Plain C control calls for a stand-in HotSync Manager program (exported by
// name from the stand-in SYNC20.dll in the Windows build). 0 = success unless
// stated otherwise.
extern "C" {
// Replaces the handheld's databases by the *.pdb / *.PDB files of a directory.
// On failure a message is copied into message (size bytes, may be null).
TES_SIM_EXPORT std::int32_t TES_CDECL SyncSimLoadHandheld(const char* directory, char* message,
                                                          std::int32_t size);
// Writes every database to the directory as <name with '_' for ' '>.PDB.
TES_SIM_EXPORT std::int32_t TES_CDECL SyncSimSaveHandheld(const char* directory, char* message,
                                                          std::int32_t size);
// Call counts since the last reset.
TES_SIM_EXPORT std::int32_t TES_CDECL SyncSimRecordReads(void);
TES_SIM_EXPORT std::int32_t TES_CDECL SyncSimRecordWrites(void);
TES_SIM_EXPORT std::int32_t TES_CDECL SyncSimAllCalls(void);
// Calls of one kind (a function name such as "SyncWriteRecord").
TES_SIM_EXPORT std::int32_t TES_CDECL SyncSimCalls(const char* kind);
// The three bytes GetHandheldState answers.
TES_SIM_EXPORT void TES_CDECL SyncSimSetHandheldState(std::uint8_t state0, std::uint8_t state1,
                                                      std::uint8_t state2);
// Extra rounds the handheld application asks for per resumable operation.
TES_SIM_EXPORT void TES_CDECL SyncSimSetContinuationRounds(std::int32_t rounds);
// The record size reads report: 0 actual, 1 left unset, 2 beyond the
// buffer (ReadSizeReport); other values leave the mode as it is.
TES_SIM_EXPORT void TES_CDECL SyncSimSetReadSizeReport(std::int32_t mode);
// Bytes of record data the handheld may still take; -1 = unlimited.
TES_SIM_EXPORT void TES_CDECL SyncSimSetFreeSpace(std::int32_t bytes);
// What GetSyncbaseInfo answers for the syncbase of that name.
TES_SIM_EXPORT void TES_CDECL SyncSimSetSyncbaseInfo(const char* syncbaseName, std::uint32_t value1,
                                                     std::uint32_t value2, std::uint32_t value3,
                                                     std::uint32_t value4, std::uint8_t flag);
// Fails the nth later call of kind with result (from then on if nonzero).
TES_SIM_EXPORT void TES_CDECL SyncSimFailCall(const char* kind, std::int32_t nth,
                                              std::int32_t result, std::int32_t fromThenOn);
// Everything back to a fresh, empty handheld with application defaults.
TES_SIM_EXPORT void TES_CDECL SyncSimReset(void);
}

// What the fuzz targets share: the platform hooks the decoders call, each
// replaced by a recorder or a stand-in a target can steer, so that nothing
// accumulates over millions of runs and every call can be checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/palm/sync_manager.h"

namespace tes::fuzz {

struct LogEntry {
  std::string text;
  std::int32_t type;
};

// Every HotSync log entry since the last Reset().
std::vector<LogEntry>& HotSyncLog();
// The number of failed-check reports since the last Reset().
int FailedChecks();
// Forgets the log, the failed checks and the Sync Manager stand-in's answers.
void Reset();

// The Sync Manager stand-in: every call not steered here fails with 1.
struct SyncManagerStandIn {
  // SyncGetDBRecordCount answers this count (when set) for any handle.
  std::function<std::int32_t(std::uint8_t handle, std::uint16_t* count)> recordCount;
  // SyncReadRecordByIndex hands the block here.
  std::function<std::int32_t(SyncRecordBlock* block)> readRecord;
  // SyncCallRemoteModule hands the call here.
  std::function<std::int32_t(SyncRemoteCallBlock* call)> callRemote;
  // The rest of the Sync Manager, for a target that runs a whole HotSync.
  std::function<std::int32_t(std::uint32_t* registration)> registerConduit;
  std::function<std::int32_t(std::uint32_t registration)> unregisterConduit;
  std::function<std::int32_t(const char* name, std::uint8_t* handle)> openDatabase;
  std::function<std::int32_t(SyncCreateBlock* block)> createDatabase;
  std::function<std::int32_t(std::uint8_t handle)> closeDatabase;
  std::function<std::int32_t(SyncRecordBlock* block)> writeRecord;
  std::function<std::int32_t(std::uint8_t handle)> purgeAllRecords;
};
SyncManagerStandIn& SyncManager();

// Aborts with a message: a property of the decoder under test does not hold.
[[noreturn]] void Fail(const char* what);
inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace tes::fuzz

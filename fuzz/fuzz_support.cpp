// Stand-ins for the platform hooks the decoders and the conduit call, for the
// fuzz targets: the HotSync log and failed-check reports are recorded in
// memory, there are no Windows services unless a target installs its own, and
// the Sync Manager answers only what a target steers.
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "Shared/ownassert.h"
#include "platform/palm/hotsync_log.h"
#include "platform/services.h"

namespace tes {
namespace {

// Outlives a single input, since the fuzzer runs many in one process; only Reset() sets it back to
// 0.
int failedChecks = 0;

}  // namespace

// Counts and returns, so the code behind a failed check keeps running, whereas Fail() ends the
// process.
void OwnAssert(const char*, const char*, int) { ++failedChecks; }

Services DefaultServices() { return Services{}; }

namespace fuzz {

std::vector<LogEntry>& HotSyncLog() {
  // Built on the first call and never replaced, so a reference to it stays valid across Reset(),
  // which only empties it.
  static std::vector<LogEntry> log;
  return log;
}

int FailedChecks() { return failedChecks; }

SyncManagerStandIn& SyncManager() {
  static SyncManagerStandIn standIn;
  return standIn;
}

void Reset() {
  HotSyncLog().clear();
  failedChecks = 0;
  // Handlers may capture a target's locals by reference, as the item record target does with its
  // read counter. Dropping them here keeps a later input from calling one whose locals are gone.
  SyncManager() = SyncManagerStandIn{};
}

void Fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

}  // namespace fuzz
}  // namespace tes

using tes::fuzz::SyncManager;

extern "C" {

std::int32_t TES_CDECL HsLogAdd(const char* text, std::int32_t type, std::int32_t flag) {
  // Must come before the push_back below, which builds a std::string from the pointer; a null one
  // would be undefined behaviour.
  tes::fuzz::Check(text != nullptr, "HotSync log entry without text");
  tes::fuzz::Check(flag == 0, "HotSync log flag is always 0");
  tes::fuzz::HotSyncLog().push_back({text, type});
  return 0;
}

std::int32_t TES_CDECL SyncGetDBRecordCount(std::uint8_t handle, std::uint16_t* count) {
  // Without a handler, *count stays as the caller set it and only the 1 tells of the failure.
  return SyncManager().recordCount ? SyncManager().recordCount(handle, count) : 1;
}
std::int32_t TES_CDECL SyncReadRecordByIndex(SyncRecordBlock* block) {
  // The handler fills the caller's own block; if it leaves recordSize alone, the caller finds its
  // preset there.
  return SyncManager().readRecord ? SyncManager().readRecord(block) : 1;
}
std::int32_t TES_CDECL SyncCallRemoteModule(SyncRemoteCallBlock* call) {
  return SyncManager().callRemote ? SyncManager().callRemote(call) : 1;
}
std::int32_t TES_CDECL SyncRegister(std::uint32_t* registration) {
  return SyncManager().registerConduit ? SyncManager().registerConduit(registration) : 1;
}
std::int32_t TES_CDECL SyncUnregister(std::uint32_t registration) {
  return SyncManager().unregisterConduit ? SyncManager().unregisterConduit(registration) : 1;
}
// The two unnamed arguments are dropped, so no handler can check them.
std::int32_t TES_CDECL SyncOpenDatabase(const char* name, std::int32_t, std::uint8_t* handle,
                                        std::uint8_t) {
  return SyncManager().openDatabase ? SyncManager().openDatabase(name, handle) : 1;
}
std::int32_t TES_CDECL SyncCreateDatabase(SyncCreateBlock* block) {
  return SyncManager().createDatabase ? SyncManager().createDatabase(block) : 1;
}
std::int32_t TES_CDECL SyncCloseDatabase(std::uint8_t handle) {
  return SyncManager().closeDatabase ? SyncManager().closeDatabase(handle) : 1;
}
std::int32_t TES_CDECL SyncWriteRecord(SyncRecordBlock* block) {
  return SyncManager().writeRecord ? SyncManager().writeRecord(block) : 1;
}
std::int32_t TES_CDECL SyncPurgeAllRecords(std::uint8_t handle) {
  // The handler's result goes back unchanged, so a target can also play a failing purge.
  return SyncManager().purgeAllRecords ? SyncManager().purgeAllRecords(handle) : 1;
}

}  // extern "C"

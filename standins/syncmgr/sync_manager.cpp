// The simulated Sync Manager: every call is counted and may be failed by the
// fault plan; the work is done by the simulated handheld and its application.
// No exception leaves these functions: the conduit's host must survive a
// failing stand-in as it would a failing link.
#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <numeric>
#include <string>

#include "standins/handheld/pdb_file.h"
#include "standins/syncmgr/sync_manager_sim.h"

namespace tes::sim {
namespace {

// Everything the entry points below share between calls. ResetSyncManager restores it member by
// member, so a member added here needs its own line there or it carries over from one test to the
// next.
struct World {
  SimHandheld handheld;
  SimHandheldApp app;
  FaultPlan faults;
  RemoteCallHandler handler;
  ReadSizeReport readSize = ReadSizeReport::kActual;
};

// Built at the first call, whichever entry point that is, so code running before main can already
// use it. Later calls get the same object.
World& TheWorld() {
  static World world;
  return world;
}

// Counts the call, applies an injected fault, else runs the operation.
template <typename Operation>
std::int32_t Guarded(const char* kind, Operation operation) noexcept {
  try {
    // The fault check comes first, so an injected failure leaves the handheld and the caller's
    // output arguments untouched. The test is whether a fault is present, not its value: an
    // injected result of 0 reports success although the operation never ran.
    if (auto fault = TheWorld().faults.Check(kind)) return *fault;
    return operation();
  } catch (...) {
    // The function is noexcept, so an exception passing this point would end the process. It
    // becomes an ordinary result code instead, and that covers exceptions thrown by a test's
    // remote call handler too.
    return kSimErrInternal;
  }
}

// Cuts the text to size - 1 bytes and always terminates it: with size 4, "no directory given" (18
// characters) gives n = 3 and leaves "no " in the buffer. Sizes of 0 or less must return before
// the cast, which would turn size - 1 into a huge count.
void CopyMessage(const std::string& text, char* message, std::int32_t size) {
  if (!message || size <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

}  // namespace

// The reference stays good across ResetSyncManager, which assigns to the object in place. Pointers
// to single databases do not survive a reset or a load.
SimHandheld& Handheld() { return TheWorld().handheld; }
SimHandheldApp& HandheldApp() { return TheWorld().app; }
FaultPlan& SyncFaults() { return TheWorld().faults; }
void SetRemoteCallHandler(RemoteCallHandler handler) { TheWorld().handler = std::move(handler); }
void SetReadSizeReport(ReadSizeReport report) { TheWorld().readSize = report; }

void ResetSyncManager() {
  World& world = TheWorld();
  world.handheld = SimHandheld();
  world.app.Reset();
  world.faults.Clear();
  world.handler = nullptr;
  world.readSize = ReadSizeReport::kActual;
}

}  // namespace tes::sim

using tes::sim::Guarded;
using tes::sim::TheWorld;

extern "C" {

std::int32_t TES_CDECL SyncRegister(std::uint32_t* registration) {
  return Guarded("SyncRegister", [&] { return TheWorld().handheld.Register(registration); });
}

std::int32_t TES_CDECL SyncUnregister(std::uint32_t registration) {
  return Guarded("SyncUnregister", [&] { return TheWorld().handheld.Unregister(registration); });
}

std::int32_t TES_CDECL SyncOpenDatabase(const char* name, std::int32_t card, std::uint8_t* handle,
                                        std::uint8_t mode) {
  return Guarded("SyncOpenDatabase",
                 [&] { return TheWorld().handheld.Open(name, card, handle, mode); });
}

std::int32_t TES_CDECL SyncCreateDatabase(SyncCreateBlock* block) {
  return Guarded("SyncCreateDatabase", [&] { return TheWorld().handheld.Create(block); });
}

std::int32_t TES_CDECL SyncCloseDatabase(std::uint8_t handle) {
  return Guarded("SyncCloseDatabase", [&] { return TheWorld().handheld.Close(handle); });
}

std::int32_t TES_CDECL SyncWriteRecord(SyncRecordBlock* block) {
  return Guarded("SyncWriteRecord", [&] { return TheWorld().handheld.Write(block); });
}

std::int32_t TES_CDECL SyncReadRecordByIndex(SyncRecordBlock* block) {
  return Guarded("SyncReadRecordByIndex", [&] {
    using tes::sim::ReadSizeReport;
    // Saved before the read, which overwrites the field. The null test is needed here because this
    // line runs before ReadByIndex gets to see the block.
    const std::uint32_t callersSize = block ? block->recordSize : 0;
    const std::int32_t result = TheWorld().handheld.ReadByIndex(block);
    // Only successful reads are altered; a failed one keeps whatever ReadByIndex left in the
    // block.
    if (result == 0 && TheWorld().readSize == ReadSizeReport::kLeftUnset) {
      block->recordSize = callersSize;
    } else if (result == 0 && TheWorld().readSize == ReadSizeReport::kBeyondBuffer) {
      // The smallest size that cannot fit: a buffer of 100 bytes is reported as holding a record
      // of 101.
      block->recordSize = std::uint32_t{block->bufferSize} + 1;
    }
    return result;
  });
}

std::int32_t TES_CDECL SyncPurgeAllRecords(std::uint8_t handle) {
  return Guarded("SyncPurgeAllRecords", [&] { return TheWorld().handheld.PurgeAll(handle); });
}

std::int32_t TES_CDECL SyncGetDBRecordCount(std::uint8_t handle, std::uint16_t* count) {
  return Guarded("SyncGetDBRecordCount",
                 [&] { return TheWorld().handheld.RecordCount(handle, count); });
}

std::int32_t TES_CDECL SyncCallRemoteModule(SyncRemoteCallBlock* call) {
  return Guarded("SyncCallRemoteModule", [&]() -> std::int32_t {
    // Tested inside the guarded operation, so a null call block is still counted and can still be
    // failed by the plan.
    if (!call) return tes::sim::kSimErrParam;
    tes::sim::World& world = TheWorld();
    if (world.handler) {
      // Copied first: a handler may replace itself while it runs.
      tes::sim::RemoteCallHandler handler = world.handler;
      return handler(*call);
    }
    // The application gets the same handheld the other calls work on, so both sides see one set of
    // databases.
    return world.app.Call(world.handheld, *call);
  });
}

// Does not go through Guarded: loading and saving are neither counted nor failed by the fault
// plan, and so need their own catch blocks.
std::int32_t TES_CDECL SyncSimLoadHandheld(const char* directory, char* message,
                                           std::int32_t size) {
  try {
    if (!directory) {
      tes::sim::CopyMessage("no directory given", message, size);
      return tes::sim::kSimErrParam;
    }
    // Filled separately and handed over only once the whole directory has loaded, so a failed load
    // leaves the current databases and open handles as they were.
    std::map<std::string, tes::sim::SimDatabase, std::less<>> databases;
    std::string error;
    if (!tes::sim::LoadPdbDirectory(directory, databases, error)) {
      tes::sim::CopyMessage(error, message, size);
      // Stands for every failure LoadPdbDirectory reports; the message tells them apart.
      return tes::sim::kSimErrNotFound;
    }
    TheWorld().handheld.ReplaceAll(std::move(databases));
    // Empties the caller's buffer, so text from an earlier failure is not taken for this call's.
    tes::sim::CopyMessage("", message, size);
    return 0;
  } catch (const std::exception& e) {
    tes::sim::CopyMessage(e.what(), message, size);
    return tes::sim::kSimErrInternal;
  } catch (...) {
    return tes::sim::kSimErrInternal;
  }
}

std::int32_t TES_CDECL SyncSimSaveHandheld(const char* directory, char* message,
                                           std::int32_t size) {
  try {
    if (!directory) {
      tes::sim::CopyMessage("no directory given", message, size);
      return tes::sim::kSimErrParam;
    }
    std::string error;
    if (!tes::sim::SavePdbDirectory(TheWorld().handheld.Databases(), directory, error)) {
      tes::sim::CopyMessage(error, message, size);
      return tes::sim::kSimErrInternal;
    }
    tes::sim::CopyMessage("", message, size);
    return 0;
  } catch (const std::exception& e) {
    tes::sim::CopyMessage(e.what(), message, size);
    return tes::sim::kSimErrInternal;
  } catch (...) {
    return tes::sim::kSimErrInternal;
  }
}

std::int32_t TES_CDECL SyncSimRecordReads(void) {
  // The string must match the one SyncReadRecordByIndex gives to Guarded. The count is of
  // attempts, not of records delivered.
  return TheWorld().faults.Calls("SyncReadRecordByIndex");
}

std::int32_t TES_CDECL SyncSimRecordWrites(void) {
  return TheWorld().faults.Calls("SyncWriteRecord");
}

std::int32_t TES_CDECL SyncSimAllCalls(void) {
  const auto& calls = TheWorld().faults.AllCalls();
  // Adds up the counts per kind: 3 reads and 2 writes give 5. The control calls in this block
  // bypass Guarded and so never add to the sum.
  return std::accumulate(calls.begin(), calls.end(), 0,
                         [](int sum, const auto& kind) { return sum + kind.second; });
}

std::int32_t TES_CDECL SyncSimCalls(const char* kind) {
  try {
    return kind ? TheWorld().faults.Calls(kind) : 0;
  } catch (...) {
    return 0;
  }
}

void TES_CDECL SyncSimSetHandheldState(std::uint8_t state0, std::uint8_t state1,
                                       std::uint8_t state2) {
  // Has no visible effect while a remote call handler is installed, since the application is then
  // not asked.
  TheWorld().app.SetState(state0, state1, state2);
}

void TES_CDECL SyncSimSetContinuationRounds(std::int32_t rounds) {
  TheWorld().app.SetContinuationRounds(rounds);
}

void TES_CDECL SyncSimSetReadSizeReport(std::int32_t mode) {
  using tes::sim::ReadSizeReport;
  // The range test relies on the enumerators being consecutive; a mode added after kBeyondBuffer
  // needs the upper bound moved, or it is ignored here.
  if (mode >= static_cast<std::int32_t>(ReadSizeReport::kActual) &&
      mode <= static_cast<std::int32_t>(ReadSizeReport::kBeyondBuffer)) {
    tes::sim::SetReadSizeReport(static_cast<ReadSizeReport>(mode));
  }
}

void TES_CDECL SyncSimSetFreeSpace(std::int32_t bytes) {
  // Any negative number lifts the limit, while 0 is a real budget with no room left.
  TheWorld().handheld.SetFreeSpace(bytes < 0 ? std::nullopt : std::optional<std::size_t>(bytes));
}

void TES_CDECL SyncSimSetSyncbaseInfo(const char* syncbaseName, std::uint32_t value1,
                                      std::uint32_t value2, std::uint32_t value3,
                                      std::uint32_t value4, std::uint8_t flag) {
  try {
    if (syncbaseName) {
      TheWorld().app.SetSyncbaseInfo(syncbaseName, {{value1, value2, value3, value4}, flag});
    }
  } catch (...) {
  }
}

void TES_CDECL SyncSimFailCall(const char* kind, std::int32_t nth, std::int32_t result,
                               std::int32_t fromThenOn) {
  try {
    // nth counts from 1, so 0 and negative values are ignored, as is a null kind. With nth 2 and
    // fromThenOn 0, the next call of that kind succeeds or fails by itself and only the one after
    // it is made to fail.
    if (kind && nth > 0) TheWorld().faults.FailNth(kind, nth, result, fromThenOn != 0);
  } catch (...) {
  }
}

void TES_CDECL SyncSimReset(void) {
  try {
    tes::sim::ResetSyncManager();
  } catch (...) {
  }
}

}  // extern "C"

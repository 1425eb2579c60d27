// The conduit library's exported functions. No exception may leave them: the
// HotSync Manager is not ours, and with a statically linked runtime an
// exception cannot cross the library boundary anyway.
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "TY_Conduit/action_dialog.h"
#include "TY_Conduit/conduit_exports.h"
#include "TY_Conduit/hotsync_messages.h"
#include "TY_Conduit/hotsync_records.h"
#include "TY_Conduit/sync_monitor.h"
#include "platform/byte_coding.h"
#include "platform/palm/hotsync_log.h"
#include "platform/services.h"

namespace tes {
namespace {

constexpr char kLogFileName[] = "TYCND.LOG";
constexpr char kLogProgram[] = "TY Conduit";
constexpr std::size_t kMaxModulePath = 520;  // room the conduit asks for its own path

// Any object of this library: its address names the library's own file.
const char kModuleAnchor = 0;

// The HotSync Manager may load and free the conduit for every HotSync; the
// log object of the last one must not stay behind in its process. Static
// objects are destroyed when the library is unloaded (and at process exit).
struct ReleaseLogAtUnload {
  ReleaseLogAtUnload() = default;
  ReleaseLogAtUnload(const ReleaseLogAtUnload&) = delete;
  ReleaseLogAtUnload& operator=(const ReleaseLogAtUnload&) = delete;
  ~ReleaseLogAtUnload() { ReleaseCurrentLog(); }
} releaseLogAtUnload;

std::string LibraryDirectory() {
  Modules* modules = CurrentServices().modules;
  if (!modules) return {};
  return ModuleDirectory(modules->ModulePathOf(&kModuleAnchor, kMaxModulePath));
}

// strncpy's contract, without strncpy: at most length characters, the rest of
// the length zero-filled, no terminator when the text does not fit.
void CopyName(char* buffer, std::size_t length) {
  const std::size_t nameLength = std::strlen(msg::kConduitName);
  const std::size_t copied = std::min(nameLength, length);
  std::memcpy(buffer, msg::kConduitName, copied);
  std::memset(buffer + copied, 0, length - copied);
}

std::int32_t RunConduit(void* progress, const std::uint8_t* record) {
  std::shared_ptr<CLogFile> log;
  try {
    log = std::make_shared<CLogFile>(LibraryDirectory(), kLogFileName, kMaxLogSize);
  } catch (...) {
    HsLogAdd(msg::kCannotInitLog, kLogError, 0);
    return -1;
  }
  SetCurrentLog(log);
  WriteStartLine(*log, kLogProgram);

  if (!record) {
    // No sync properties: nothing to run on.
    TES_REPORT_FAILED_CHECK();
    WriteFinishLine(*log, kLogProgram);
    return -1;
  }
  const SyncProperties properties = ReadSyncProperties(record);
  if (properties.syncType == kSyncTypeDoNothing) return 0;

  std::int32_t result = -1;
  if (progress) {
    try {
      auto monitor = std::make_unique<CSyncMonitor>(properties);
      result = monitor->Run();
    } catch (const std::exception& e) {
      ReportPrintf("Conduit run stopped: %s\n", e.what());
    } catch (...) {
      TES_REPORT_FAILED_CHECK();
    }
  }
  WriteFinishLine(*log, kLogProgram);
  return result;
}

std::int32_t AnswerConduitInfo(std::int32_t kind, const void* request, void* output,
                               const std::uint32_t* outputSize) {
  if (!output) return kInfoErrNoBuffer;
  if (!outputSize) return kInfoErrNoSize;
  auto* out = static_cast<std::uint8_t*>(output);
  switch (kind) {
    case kInfoConduitName: {
      if (!request) return kInfoErrNoRequest;
      const auto* words = static_cast<const std::uint8_t*>(request);
      const std::uint32_t first = LoadLE32(words);
      const std::uint32_t second = LoadLE32(words + 4);
      if (first != 1 || second != 80) return kInfoErrBadRequest;
      CopyName(reinterpret_cast<char*>(out), *outputSize);
      return 0;
    }
    case kInfoMfcVersion:
    case kInfoDefaultAction: {
      if (*outputSize != 4) return kInfoErrBadSize;
      const std::uint32_t value = kind == kInfoMfcVersion ? kInfoMfcVersionValue : 0;
      StoreLE32(out, value);
      return 0;
    }
    default:
      return kInfoErrUnknownKind;
  }
}

}  // namespace
}  // namespace tes

using namespace tes;

extern "C" {

std::int32_t TES_CDECL OpenConduit(void* progress, void* syncProperties) {
  try {
    return RunConduit(progress, static_cast<const std::uint8_t*>(syncProperties));
  } catch (...) {
    return -1;
  }
}

std::int32_t TES_CDECL GetConduitName(char* name, std::uint16_t length) {
  try {
    if (name) CopyName(name, length);
  } catch (...) {
  }
  return 0;
}

std::int32_t TES_CDECL GetConduitVersion(void) { return kConduitVersion; }

std::int32_t TES_CDECL GetConduitInfo(std::int32_t kind, void* request, void* output,
                                      std::uint32_t* outputSize) {
  try {
    return AnswerConduitInfo(kind, request, output, outputSize);
  } catch (...) {
    return kInfoErrUnknownKind;
  }
}

std::int32_t TES_CDECL ConfigureConduit(void* syncPreferences) {
  try {
    if (!syncPreferences) return -1;
    auto* record = static_cast<std::uint8_t*>(syncPreferences);
    WritePrefsInt(record, kPrefsKindOffset, kPreferenceNone);
    CActionDialogState state(ReadPrefsInt(record, kPrefsSyncTypeOffset));
    RunActionDialog(state);
    if (state.GetOutcome() != CActionDialogState::Outcome::kOk) return -1;
    WritePrefsInt(record, kPrefsSyncTypeOffset, state.SyncTypeToWrite());
    WritePrefsInt(record, kPrefsKindOffset, state.PreferenceKindToWrite());
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"

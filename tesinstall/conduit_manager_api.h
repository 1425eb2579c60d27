// The run-time binding of the registration tools to the HotSync Manager's
// conduit manager (condmgr.dll) and HotSync API (hsapi.dll): one process-wide
// table of the 31 calls, looked up by name after both libraries were loaded
// from the Palm desktop folder ("DesktopPath") or, failing that, from the
// tool's own directory.
#pragma once
#include <optional>
#include <string>

#include "platform/module.h"
#include "platform/palm/conduit_manager.h"
#include "tesinstall/registration_messages.h"

namespace tes {

// Rows of the table, in the order the names are resolved.
enum CmCall : int {
  kCmInstallCreator,
  kCmSetCreatorName,
  kCmGetCreatorName,
  kCmSetCreatorDirectory,
  kCmGetCreatorDirectory,
  kCmSetCreatorRemote,
  kCmGetCreatorRemote,
  kCmSetCreatorFile,
  kCmGetCreatorFile,
  kCmSetCreatorIntegrate,
  kCmGetCreatorIntegrate,
  kCmSetCreatorInfo,
  kCmGetCreatorInfo,
  kCmSetCreatorPriority,
  kCmGetCreatorPriority,
  kCmSetCreatorUser,
  kCmGetCreatorUser,
  kCmSetCreatorTitle,
  kCmGetCreatorTitle,
  kCmSetCreatorModule,
  kCmGetCreatorModule,
  kCmSetCreatorArgument,
  kCmGetCreatorArgument,
  kCmGetConduitByCreator,
  kCmRemoveConduitByCreatorID,
  kNmGetCount,
  kNmGetByIndex,
  kNmRegister,
  kNmUnregister,
  kHsSetAppStatus,
  kHsRefreshConduitInfo,
  kCmCallCount
};
static_assert(kCmCallCount == kConduitManagerCallCount);
static_assert(kHsSetAppStatus == kCondMgrCallCount);

// Where the Palm desktop software names its folder.
inline constexpr const char* kPalmDesktopCoreKey = "Software\\U.S. Robotics\\Pilot Desktop\\Core";
// Its "DesktopPath" value; nullopt when it is not there or not readable.
std::optional<std::string> ReadDesktopPath();

class CConduitManagerApi {
 public:
  // Loads what is not loaded yet, then resolves the names: 0, or 2 (no
  // conduit manager), 3 (no HotSync API), 4 (a name missing).
  [[nodiscard]] RegResult Bind(const std::string& toolDirectory);
  // Frees both libraries and forgets the table.
  void Unbind();

  bool CondMgrLoaded() const { return condMgr_ != 0; }
  bool HsApiLoaded() const { return hsApi_ != 0; }
  bool Resolved() const { return resolved_; }

  // The entry of a row as its function type; null until resolved.
  template <typename Fn>
  Fn Entry(CmCall call) const {
    return reinterpret_cast<Fn>(entries_[call]);
  }

 private:
  Modules::Library Load(const char* fileName, const std::string& toolDirectory);
  [[nodiscard]] RegResult Resolve();

  Modules::Library condMgr_ = 0;
  Modules::Library hsApi_ = 0;
  void* entries_[kCmCallCount] = {};
  bool resolved_ = false;
};

// The one table of the process.
CConduitManagerApi& ConduitManagerApi();

}  // namespace tes

#include "tesinstall/conduit_manager_api.h"

#include <optional>

#include "Shared/ownassert.h"
#include "platform/services.h"

namespace tes {
namespace {

// The library path is composed in a buffer of this many bytes, terminator
// included; "DesktopPath" itself is read into at most 256.
constexpr std::size_t kLibraryPathBuffer = 260;
constexpr std::size_t kDesktopPathBuffer = 256;

}  // namespace

std::optional<std::string> ReadDesktopPath() {
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  if (!key.Open(kPalmDesktopCoreKey)) return std::nullopt;
  return registry.ReadString(key.get(), "DesktopPath", kDesktopPathBuffer);
}

Modules::Library CConduitManagerApi::Load(const char* fileName, const std::string& toolDirectory) {
  Modules& modules = *CurrentServices().modules;
  // The conduit manager lies in the Palm desktop folder beside the libraries
  // it imports itself.
  constexpr auto kSearch = Modules::ImportSearch::kLibraryFolderFirst;
  Modules::Library library = 0;
  if (auto desktopPath = ReadDesktopPath()) {
    const std::string path = *desktopPath + "\\" + fileName;
    // A value that leaves no room for the library name counts as a failed
    // first attempt rather than a cut or overlong path.
    if (path.size() < kLibraryPathBuffer) library = modules.LoadLibraryByPath(path, kSearch);
  }
  if (library == 0) {
    TES_REPORT_FAILED_CHECK();
    library = modules.LoadLibraryByPath(toolDirectory + fileName, kSearch);
  }
  if (library == 0) TES_REPORT_FAILED_CHECK();
  return library;
}

RegResult CConduitManagerApi::Resolve() {
  if (condMgr_ == 0) return kRegNoCondMgr;
  if (hsApi_ == 0) return kRegNoHsApi;
  Modules& modules = *CurrentServices().modules;
  for (int call = 0; call < kCmCallCount; ++call) {
    const Modules::Library library = call < kCondMgrCallCount ? condMgr_ : hsApi_;
    entries_[call] = modules.Symbol(library, kConduitManagerCallNames[call]);
    if (entries_[call] == nullptr) {
      TES_REPORT_FAILED_CHECK();
      for (void*& entry : entries_) entry = nullptr;
      return kRegNotResolved;
    }
  }
  resolved_ = true;
  return kRegOk;
}

RegResult CConduitManagerApi::Bind(const std::string& toolDirectory) {
  if (condMgr_ == 0) {
    condMgr_ = Load("condmgr.dll", toolDirectory);
    if (condMgr_ == 0) return kRegNoCondMgr;
  }
  if (hsApi_ == 0) {
    hsApi_ = Load("hsapi.dll", toolDirectory);
    if (hsApi_ == 0) return kRegNoHsApi;
  }
  return Resolve();
}

void CConduitManagerApi::Unbind() {
  if (condMgr_ == 0) return;
  Modules& modules = *CurrentServices().modules;
  modules.FreeLibrary(condMgr_);
  if (hsApi_ != 0) modules.FreeLibrary(hsApi_);
  condMgr_ = 0;
  hsApi_ = 0;
  for (void*& entry : entries_) entry = nullptr;
  resolved_ = false;
}

CConduitManagerApi& ConduitManagerApi() {
  static CConduitManagerApi api;
  return api;
}

}  // namespace tes

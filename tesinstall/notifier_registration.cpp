// The notifier entry in the HotSync Manager's list: registered from the tool
// folder, recognised by its file name anywhere in a registered path.
#include <cstring>

#include "Shared/filesystem.h"
#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "tesinstall/conduit_calls.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/regserv.h"

namespace tes {
namespace {

constexpr std::size_t kNotifierBuffer = 260;  // one notifier path

CConduitManagerApi& Api() { return ConduitManagerApi(); }

}  // namespace

RegResult FindNotifier(const std::string& fileName, std::string* foundPath, bool* present) {
  foundPath->clear();
  *present = false;
  // Finding and taking out our entry does not need Tessary for Windows: an
  // uninstall without it must not leave the HotSync Manager loading a file
  // that is about to be deleted.
  if (RegResult code = Guard(false)) return code;
  std::int32_t count = 0;
  if (Api().Entry<NmGetCountFn>(kNmGetCount)(&count) != 0) {
    TES_REPORT_FAILED_CHECK();
    return kRegNotifierCountFailed;
  }
  const std::string wanted = Lower(fileName);
  // From the last entry down, so the match with the highest index is found.
  for (std::int32_t index = count - 1; index >= 0 && !*present; --index) {
    char buffer[kNotifierBuffer] = {};
    auto size = static_cast<std::int32_t>(sizeof buffer);
    const std::int32_t result = Api().Entry<NmGetByIndexFn>(kNmGetByIndex)(index, buffer, &size);
    if (result != 0) {
      TES_REPORT_FAILED_CHECK();
      ReportPrintf("Failed NmGetByIndex (#%d) error (#%d)\n", static_cast<int>(index),
                   static_cast<int>(result));
      foundPath->clear();
      return kRegNotifierGetFailed;
    }
    // A path that fills the buffer without its terminator may be cut: it is
    // not ours (registered whole, shorter than the buffer) and is passed by,
    // so that another party's odd entry never blocks our uninstall.
    if (strnlen(buffer, sizeof buffer) == sizeof buffer) {
      TES_REPORT_FAILED_CHECK();
      continue;
    }
    foundPath->assign(buffer, strnlen(buffer, sizeof buffer));
    *present = Lower(*foundPath).find(wanted) != std::string::npos;
  }
  if (!*present) foundPath->clear();
  return kRegOk;
}

RegResult ListNotifiers(std::vector<std::string>* paths) {
  paths->clear();
  if (RegResult code = Guard(false)) return code;
  std::int32_t count = 0;
  if (Api().Entry<NmGetCountFn>(kNmGetCount)(&count) != 0) return kRegNotifierCountFailed;
  for (std::int32_t index = 0; index < count; ++index) {
    char buffer[kNotifierBuffer] = {};
    auto size = static_cast<std::int32_t>(sizeof buffer);
    if (Api().Entry<NmGetByIndexFn>(kNmGetByIndex)(index, buffer, &size) != 0) {
      paths->clear();
      return kRegNotifierGetFailed;
    }
    paths->emplace_back(buffer, strnlen(buffer, sizeof buffer));
  }
  return kRegOk;
}

RegResult IsNotifierRegistered(const std::string& fileName, bool* present) {
  std::string unused;
  return FindNotifier(fileName, &unused, present);
}

RegResult UnregisterNotifierByName(const std::string& fileName) {
  std::string found;
  bool present = false;
  if (RegResult code = FindNotifier(fileName, &found, &present)) {
    TES_REPORT_FAILED_CHECK();
    return code;
  }
  if (present) {
    if (RegResult code = UnregisterNotifier(found)) {
      TES_REPORT_FAILED_CHECK();
      return code;
    }
  }
  return kRegOk;
}

RegResult RegisterNotifier(const std::string& path) {
  if (RegResult code = Guard(true)) return code;
  if (!FileExists(path)) {
    TES_REPORT_FAILED_CHECK();
    return kRegOk;
  }
  const std::int32_t result = Api().Entry<NmPathFn>(kNmRegister)(path.c_str());
  if (result != 0) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("Unable to register notifier %s. Error #%d \n", path.c_str(),
                 static_cast<int>(result));
    return kRegNotifierRegisterFailed;
  }
  return kRegOk;
}

RegResult UnregisterNotifier(const std::string& path) {
  if (RegResult code = Guard(false)) return code;
  const std::int32_t result = Api().Entry<NmPathFn>(kNmUnregister)(path.c_str());
  if (result != 0) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("Unable to uninstalling notifier %s. Error #%d \n", path.c_str(),
                 static_cast<int>(result));
    return kRegNotifierUnregisterFailed;
  }
  return kRegOk;
}

bool InstallNotifier(const std::string& toolDirectory) {
  const std::string path = toolDirectory + kNotifierFileName;
  if (!FileExists(path)) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("File not exists : %s\n", path.c_str());
    return false;
  }
  // Checked before an earlier entry is taken out, so that a refused install
  // leaves the list as it was.
  int code = Guard(true);
  bool present = false;
  if (code == kRegOk) code = IsNotifierRegistered(kNotifierFileName, &present);
  if (code == kRegOk && present) code = UnregisterNotifierByName(kNotifierFileName);
  if (code == kRegOk) code = RegisterNotifier(path);
  if (code != kRegOk) {
    ShowRegistrationError(code, "");
    return false;
  }
  return true;
}

bool UninstallNotifier() {
  bool present = false;
  int code = IsNotifierRegistered(kNotifierFileName, &present);
  if (code == kRegOk && present) code = UnregisterNotifierByName(kNotifierFileName);
  if (code != kRegOk) {
    ShowRegistrationError(code, "");
    return false;
  }
  return true;
}

}  // namespace tes

// The HotSync Manager asked to take notice of a change, and the handheld
// application handed to the shell.
#include "Shared/filesystem.h"
#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "platform/services.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/regserv.h"

namespace tes {
namespace {

CConduitManagerApi& Api() { return ConduitManagerApi(); }

}  // namespace

void RefreshHotSync() {
  if (!Api().Resolved()) {
    TES_REPORT_FAILED_CHECK();
    return;
  }
  const std::int32_t result = Api().Entry<HsRefreshConduitInfoFn>(kHsRefreshConduitInfo)();
  if (result != 0) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("Error refreshing HotSync #%d\n", static_cast<int>(result));
  }
}

void RestartHotSync() {
  if (!Api().Resolved()) {
    TES_REPORT_FAILED_CHECK();
    return;
  }
  const std::int32_t result = Api().Entry<HsSetAppStatusFn>(kHsSetAppStatus)(kHsStatusRestart, 0);
  if (result != 0) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("Error restarting HotSync #%d\n", static_cast<int>(result));
  }
}

void OpenHandheldApplication(const std::string& toolDirectory) {
  // The full path, so the shell cannot pick up a file of that name elsewhere.
  const std::string application = toolDirectory + "tessary.prc";
  if (!FileExists(application)) {
    // The handheld application comes with its own distribution: without it
    // there is nothing to hand on, which is not a fault of this program.
    ReportPrintf(
        "No handheld application (tessary.prc) in this folder to install on the "
        "handheld.\n");
    return;
  }
  RegistryKey palmDesktop(*CurrentServices().registry);
  if (!palmDesktop.Open(kPalmDesktopCoreKey)) {
    TES_REPORT_FAILED_CHECK();
    return;
  }
  CurrentServices().ui->ShellOpen(application, toolDirectory);
}

}  // namespace tes

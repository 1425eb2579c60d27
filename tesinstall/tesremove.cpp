// tesremove: removes the sibling conduits (re-creating the registrations they
// replaced), the product conduit and the notifier entry. Failures are shown
// in error boxes (or, with /QUIET, on standard error) and logged in
// TESREMOVE.LOG; the exit code is 0, or with /QUIET names the first failure.
#include <memory>

#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/install_options.h"
#include "tesinstall/programs.h"
#include "tesinstall/regserv.h"

namespace tes {
namespace {

void Remove(CLogFile& log) {
  std::string shownDirectory;
  const std::string toolDirectory = ToolDirectory(&shownDirectory);
  if (RefuseUnspelledFolder(toolDirectory, shownDirectory)) return;
  log.SetDirectory(toolDirectory);
  log.SetFileName("TESREMOVE.LOG");
  log.SetMaxSize(kMaxLogSize);
  WriteStartLine(log, "tesremove");

  CConduitManagerApi& api = ConduitManagerApi();
  if (int code = api.Bind(toolDirectory)) {
    TES_REPORT_FAILED_CHECK();
    ShowRegistrationError(code, "");
    api.Unbind();
    return;  // nothing removed and no finish line
  }
  int removed = 0;
  if (UninstallSiblingConduit(toolDirectory, kDatebookConduit)) ++removed;
  if (UninstallSiblingConduit(toolDirectory, kAddressBookConduit)) ++removed;
  if (UninstallTypConduit(toolDirectory)) ++removed;
  UninstallNotifier();
  if (removed >= 1) RefreshHotSync();
  api.Unbind();
  WriteFinishLine(log, "tesremove");
}

}  // namespace

int RunTesremove(const std::string& commandLine) {
  bool quiet = false;
  try {
    // Of the options only /QUIET means something here.
    quiet = CInstallOptions(commandLine).quiet;
    BeginRun(quiet);
    auto log = std::make_shared<CLogFile>("", "", kMaxLogSize);
    SetCurrentLog(log);
    Remove(*log);
  } catch (...) {
    // Only a failed allocation can get here.
    return quiet ? kExitInternalError : 0;
  }
  return quiet ? FirstFailureExitCode() : 0;
}

}  // namespace tes

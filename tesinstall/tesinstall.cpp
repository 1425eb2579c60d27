// tesinstall: registers the conduits named on the command line, the notifier
// and has the shell open the handheld application file. Failures are shown
// in error boxes (or, with /QUIET, on standard error) and logged in
// TESINSTALL.LOG; the exit code is 0, or with /QUIET names the first failure.
#include <memory>

#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/install_options.h"
#include "tesinstall/programs.h"
#include "tesinstall/regserv.h"

namespace tes {
namespace {

void Install(CLogFile& log, const CInstallOptions& options) {
  std::string shownDirectory;
  const std::string toolDirectory = ToolDirectory(&shownDirectory);
  if (RefuseUnspelledFolder(toolDirectory, shownDirectory)) return;
  log.SetDirectory(toolDirectory);
  log.SetFileName("TESINSTALL.LOG");
  log.SetMaxSize(kMaxLogSize);
  WriteStartLine(log, "tesinstall");

  CConduitManagerApi& api = ConduitManagerApi();
  if (int code = api.Bind(toolDirectory)) {
    TES_REPORT_FAILED_CHECK();
    ShowRegistrationError(code, "");
    api.Unbind();
    return;  // no registration and no finish line
  }
  // A fixed order, whatever the order of the options.
  if (options.installTypConduit) InstallTypConduit(toolDirectory);
  if (options.installDatebookConduit) InstallSiblingConduit(toolDirectory, kDatebookConduit);
  if (options.installAddressBookConduit) {
    InstallSiblingConduit(toolDirectory, kAddressBookConduit);
  }
  if (options.AnyConduit()) {
    InstallNotifier(toolDirectory);
    RestartHotSync();
  }
  api.Unbind();
  OpenHandheldApplication(toolDirectory);
  WriteFinishLine(log, "tesinstall");
}

}  // namespace

int RunTesinstall(const std::string& commandLine) {
  bool quiet = false;
  try {
    const CInstallOptions options(commandLine);
    quiet = options.quiet;
    BeginRun(quiet);
    // The log exists before the program knows its directory.
    auto log = std::make_shared<CLogFile>("", "", kMaxLogSize);
    SetCurrentLog(log);
    Install(*log, options);
  } catch (...) {
    // Only a failed allocation can get here.
    return quiet ? kExitInternalError : 0;
  }
  return quiet ? FirstFailureExitCode() : 0;
}

}  // namespace tes

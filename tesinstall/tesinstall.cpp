// tesinstall: registers the conduits named on the command line, the notifier
// and has the shell open the handheld application file. Failures are shown
// in error boxes and logged in TESINSTALL.LOG; the exit code is always 0.
#include <memory>

#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/install_options.h"
#include "tesinstall/programs.h"
#include "tesinstall/regserv.h"

namespace tes {
namespace {

void Install(CLogFile& log, const std::string& commandLine) {
  const std::string toolDirectory = ToolDirectory();
  const CInstallOptions options(commandLine);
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
  try {
    // The log exists before the program knows its directory.
    auto log = std::make_shared<CLogFile>("", "", kMaxLogSize);
    SetCurrentLog(log);
    Install(*log, commandLine);
  } catch (...) {
    // Only a failed allocation can get here; the exit code stays 0.
  }
  return 0;
}

}  // namespace tes

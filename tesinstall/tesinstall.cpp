// tesinstall: registers the conduits named on the command line, the notifier
// and has the shell open the handheld application file. Failures are shown
// in error boxes (or, with /QUIET, on standard error) and logged in
// TESINSTALL.LOG; the exit code is 0, or with /QUIET names the first failure.
// With /CHECK_CONDUIT_LIBRARY=<path> it only tells whether that file is a
// conduit library.
#include <memory>
#include <optional>
#include <string>

#include "Shared/logfile.h"
#include "tesinstall/conduit_library_check.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/install_options.h"
#include "tesinstall/program_start.h"
#include "tesinstall/programs.h"
#include "tesinstall/regserv.h"

namespace tes {
namespace {

void Install(CLogFile& log, const CInstallOptions& options) {
  const std::optional<std::string> started =
      StartRegistrationRun(log, "tesinstall", "TESINSTALL.LOG", __FILE__, __LINE__);
  if (!started) return;  // no registration and no finish line
  const std::string& toolDirectory = *started;
  // What a run that stopped left is finished or undone first.
  if (!options.installDatebookConduit) RecoverSiblingConduit(toolDirectory, kDatebookConduit);
  if (!options.installAddressBookConduit) RecoverSiblingConduit(toolDirectory, kAddressBookConduit);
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
  ConduitManagerApi().Unbind();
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
    if (!options.checkConduitLibrary.empty()) {
      // The setup's question before it offers a conduit: nothing else runs.
      return QuietExitCodeOf(CheckConduitLibraryRun(options.checkConduitLibrary));
    }
    Install(*log, options);
  } catch (...) {
    // Only a failed allocation can get here.
    return quiet ? kExitInternalError : 0;
  }
  return quiet ? FirstFailureExitCode() : 0;
}

}  // namespace tes

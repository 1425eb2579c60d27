// tesremove: removes the sibling conduits (re-creating the registrations they
// replaced), the product conduit and the notifier entry. Failures are shown
// in error boxes (or, with /QUIET, on standard error) and logged in
// TESREMOVE.LOG; the exit code is 0, or with /QUIET names the first failure.
#include <memory>
#include <optional>
#include <string>

#include "Shared/logfile.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/install_options.h"
#include "tesinstall/program_start.h"
#include "tesinstall/programs.h"
#include "tesinstall/regserv.h"

namespace tes {
namespace {

void Remove(CLogFile& log) {
  const std::optional<std::string> started =
      StartRegistrationRun(log, "tesremove", "TESREMOVE.LOG", __FILE__, __LINE__);
  if (!started) return;  // nothing removed and no finish line
  const std::string& toolDirectory = *started;
  int removed = 0;
  if (UninstallSiblingConduit(toolDirectory, kDatebookConduit)) ++removed;
  if (UninstallSiblingConduit(toolDirectory, kAddressBookConduit)) ++removed;
  if (UninstallTypConduit(toolDirectory)) ++removed;
  UninstallNotifier();
  if (removed >= 1) RefreshHotSync();
  ConduitManagerApi().Unbind();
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

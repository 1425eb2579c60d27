/*
 * Turns the result code of a registration operation into text for the user and, in a quiet run,
 * into the exit code of the process. BeginRun sets the state the functions share;
 * ShowRegistrationError reads its quiet flag to choose between a box and the log with standard
 * error, and in a quiet run keeps an exit code there. FirstFailureExitCode reads that code back,
 * so it is asked after the operations have told their failures. A code the table does not know
 * still gets a text, and an exit code through QuietExitCodeOf.
 */
#include "tesinstall/registration_messages.h"

#include <cstdio>

#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "platform/services.h"

namespace tes {
namespace {

constexpr const char* kErrorCaption = "Error";

// Codes 2 to 34 are one unbroken range and 40 stands apart, so a new code outside them needs a
// change here as well as in the two switches. Code 1 lies below the range and counts as unknown.
bool KnownCode(int code) {
  return (code >= kRegNoCondMgr && code <= kRegEarlierNotPutBack) || code == kRegNotConduitLibrary;
}

// Exit codes that tell something without a failure.
bool Informational(int exitCode) {
  // Compares exit codes, not result codes: result codes 30 and 32 both arrive here as exit code
  // 11.
  return exitCode == kExitTakenOver || exitCode == kExitInstalledElsewhere ||
         exitCode == kExitOwedLost || exitCode == kExitEarlierNotPutBack;
}

struct RunState {
  bool quiet = false;
  // kExitDone doubles as "nothing told yet". No told failure can store it, because only kRegOk
  // maps to it and ShowRegistrationError returns early for that code.
  int firstFailure = kExitDone;
};
RunState& Run() {
  // Built on the first call and kept until the process ends, which is why a second run in one
  // process needs BeginRun to start afresh.
  static RunState state;
  return state;
}

}  // namespace

std::optional<std::string> RegistrationErrorText(int code, const std::string& name,
                                                 const std::string& detail) {
  // The switch works on a plain int, so values without an enumerator can arrive and end in the
  // default text. Only codes 31, 33, 34 and 40 use the detail.
  switch (code) {
    case kRegOk:
      return std::nullopt;
    case kRegNoCondMgr:
      return "Could not load CondMgr.dll.";
    case kRegNoHsApi:
      return "Could not load hsapi.dll.";
    case kRegNotResolved:
      return "Could not load CondMgr.dll functions.";
    case kRegNoDesktop:
      return "Tessary for Windows is not installed.";
    case kRegFileNotFound:
      return name + " file not found.";
    case kRegNotOwnConduit:
      return name + " not installed.";
    case kRegRemoveFailed:
      return "Could not uninstall " + name + ".";
    case kRegSetMarkFailed:
      return "Could not register " + name + ".";
    case kRegDeleteMarkFailed:
      return "Could not unregister " + name + ".";
    case kRegInstallCreatorFailed:
      return "Unable to install creator for " + name + ".";
    case kRegSetNameFailed:
      return "Unable to set name for " + name + ".";
    case kRegSetDirectoryFailed:
      return "Unable to set directory for " + name + ".";
    case kRegSetRemoteFailed:
      return "Unable to set remote name for " + name + ".";
    case kRegSetFileFailed:
      return "Unable to set file for " + name + ".";
    case kRegSetIntegrateFailed:
      return "Unable to set integration for " + name + ".";
    case kRegSetInfoFailed:
      return "Unable to set info for " + name + ".";
    case kRegSetPriorityFailed:
      return "Unable to set priority for " + name + ".";
    case kRegSetUserFailed:
      return "Unable to set user for " + name + ".";
    case kRegSetTitleFailed:
      return "Unable to set title for " + name + ".";
    case kRegSetModuleFailed:
      return "Unable to set module for " + name + ".";
    case kRegSetArgumentFailed:
      return "Unable to set argument for " + name + ".";
    case kRegNotifierCountFailed:
      return "Unable to get notifiers count.";
    case kRegNotifierGetFailed:
      return "Unable to get notifier.";
    case kRegNotifierUnregisterFailed:
      return "Could not uninstall notifier" + name + ".";
    case kRegNotifierRegisterFailed:
      return "Could not install notifier" + name + ".";
    case kRegBackupSaveFailed:
      return "Could not back up " + name + ".";
    case kRegRestoreFailed:
      return "Could not restore " + name + ".";
    case kRegFolderNotSpelled:
      return "The folder " + name +
             " cannot be used with the HotSync Manager: a letter of its name (shown as ?) is not "
             "in this PC's code page for programs without Unicode, and the drive keeps no short "
             "name for the folder. Nothing was changed. Choose a folder whose name uses only "
             "letters of that code page.";
    case kRegTakenOver:
      return "Another program has registered its own " + name +
             " in place of Tessary's; it was left in force.";
    case kRegInstalledElsewhere:
      return name + " is installed from " + detail + "; run tesremove from that folder.";
    case kRegTakenOut:
      return "Another program has taken out Tessary's " + name +
             "; the conduit it had replaced is not put back.";
    case kRegOwedLost:
      return "What Tessary kept of the " + name +
             " it had replaced is damaged, so that conduit cannot be given back (" + detail + ").";
    case kRegEarlierNotPutBack:
      return "An earlier version of Tessary kept a " + name +
             " that another program may have replaced since; it was not put back. It is kept in " +
             detail + ".";
    case kRegNotConduitLibrary:
      return name + " not registered: " + detail + " is not a HotSync conduit library.";
    default:
      return name + " operation error.";
  }
}

void ShowRegistrationError(int code, const std::string& name, const std::string& detail) {
  if (code == kRegOk) {
    TES_REPORT_FAILED_CHECK();
    return;
  }
  // The optional holds a value here: only kRegOk yields nullopt, and that code has returned above.
  const std::string text = *RegistrationErrorText(code, name, detail);
  if (Run().quiet) {
    // Nobody would see a box: the text goes where a setup program can read it.
    ReportPrintf("%s\n", text.c_str());
    // The text goes in as an argument and not as the format, so a percent sign in a folder name is
    // printed as it is.
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    const int exitCode = QuietExitCodeOf(code);
    // The first real failure wins, and an informational code holds the place only until one comes.
    // Told 11, then 7, then 4, the run keeps 7; told 7, then 11, it keeps 7 too; told 11, then 12,
    // it keeps 11.
    if (Run().firstFailure == kExitDone ||
        (Informational(Run().firstFailure) && !Informational(exitCode))) {
      Run().firstFailure = exitCode;
    }
  } else {
    CurrentServices().ui->ShowStopMessage(kErrorCaption, text);
  }
  if (!KnownCode(code)) TES_REPORT_FAILED_CHECK();
}

int QuietExitCodeOf(int code) {
  switch (code) {
    case kRegOk:
      return kExitDone;
    case kRegNoCondMgr:
    case kRegNoHsApi:
    case kRegNotResolved:
      return kExitNotBound;
    case kRegNoDesktop:
      return kExitNoDesktop;
    case kRegFileNotFound:
      return kExitFileMissing;
    case kRegRestoreFailed:
      return kExitRestorePending;
    case kRegFolderNotSpelled:
      return kExitFolderUnusable;
    case kRegBackupSaveFailed:
      return kExitBackupNotSaved;
    case kRegTakenOver:
    case kRegTakenOut:
      return kExitTakenOver;
    case kRegInstalledElsewhere:
      return kExitInstalledElsewhere;
    case kRegOwedLost:
      return kExitOwedLost;
    case kRegEarlierNotPutBack:
      return kExitEarlierNotPutBack;
    case kRegNotConduitLibrary:
      return kExitNotConduitLibrary;
    case kRegSetMarkFailed:
    case kRegDeleteMarkFailed:
      return kExitMarkRefused;
    case kRegNotifierCountFailed:
    case kRegNotifierGetFailed:
    case kRegNotifierUnregisterFailed:
    case kRegNotifierRegisterFailed:
      return kExitNotifierRefused;
    default:
      // Codes 8 and 11 to 22 share exit code 7. The range test relies on the enumerators between
      // them staying conduit settings; what is left over, unknown codes included, becomes 1.
      if (code == kRegRemoveFailed ||
          (code >= kRegInstallCreatorFailed && code <= kRegSetArgumentFailed)) {
        return kExitConduitRefused;
      }
      return kExitInternalError;
  }
}

void BeginRun(bool quiet) { Run() = RunState{quiet, kExitDone}; }
bool QuietRun() { return Run().quiet; }
// Stays 0 in a run that shows boxes, since only the quiet branch of ShowRegistrationError writes
// it.
int FirstFailureExitCode() { return Run().firstFailure; }

}  // namespace tes

// What the registration programs tell their user: the result codes of every
// registration operation, their message texts, and how a failure is told -
// an error box, or, in quiet mode, a line in the log and on standard error
// together with the exit code of the run's first failure.
#pragma once
#include <optional>
#include <string>

namespace tes {

enum RegResult : int {
  kRegOk = 0,
  kRegBackupFailed = 1,  // backup file unreadable or unwritable
  kRegNoCondMgr = 2,
  kRegNoHsApi = 3,
  kRegNotResolved = 4,
  kRegNoDesktop = 5,
  kRegFileNotFound = 6,
  kRegNotOwnConduit = 7,
  kRegRemoveFailed = 8,
  kRegSetMarkFailed = 9,
  kRegDeleteMarkFailed = 10,
  kRegInstallCreatorFailed = 11,
  kRegSetNameFailed = 12,
  kRegSetDirectoryFailed = 13,
  kRegSetRemoteFailed = 14,
  kRegSetFileFailed = 15,
  kRegSetIntegrateFailed = 16,
  kRegSetInfoFailed = 17,
  kRegSetPriorityFailed = 18,
  kRegSetUserFailed = 19,
  kRegSetTitleFailed = 20,
  kRegSetModuleFailed = 21,
  kRegSetArgumentFailed = 22,
  kRegNotifierCountFailed = 23,
  kRegNotifierGetFailed = 24,
  kRegNotifierUnregisterFailed = 25,
  kRegNotifierRegisterFailed = 26,
  // Shown by the sibling operations when the registration a sibling conduit
  // replaces could not be saved, or could not be re-created from its backup.
  kRegBackupSaveFailed = 27,
  kRegRestoreFailed = 28,
  // The program's folder has a letter the code page lacks and no short name:
  // no path to it can be registered (the name argument is the folder).
  kRegFolderNotSpelled = 29,
  // Not failures of the run, told all the same: another program registered
  // its own conduit in place of our sibling (it is left in force, and what
  // our sibling had replaced is not put back); a tesremove from a folder
  // other than the one our sibling is installed from, which still exists.
  kRegTakenOver = 30,
  kRegInstalledElsewhere = 31,
  // Our sibling was taken out by someone else; what it replaced is not put back.
  kRegTakenOut = 32,
  // Both copies of what a sibling replaced are damaged: nothing can be given
  // back. The name is the conduit, the detail what the damaged bytes still
  // show and the file that keeps them.
  kRegOwedLost = 33,
  // An earlier version's backup that cannot tell whether a give-back is
  // still owed or another program took over since: decided for the other
  // program; the detail is the file that keeps the backup.
  kRegEarlierNotPutBack = 34,
  // The library is there but is not a HotSync conduit library (a text
  // file, a program, a library for another processor or without a
  // conduit's functions): it is not registered (the detail is its path).
  kRegNotConduitLibrary = 40,
};

// The message of a nonzero code for a conduit's display name ("TYP conduit",
// "Datebook conduit"... or empty); nullopt for 0.
// `detail` is the folder of code 30 (31), the library's path of code 40.
std::optional<std::string> RegistrationErrorText(int code, const std::string& name,
                                                 const std::string& detail = "");
// Tells one failure: a box captioned "Error" with the stop icon, or in quiet
// mode the log line and standard error. Code 0 tells nothing and, like a code
// the table does not know, is reported as a failed check.
void ShowRegistrationError(int code, const std::string& name, const std::string& detail = "");

// The exit codes of a quiet run (a normal run always ends with 0).
enum QuietExitCode : int {
  kExitDone = 0,
  kExitInternalError = 1,    // the run itself failed (out of memory, unknown code)
  kExitNotBound = 2,         // conduit manager or HotSync API not loaded or incomplete
  kExitNoDesktop = 3,        // Tessary for Windows is not installed
  kExitFileMissing = 4,      // a conduit library asked for is not in the tool folder
  kExitRestorePending = 5,   // a replaced registration is not back; its backup stays
  kExitBackupNotSaved = 6,   // the registration to replace could not be saved
  kExitConduitRefused = 7,   // registering or removing a conduit was refused
  kExitMarkRefused = 8,      // a mark or its records could not be read, written or deleted
  kExitNotifierRefused = 9,  // the notifier list could not be read or changed
  kExitFolderUnusable = 10,  // the program's folder has no name the code page can spell
  // Done; the user is told something all the same. A failure told later in
  // the run takes the place of these.
  kExitTakenOver = 11,  // another program's conduit took the place of ours (or took ours out)
  kExitInstalledElsewhere = 12,  // our sibling is installed from another folder, which still exists
  kExitOwedLost = 13,            // what a sibling replaced was damaged in both copies; kept aside
  kExitEarlierNotPutBack = 14,   // an earlier version's backup was not put back; kept aside
  // A conduit library asked for is not a HotSync conduit library; it was not
  // registered (also what the check /CHECK_CONDUIT_LIBRARY= ends with).
  kExitNotConduitLibrary = 16,
};
// Every exit code of a quiet run with what it tells the setup program or
// the administrator (docs/troubleshooting.md explains each in its table).
struct QuietExitCodeMeaning {
  int code;
  const char* meaning;
};
inline constexpr QuietExitCodeMeaning kQuietExitCodes[] = {
    {kExitDone, "everything done"},
    {kExitInternalError, "the program itself failed"},
    {kExitNotBound,
     "the conduit manager or the HotSync API could not be loaded, or lacks a function; nothing "
     "was changed"},
    {kExitNoDesktop, "Tessary for Windows is not installed"},
    {kExitFileMissing, "a conduit library asked for is not in the program's folder"},
    {kExitRestorePending,
     "a replaced Datebook or Address Book registration could not be put back; it stays kept in "
     "this Windows user's registry, and running tesremove again finishes it"},
    {kExitBackupNotSaved,
     "the registration a sibling conduit would replace could not be saved; it was left in force"},
    {kExitConduitRefused, "the conduit manager refused to register or to remove a conduit"},
    {kExitMarkRefused,
     "an installation mark, or what is kept beside it, could not be read, written or deleted"},
    {kExitNotifierRefused, "the HotSync Manager's notifier list could not be read or changed"},
    {kExitFolderUnusable,
     "the program's folder has a letter the code page lacks and no short name; nothing was "
     "changed"},
    {kExitTakenOver,
     "done: another program had registered its own Datebook or Address Book conduit in place of "
     "Tessary's (it was left in force), or had taken Tessary's out; the conduit Tessary's had "
     "replaced is not put back"},
    {kExitInstalledElsewhere,
     "nothing changed: the Datebook or Address Book conduit is installed from another folder, "
     "which still exists; run tesremove from that folder"},
    {kExitOwedLost,
     "done: both copies of what Tessary's Datebook or Address Book conduit had replaced were "
     "damaged, so that conduit could not be given back; the damaged bytes are kept in the file "
     "named on standard error, which the uninstaller leaves"},
    {kExitEarlierNotPutBack,
     "done: a backup left by an earlier version of Tessary's tools could not show whether its "
     "conduit was still to be given back or another program had replaced it since; it was not "
     "put back and is kept in the file named on standard error, which the uninstaller leaves"},
    {kExitNotConduitLibrary,
     "a conduit library asked for is not a HotSync conduit library (not a 32-bit Windows library "
     "with a conduit's functions); it was not registered"},
};

// The exit code that names the failure of a result code.
int QuietExitCodeOf(int code);

// The way the current run tells failures; set at the start of every run,
// which also forgets the failures of an earlier run in this process.
void BeginRun(bool quiet);
bool QuietRun();
// The exit code of the run's first failure told so far (0: none).
int FirstFailureExitCode();

}  // namespace tes

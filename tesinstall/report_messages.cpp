/*
 * Supplies the English wording for a conduit report: the paragraph for the problem found, the
 * guide heading that goes with it, and the message boxes for a report that could not be written or
 * opened. The functions keep no state and can be called in any order; the caller has already
 * chosen the problem or box. The wording lives in switches here, while the headings come from the
 * kReportFindings table in the header, so a new problem has to be added in both places.
 */
#include "tesinstall/report_messages.h"

namespace tes {

// Both strings are pasted in as they come, so `name` carries no article and neither ends in a full
// stop: "Datebook conduit" gives "The Datebook conduit that Tessary's had replaced...". Problems
// about the outline conduit ignore `name`, and those without a folder or library ignore `detail`.
std::string ReportProblemText(ReportProblem problem, const std::string& name,
                              const std::string& detail) {
  // There is no default, so compilers that check enum switches can point out an enumerator without
  // a text.
  switch (problem) {
    case ReportProblem::kNotBound:
      return "The HotSync Manager's conduit manager (condmgr.dll) or HotSync API (hsapi.dll) "
             "could not be loaded, or lacks a function, so no conduit can be registered. "
             "Install the Palm Desktop software again for this Windows user, then run the setup "
             "program of the Tessary conduit again.";
    case ReportProblem::kNoDesktop:
      return "Tessary for Windows is not installed for this Windows user (its settings are "
             "missing), so every HotSync skips the outline. Install Tessary for Windows, start "
             "it once, then HotSync again.";
    case ReportProblem::kProductNotRegistered:
      return "The Tessary conduit is not registered with the HotSync Manager, so every HotSync "
             "skips the outline. Run the setup program of the Tessary conduit again.";
    case ReportProblem::kProductOtherProgram:
      return "Another program's conduit is registered for the Tessary outline in place of "
             "Tessary's. Run the setup program of the Tessary conduit again to register "
             "Tessary's.";
    // The other folder still exists, so the user must choose between two working installations;
    // with the folder gone, running setup again is enough.
    case ReportProblem::kProductElsewhere:
      return "The Tessary conduit is registered from another folder, " + detail +
             ", so HotSyncs use that installation, not this one. Uninstall one of the two, then "
             "run the setup program again for the one you keep.";
    case ReportProblem::kProductFolderGone:
      return "The Tessary conduit is registered from a folder that is gone, " + detail +
             ", so every HotSync skips the outline. Run the setup program of the Tessary conduit "
             "again.";
    case ReportProblem::kLibraryMissing:
      return "The library registered for the " + name + ", " + detail +
             ", is missing, so HotSyncs skip it. Put the library back (reinstall the program it "
             "came with), or run the setup program again.";
    // Here `detail` says what the file is instead of a conduit, not where it lies, hence its place
    // after the colon.
    case ReportProblem::kLibraryNotConduit:
      return "The library registered for the " + name +
             " is not a conduit the HotSync Manager "
             "can load: " +
             detail +
             ". Reinstall the program it came with, or run the setup "
             "program again.";
    case ReportProblem::kGiveBackOwed:
      return "The " + name +
             " that Tessary's had replaced is not back in force yet. Run "
             "tesremove.exe again (or uninstall again) when no HotSync runs; it finishes the "
             "give-back.";
    case ReportProblem::kSiblingElsewhere:
      return "The " + name + " is installed from another folder, " + detail +
             "; uninstalling from this folder leaves it alone. Uninstall it there (its "
             "uninstall.exe or tesremove.exe) to get back the conduit it replaced.";
    // Unlike kSiblingElsewhere, no uninstaller is left in the registered folder, so tesremove.exe
    // may be run from any other one.
    case ReportProblem::kSiblingFolderGone:
      return "The " + name + " is registered from a folder that is gone, " + detail +
             ", so HotSyncs skip it. Run tesremove.exe from any folder of the Tessary conduit to "
             "get back the conduit it replaced, or run the setup program again.";
    case ReportProblem::kSiblingTakenOver:
      return "Another program has registered its own " + name +
             " in place of Tessary's. The "
             "next run of tesinstall or tesremove leaves it in force and says so once.";
    case ReportProblem::kRecordUnreadable:
      return "What Tessary's " + name +
             " replaced cannot be read: the registry refuses it, or "
             "both its copies are damaged. Keep this report and TESREMOVE.LOG, and ask the maker "
             "of Tessary for help before you uninstall.";
    case ReportProblem::kNotifierMissing:
      return "The notifier (teswatch.dll) of this folder is not registered, so Tessary for "
             "Windows is not told which handheld user a HotSync is for. Run the setup program of "
             "the Tessary conduit again.";
    // "Above" holds only while the report prints TYCND.LOG before this text.
    case ReportProblem::kNone:
      return "No problem found in the registrations. If a HotSync still skips the outline, look "
             "at the HotSync log and at TYCND.LOG above.";
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return {};
}

// Returns a string literal, which the caller must not free. Several problems share a heading:
// kLibraryMissing and kLibraryNotConduit both give "Report: a conduit library".
const char* ReportGuideSection(ReportProblem problem) {
  for (const ReportFinding& finding : kReportFindings) {
    if (finding.problem == problem) return finding.guideSection;
  }
  // A problem without a row in the table gets the same heading as kNone.
  return "Report: no problem found";
}

// `path` is followed directly by punctuation, and kNoTemporaryFolder ignores it, so it may be
// empty there.
std::string ReportBoxText(ReportBox box, const std::string& path) {
  switch (box) {
    case ReportBox::kNotWritten:
      return "The conduit report could not be written to " + path +
             ". Free some disk space, or start tesreport.exe /QUIET from a command prompt to "
             "see the report there.";
    case ReportBox::kNotOpened:
      return "The conduit report was written to " + path +
             ", but Windows could not open it. Open that file with Notepad.";
    case ReportBox::kNoTemporaryFolder:
      return "The conduit report could not be written: Windows names no folder for temporary "
             "files. Start tesreport.exe /QUIET from a command prompt to see the report there.";
  }
  return {};
}

}  // namespace tes

// What tesreport tells its user: the problems its report can end with, each
// with the section of the troubleshooting guide that explains it, the boxes
// it shows when the report itself cannot be written or opened, and its exit
// codes. docs/troubleshooting.md explains each (the guide test reads them
// from here).
#pragma once
#include <optional>
#include <string>

namespace tes {

// The likeliest problem a report finds, first the one that stops the most.
enum class ReportProblem : int {
  kNotBound,              // conduit manager or HotSync API not loaded, or incomplete
  kNoDesktop,             // Tessary for Windows' settings missing
  kProductNotRegistered,  // no outline conduit
  kProductOtherProgram,   // another program's conduit under Tsry
  kProductElsewhere,      // ours from another folder that exists
  kProductFolderGone,     // ours from a folder that is gone
  kLibraryMissing,        // the registered library file is not there (name: the conduit)
  kLibraryNotConduit,     // it is there, but no 32-bit conduit library (detail: what it is)
  kGiveBackOwed,          // a give-back of ours unfinished (name: the conduit)
  kSiblingElsewhere,      // our sibling from another folder that exists
  kSiblingFolderGone,     // our sibling from a folder that is gone
  kSiblingTakenOver,      // another program wrote over our sibling, not yet told
  kRecordUnreadable,      // what we replaced cannot be read (name: the conduit)
  kNotifierMissing,       // our notifier entry missing for this folder
  kNone,                  // nothing found
};

struct ReportFinding {
  ReportProblem problem;
  // The heading in docs/troubleshooting.md that explains it.
  const char* guideSection;
};
inline constexpr ReportFinding kReportFindings[] = {
    {ReportProblem::kNotBound, "Report: the HotSync Manager or Tessary for Windows"},
    {ReportProblem::kNoDesktop, "Report: the HotSync Manager or Tessary for Windows"},
    {ReportProblem::kProductNotRegistered, "Report: the Tessary conduit"},
    {ReportProblem::kProductOtherProgram, "Report: the Tessary conduit"},
    {ReportProblem::kProductElsewhere, "Report: the Tessary conduit"},
    {ReportProblem::kProductFolderGone, "Report: the Tessary conduit"},
    {ReportProblem::kLibraryMissing, "Report: a conduit library"},
    {ReportProblem::kLibraryNotConduit, "Report: a conduit library"},
    {ReportProblem::kGiveBackOwed, "Report: the Datebook and Address Book conduits"},
    {ReportProblem::kSiblingElsewhere, "Report: the Datebook and Address Book conduits"},
    {ReportProblem::kSiblingFolderGone, "Report: the Datebook and Address Book conduits"},
    {ReportProblem::kSiblingTakenOver, "Report: the Datebook and Address Book conduits"},
    {ReportProblem::kRecordUnreadable, "Report: the Datebook and Address Book conduits"},
    {ReportProblem::kNotifierMissing, "Report: the notifier"},
    {ReportProblem::kNone, "Report: no problem found"},
};

// The words of a problem: `name` is the conduit ("Datebook conduit"...),
// `detail` a folder, a library path or what the library is instead.
std::string ReportProblemText(ReportProblem problem, const std::string& name,
                              const std::string& detail);
const char* ReportGuideSection(ReportProblem problem);

// The boxes of tesreport itself (without /QUIET); `detail` is the report's
// path and, for kReportNotWritten, why.
enum class ReportBox { kNotWritten, kNotOpened, kNoTemporaryFolder };
std::string ReportBoxText(ReportBox box, const std::string& path);

// The exit codes of tesreport (with or without /QUIET).
enum ReportExitCode : int {
  kReportDone = 0,           // written, and opened or written to standard output
  kReportInternalError = 1,  // the program itself failed
  kReportNotWritten = 2,     // the report could not be written
  kReportNotOpened = 3,      // written to the temporary folder, but the shell did not open it
};
struct ReportExitCodeMeaning {
  int code;
  const char* meaning;
};
inline constexpr ReportExitCodeMeaning kReportExitCodes[] = {
    {kReportDone, "the report was written (and opened, or written to standard output)"},
    {kReportInternalError, "the program itself failed"},
    {kReportNotWritten, "the report could not be written"},
    {kReportNotOpened, "the report was written to the temporary folder but could not be opened"},
};

}  // namespace tes

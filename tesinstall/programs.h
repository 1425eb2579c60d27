// The runs of the two registration programs, each from its start line to its
// finish line; the program entries (tesinstall_main.cpp, tesremove_main.cpp)
// only hand them the command line. Each answers the exit code - 0, or with
// /QUIET the code of the first failure - and lets nothing escape.
#pragma once
#include <string>

namespace tes {
int RunTesinstall(const std::string& commandLine);
// tesremove registers nothing; of its command line only /QUIET counts.
int RunTesremove(const std::string& commandLine = "");
// tesreport reads and reports; of its command line only /QUIET counts. Its
// exit codes are its own (report_messages.h).
int RunTesreport(const std::string& commandLine = "");

// Where the program's folder has no name the code page can spell (a letter
// it lacks, and no short name), tells so - naming the folder as best the
// code page can - and answers true: the program must not register, compare
// or write anything. No log is written then (there is no path to the folder
// it belongs in).
bool RefuseUnspelledFolder(const std::string& toolDirectory, const std::string& shownDirectory);
}  // namespace tes

// The runs of the two registration programs, each from its start line to its
// finish line; the program entries (tesinstall_main.cpp, tesremove_main.cpp)
// only hand them the command line. Both always answer 0, the exit code, and
// let nothing escape.
#pragma once
#include <string>

namespace tes {
int RunTesinstall(const std::string& commandLine);
int RunTesremove();
}  // namespace tes

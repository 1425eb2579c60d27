// The run of a registration program (tesinstall.cpp or tesremove.cpp), given
// its command line text without the program's own name. Answers the
// program's exit code; nothing escapes it.
#pragma once
#include <string>

namespace tes {
int RunProgram(const std::string& commandLine);
}

// The program tesreport: its run with the command line it was given.
#include "tesinstall/program_main.h"
#include "tesinstall/programs.h"

namespace tes {
int RunProgram(const std::string& commandLine) { return RunTesreport(commandLine); }
}  // namespace tes

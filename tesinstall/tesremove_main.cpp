// The program tesremove: its run; it takes no options, so the command line is
// ignored.
#include "tesinstall/program_main.h"
#include "tesinstall/programs.h"

namespace tes {
int RunProgram(const std::string&) { return RunTesremove(); }
}  // namespace tes

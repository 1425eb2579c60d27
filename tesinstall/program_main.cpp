// The native entry point of both registration programs: the arguments joined
// again into the command line text the Windows programs receive.
#include "tesinstall/program_main.h"

#include <string>

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return tes::RunProgram(commandLine);
}

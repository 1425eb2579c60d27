// The Windows entry point of both registration programs: windowless, the
// command line text as the system hands it over (without the program name).
#include <windows.h>

#include "tesinstall/program_main.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  return tes::RunProgram(commandLine != nullptr ? commandLine : "");
}

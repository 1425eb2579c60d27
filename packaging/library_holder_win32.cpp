// Plays the HotSync Manager with the conduit loaded in the setup test: loads
// the libraries it is given (from where they are installed), says "held" on
// standard output, and keeps them loaded until the release file exists (or
// five minutes have passed), then unloads them and ends with 0. Built into
// the folder of the stand-in Palm libraries, which the conduit imports.
//   setup_library_holder.exe RELEASE_FILE LIBRARY...
// Exit code 1 when a library cannot be loaded (its error on standard output).
#include <windows.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: setup_library_holder.exe RELEASE_FILE LIBRARY...\n");
    return 2;
  }
  std::vector<HMODULE> held;
  for (int i = 2; i < argc; ++i) {
    HMODULE library = LoadLibraryA(argv[i]);
    if (library == nullptr) {
      std::printf("setup_library_holder: cannot load %s (error %lu)\n", argv[i], GetLastError());
      return 1;
    }
    held.push_back(library);
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (int tick = 0; tick < 3000; ++tick) {
    if (GetFileAttributesA(argv[1]) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(100);
  }
  for (HMODULE library : held) FreeLibrary(library);
  return 0;
}

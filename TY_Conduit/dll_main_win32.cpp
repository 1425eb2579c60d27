// The conduit library's entry point (Windows build): the Palm desktop common
// library is initialised once when the library is loaded. Loading never fails.
#include <windows.h>

#include "platform/palm/desktop_common.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  static bool initialised = false;
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    if (!initialised) {
      initialised = true;
      InitPdcmn5DLL();  // its result is not used
    }
  }
  return TRUE;
}

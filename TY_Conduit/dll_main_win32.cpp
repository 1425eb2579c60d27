// The conduit library's entry point (Windows build): the Palm desktop common
// library is initialised once when the library is loaded, and the crash report
// filter is in force from loading to unloading. Loading never fails.
#include <windows.h>

#include "TY_Conduit/crash_report.h"
#include "platform/palm/desktop_common.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  static bool initialised = false;
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    if (!initialised) {
      initialised = true;
      tes::InstallCrashFilter();
      InitPdcmn5DLL();  // its result is not used
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    tes::RemoveCrashFilter();
  }
  return TRUE;
}

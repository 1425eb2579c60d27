// The process-wide Win32 implementation of each seam (one per seam, each
// defined in its own win32_*.cpp).
#pragma once
#include "platform/services.h"

namespace tes::win32 {

Registry* DefaultRegistry();
DesktopWindows* DefaultDesktopWindows();
UserInterface* DefaultUserInterface();
Modules* DefaultModules();
Clock* DefaultClock();
Files* DefaultFiles();

}  // namespace tes::win32

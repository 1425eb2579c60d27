// The process-wide simulated implementation of each seam (one per seam, each
// defined in its own sim_*.cpp).
#pragma once
#include "platform/services.h"

namespace tes::sim {

Registry* DefaultRegistry();
DesktopWindows* DefaultDesktopWindows();
UserInterface* DefaultUserInterface();
Modules* DefaultModules();
Clock* DefaultClock();
Files* DefaultFiles();

}  // namespace tes::sim

// The real Windows services in force in the Windows deliverables.
#include "platform/services.h"
#include "platform/win32/win32_instances.h"

namespace tes {

Services DefaultServices() {
  Services services;
  services.registry = win32::DefaultRegistry();
  services.desktop = win32::DefaultDesktopWindows();
  services.ui = win32::DefaultUserInterface();
  services.modules = win32::DefaultModules();
  services.clock = win32::DefaultClock();
  services.files = win32::DefaultFiles();
  return services;
}

}  // namespace tes

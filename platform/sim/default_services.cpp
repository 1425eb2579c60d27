// The simulated services in force natively and in the unit tests.
#include "platform/services.h"
#include "platform/sim/sim_instances.h"

namespace tes {

Services DefaultServices() {
  Services services;
  services.registry = sim::DefaultRegistry();
  services.desktop = sim::DefaultDesktopWindows();
  services.ui = sim::DefaultUserInterface();
  services.modules = sim::DefaultModules();
  services.clock = sim::DefaultClock();
  services.files = sim::DefaultFiles();
  return services;
}

}  // namespace tes

// The Windows services the deliverables use, behind one seam each. Each build
// has a default set (Win32 in the Windows deliverables, simulated natively and
// in unit tests); a test may install its own for a scope.
#pragma once
#include "platform/clock.h"
#include "platform/desktop_windows.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/user_interface.h"

namespace tes {

struct Services {
  Registry* registry = nullptr;
  DesktopWindows* desktop = nullptr;
  UserInterface* ui = nullptr;
  Modules* modules = nullptr;
  Clock* clock = nullptr;
  Files* files = nullptr;
};

// The services in force. Defaults to DefaultServices() of the linked platform.
Services& CurrentServices();
// Replaces the services in force (every non-null member); returns the previous set.
Services InstallServices(const Services& services);

// Provided by the platform library that is linked (platform/win32 or platform/sim).
Services DefaultServices();

// Installs a set of services for one scope and puts the previous set back.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& services) : previous_(InstallServices(services)) {}
  ~ScopedServices() { InstallServices(previous_); }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

}  // namespace tes

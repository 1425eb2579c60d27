/*
 * Keeps one shared set of service pointers, filled with the linked platform's defaults on first
 * use and overlaid member by member.
 */
#include "platform/services.h"

namespace tes {
namespace {

Services& Slot() {
  static Services services = DefaultServices();
  return services;
}

}  // namespace

Services& CurrentServices() { return Slot(); }

Services InstallServices(const Services& services) {
  // Must be a copy: through a reference, the assignments below would also change the set handed
  // back for restoring.
  Services previous = Slot();
  Services& current = Slot();
  if (services.registry) current.registry = services.registry;
  if (services.desktop) current.desktop = services.desktop;
  if (services.ui) current.ui = services.ui;
  if (services.modules) current.modules = services.modules;
  if (services.clock) current.clock = services.clock;
  if (services.files) current.files = services.files;
  return previous;
}

}  // namespace tes

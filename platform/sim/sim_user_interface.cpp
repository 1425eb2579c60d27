// Placeholder until the sim implementation of this seam lands.
#include "platform/sim/sim_instances.h"

namespace tes::sim {
UserInterface* DefaultUserInterface() { return nullptr; }
}  // namespace tes::sim

// Placeholder until the win32 implementation of this seam lands.
#include "platform/win32/win32_instances.h"

namespace tes::win32 {
Registry* DefaultRegistry() { return nullptr; }
}  // namespace tes::win32

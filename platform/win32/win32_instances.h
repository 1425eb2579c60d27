// The process-wide Win32 implementation of each seam (one per seam, each
// defined in its own win32_*.cpp).
#pragma once
#include <new>

#include "platform/services.h"

namespace tes::win32 {

// One T for the life of the module, in the module's own static storage:
// never destroyed (usable until the very end, logs at exit included) and
// taking nothing from the heap, so that a DLL unloaded and loaded again
// leaves no block behind.
template <typename T>
T* NeverDestroyed() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const object = new (storage) T;
  return object;
}

Registry* DefaultRegistry();
DesktopWindows* DefaultDesktopWindows();
UserInterface* DefaultUserInterface();
Modules* DefaultModules();
Clock* DefaultClock();
Files* DefaultFiles();

}  // namespace tes::win32

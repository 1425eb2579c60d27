#include "tesinstall/moved_aside.h"

#include "platform/services.h"
#include "tesinstall/regserv.h"

namespace tes {

void DeleteMovedAsideLibraries(const std::string& toolDirectory) {
  Files& files = *CurrentServices().files;
  for (const char* library : {"tessync.dll", kNotifierFileName}) {
    for (int n = 1; n <= kMovedAsideNames; ++n) {
      const std::string path = toolDirectory + library + ".old-" + std::to_string(n);
      if (!files.Exists(path)) break;
      files.Delete(path);  // still loaded: a later run tries again
    }
  }
}

}  // namespace tes

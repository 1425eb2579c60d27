#include "Shared/logfile.h"
#include "tesinstall/programs.h"
#include "tesinstall/registration_messages.h"

namespace tes {

bool RefuseUnspelledFolder(const std::string& toolDirectory, const std::string& shownDirectory) {
  // An unavailable path is not this case: the binding then fails as before.
  if (!toolDirectory.empty() || shownDirectory.empty()) return false;
  ReleaseCurrentLog();
  // Without its final backslash, as the user typed it.
  std::string folder = shownDirectory;
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  ShowRegistrationError(kRegFolderNotSpelled, folder);
  return true;
}

}  // namespace tes

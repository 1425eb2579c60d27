// User interface seam: the registration tools' error boxes and shell "open".
#pragma once
#include <string>

namespace tes {

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Modal box owned by the focus window: stop icon, one OK button.
  virtual void ShowStopMessage(const std::string& caption, const std::string& text) = 0;
  // Shell verb "open" on a file, no parameters, normal window; false when refused.
  virtual bool ShellOpen(const std::string& file, const std::string& workingDirectory) = 0;
};

}  // namespace tes

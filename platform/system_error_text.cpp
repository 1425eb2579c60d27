#include "platform/system_error_text.h"

namespace tes {

std::string DescribeSystemError(std::uint32_t code, std::string_view systemText) {
  std::size_t length = systemText.size();
  while (length > 0 && (systemText[length - 1] == '\r' || systemText[length - 1] == '\n' ||
                        systemText[length - 1] == ' ' || systemText[length - 1] == '.')) {
    --length;
  }
  std::string message(systemText.substr(0, length));
  const std::size_t insert = message.find("%1");
  if (insert != std::string::npos) message.replace(insert, 2, "this file");
  return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

}  // namespace tes

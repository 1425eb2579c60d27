/*
 * Turns the words of a tool's command line into checked values. Number and Choice fetch their text
 * through Value, so a missing value and a bad one both end as a UsageError, which StartTool
 * catches and ReportUsageError turns into the exit code.
 */
#include "tools/common/command_line.h"

#include <charconv>

namespace tes::tools {

const char* ProjectVersion() { return TES_PROJECT_VERSION; }

void PrintVersion(const char* tool, std::ostream& out) {
  out << tool << " (tessync) " << ProjectVersion() << "\n";
}

int ReportUsageError(const char* tool, const std::string& message, std::ostream& err) {
  err << tool << ": " << message << "\n"
      << "Try '" << tool << " --help' for its options.\n";
  return kExitUsage;
}

std::string Arguments::Value(const std::string& option, const std::string& what) {
  // Next does not check its bounds, so Done must be asked first.
  if (Done()) throw UsageError(option + " needs a value: " + what);
  return Next();
}

std::int64_t Arguments::Number(const std::string& option, std::int64_t min, std::int64_t max,
                               const std::string& what) {
  const std::string text = Value(option, what);
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so "12x" is caught by stop != end; a
  // number too large for 64 bits is caught by status.
  if (text.empty() || status != std::errc() || stop != end || value < min || value > max) {
    throw UsageError(option + ": \"" + text + "\" is not accepted; it takes " + what);
  }
  return value;
}

std::string Arguments::Choice(const std::string& option,
                              std::initializer_list<const char*> choices) {
  // Built before the value is read, because the message for a missing value needs it too.
  std::string list;
  for (const char* choice : choices) list += (list.empty() ? "" : ", ") + std::string(choice);
  const std::string text = Value(option, "one of " + list);
  for (const char* choice : choices) {
    if (text == choice) return text;
  }
  throw UsageError(option + ": \"" + text + "\" is not accepted; it takes one of " + list);
}

UsageError Arguments::Unknown(const std::string& argument) {
  // A lone "-" counts as an argument, not as an option.
  if (argument.size() > 1 && argument[0] == '-') {
    return UsageError("unknown option \"" + argument + "\"");
  }
  return UsageError("unexpected argument \"" + argument + "\"");
}

}  // namespace tes::tools

// Command lines of the developer tools read one way: an option's value is
// checked where it is read, and a value the tool cannot use is named with
// what the option accepts, instead of a whole usage text.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tes::tools {

// The exit code of every tool for a command line it cannot use.
constexpr int kExitUsage = 64;

// A command line the tool cannot use; the message says which option or
// argument and what would be accepted.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The release version: CMake's project() version, the build's one source.
const char* ProjectVersion();

// "<tool> (tessync) <version>".
void PrintVersion(const char* tool, std::ostream& out);

// "<tool>: <message>" and where to find the options, on `err`; kExitUsage.
int ReportUsageError(const char* tool, const std::string& message, std::ostream& err);

// The start every tool's main shares: the options read by `parse`, or the
// exit code when the run ends there (a usage error, --help, --version).
template <typename Options, typename Parse>
std::optional<int> StartTool(const char* tool, const char* usage, Parse parse, int argc,
                             char** argv, Options* options) {
  try {
    *options = parse(argc, argv);
  } catch (const UsageError& e) {
    return ReportUsageError(tool, e.what(), std::cerr);
  }
  if (options->help) {
    std::cout << usage;
    return 0;
  }
  if (options->version) {
    PrintVersion(tool, std::cout);
    return 0;
  }
  return std::nullopt;
}

// The arguments of a command line, read in order.
class Arguments {
 public:
  Arguments(int argc, char** argv) : argc_(argc), argv_(argv) {}

  bool Done() const { return next_ >= argc_; }
  std::string Next() { return argv_[next_++]; }

  // The value after `option`; `what` says what it takes ("a directory of PDB
  // files") for the message when it is missing.
  std::string Value(const std::string& option, const std::string& what);
  // A whole number from min to max; `what` describes the accepted values.
  std::int64_t Number(const std::string& option, std::int64_t min, std::int64_t max,
                      const std::string& what);
  // One of `choices`.
  std::string Choice(const std::string& option, std::initializer_list<const char*> choices);

  // The error for an argument the tool does not know.
  static UsageError Unknown(const std::string& argument);

 private:
  int argc_;
  char** argv_;
  int next_ = 1;
};

}  // namespace tes::tools

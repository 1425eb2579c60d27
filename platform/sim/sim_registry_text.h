// The text form of the simulated registry's state file (registry.txt), which
// programs run one after another share:
//
//   TESREG 1                      the header line
//   K =<path>                     a key, as first spelled
//   S =<name> =<text>             a string value of the key above it
//   D =<name> =<decimal>          a DWORD value
//   B =<name> =<bytes>            a binary value
//
// Every token after the kind letter is '=' and the percent-coded text
// (platform/sim/percent_coding.h), so names and data of any bytes fit in one
// space-separated token. Empty and blank lines are skipped.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tes::sim {

enum class RegistryValueType { kString, kDword, kBinary };
struct RegistryValue {
  std::string name;  // as first spelled
  RegistryValueType type = RegistryValueType::kString;
  std::string data;  // string text (no terminator), or raw bytes for binary
  std::uint32_t dword = 0;
};

// Writing: the header line, then each key's line followed by its values'.
std::string RegistryTextHeader();
std::string RegistryKeyLine(const std::string& path);
std::string RegistryValueLine(const RegistryValue& value);

// One key of a read file, its values in the order of the file.
struct RegistryTextKey {
  std::string path;
  std::vector<RegistryValue> values;
};
// The keys in the order of the file; nothing when the text is malformed (no
// header, a value before any key, an unknown kind, a token that is not '='
// and percent-coded text, a DWORD that is not a decimal of at most 32 bits).
std::optional<std::vector<RegistryTextKey>> ParseRegistryText(std::string_view text);

}  // namespace tes::sim

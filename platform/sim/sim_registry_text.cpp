#include "platform/sim/sim_registry_text.h"

#include <cstdlib>
#include <sstream>

#include "platform/sim/percent_coding.h"

namespace tes::sim {
namespace {

constexpr char kStateHeader[] = "TESREG 1";

// One token of the state file: '=' followed by the percent-coded text.
std::string Encode(const std::string& text) { return "=" + PercentEncode(text); }

std::optional<std::string> Decode(const std::string& token) {
  if (token.empty() || token[0] != '=') return std::nullopt;
  return PercentDecode(std::string_view(token).substr(1));
}

std::vector<std::string> SplitSpaces(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream in(line);
  std::string token;
  while (in >> token) tokens.push_back(token);
  return tokens;
}

// A value line's tokens after the kind letter: its name and its data.
std::optional<RegistryValue> ParseValue(const std::vector<std::string>& tokens) {
  if (tokens.size() != 3) return std::nullopt;
  auto name = Decode(tokens[1]);
  auto data = Decode(tokens[2]);
  if (!name || !data) return std::nullopt;
  RegistryValue value;
  value.name = *name;
  if (tokens[0] == "S") {
    value.type = RegistryValueType::kString;
    value.data = *data;
  } else if (tokens[0] == "B") {
    value.type = RegistryValueType::kBinary;
    value.data = *data;
  } else if (tokens[0] == "D") {
    value.type = RegistryValueType::kDword;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(data->c_str(), &end, 10);
    if (data->empty() || *end != '\0' || number > 0xFFFFFFFFull) return std::nullopt;
    value.dword = static_cast<std::uint32_t>(number);
  } else {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string RegistryTextHeader() { return std::string(kStateHeader) + "\n"; }

std::string RegistryKeyLine(const std::string& path) { return "K " + Encode(path) + "\n"; }

std::string RegistryValueLine(const RegistryValue& value) {
  switch (value.type) {
    case RegistryValueType::kString:
      return "S " + Encode(value.name) + " " + Encode(value.data) + "\n";
    case RegistryValueType::kDword:
      return "D " + Encode(value.name) + " =" + std::to_string(value.dword) + "\n";
    case RegistryValueType::kBinary:
      return "B " + Encode(value.name) + " " + Encode(value.data) + "\n";
  }
  return {};
}

std::optional<std::vector<RegistryTextKey>> ParseRegistryText(std::string_view text) {
  std::vector<RegistryTextKey> keys;
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line) || line != kStateHeader) return std::nullopt;
  while (std::getline(in, line)) {
    const std::vector<std::string> tokens = SplitSpaces(line);
    if (tokens.empty()) continue;  // an empty or blank line
    if (tokens[0] == "K" && tokens.size() == 2) {
      auto path = Decode(tokens[1]);
      if (!path) return std::nullopt;
      keys.push_back({*path, {}});
      continue;
    }
    if (keys.empty()) return std::nullopt;
    auto value = ParseValue(tokens);
    if (!value) return std::nullopt;
    keys.back().values.push_back(std::move(*value));
  }
  return keys;
}

}  // namespace tes::sim

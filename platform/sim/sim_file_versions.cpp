/*
 * Keeps a version text per file path and answers it only while SimFiles finds the file, so a test
 * both creates the file and calls Set.
 */
#include "platform/sim/sim_file_versions.h"

#include <algorithm>
#include <cctype>

#include "platform/sim/sim_files.h"

namespace tes::sim {
namespace {

// Set and VersionOf must both key by this, or a path set in one letter case would not be found in
// another.
std::string Folded(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<std::string> SimFileVersions::VersionOf(const std::string& path) {
  if (!SimFiles::Default().Exists(path)) return std::nullopt;
  const auto found = versions_.find(Folded(path));
  if (found == versions_.end()) return std::nullopt;
  return found->second;
}

void SimFileVersions::Set(const std::string& path, const std::string& version) {
  versions_[Folded(path)] = version;
}

SimFileVersions& SimFileVersions::Default() {
  static SimFileVersions versions;
  return versions;
}

}  // namespace tes::sim

namespace tes {
FileVersions& DefaultFileVersions() { return sim::SimFileVersions::Default(); }
}  // namespace tes

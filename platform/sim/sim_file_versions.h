// Simulated file versions: what a test sets per file (natively the
// deliverables are host libraries without a version resource).
#pragma once
#include <map>
#include <optional>
#include <string>

#include "platform/file_versions.h"

namespace tes::sim {

class SimFileVersions final : public FileVersions {
 public:
  // A file that exists answers the version set for its path (letter case
  // aside), else none; a missing file answers none.
  std::optional<std::string> VersionOf(const std::string& path) override;
  void Set(const std::string& path, const std::string& version);
  void Clear() { versions_.clear(); }

  static SimFileVersions& Default();

 private:
  std::map<std::string, std::string> versions_;
};

}  // namespace tes::sim

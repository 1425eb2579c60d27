// What the lines of a scenario may name: the syncbases of the handheld's
// outline and the captions of their items (the root's included: the
// desktop's edits look for a caption in the whole syncbase file). A line that
// names anything else would do nothing at the HotSync, so it is refused
// before one starts. Lines that add or rename items are followed, so that a
// later line may name what an earlier one made.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "standins/desktop/scenario_line.h"
#include "standins/handheld/outline_builder.h"

namespace tes::sim {

class ScenarioNames {
 public:
  // The outline's items in order (DecodeOutline).
  explicit ScenarioNames(const std::vector<SimItem>& outline);

  // Empty when everything the line names exists, else what does not (quoted,
  // so that a stray space in a name shows).
  // A line that passes is taken into account for the lines after it.
  std::string Check(const ScenarioLine& line);

 private:
  std::string NoSyncbase(const std::string& name) const;

  std::vector<std::string> syncbases_;                          // in outline order, for messages
  std::map<std::string, std::map<std::string, int>> captions_;  // syncbase -> caption -> count
};

}  // namespace tes::sim

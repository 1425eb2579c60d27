/*
 * Checks the names in scenario lines against a tally of the handheld's outline. The constructor
 * counts, per syncbase, how many items carry each caption; Check looks a line's names up in those
 * counts and adjusts them for the edits it accepts. Lines must therefore reach Check in scenario
 * order, each one once.
 */
#include "standins/desktop/scenario_names.h"

namespace tes::sim {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

ScenarioNames::ScenarioNames(const std::vector<SimItem>& outline) {
  for (std::size_t i = 0; i < outline.size(); ++i) {
    if (!outline[i].syncbase) continue;
    const SimItem& root = outline[i];
    auto [entry, added] = captions_.try_emplace(root.caption);
    if (added) syncbases_.push_back(root.caption);
    ++entry->second[root.caption];
    // The outer loop comes to a nested syncbase again as a root of its own, so its items count for
    // both the outer and the inner one.
    for (std::size_t j = i + 1; j < outline.size() && outline[j].level > root.level; ++j) {
      ++entry->second[outline[j].caption];
    }
  }
}

std::string ScenarioNames::NoSyncbase(const std::string& name) const {
  std::string known;
  for (const std::string& syncbase : syncbases_) {
    known += (known.empty() ? "" : ", ") + Quoted(syncbase);
  }
  return "no syncbase " + Quoted(name) + " on the handheld (" +
         (known.empty() ? std::string("it has none") : "its syncbases: " + known) + ")";
}

std::string ScenarioNames::Check(const ScenarioLine& line) {
  if (line.verb == ScenarioLine::Verb::kAnswer && line.name && !captions_.count(*line.name)) {
    return NoSyncbase(*line.name);
  }
  if (line.verb != ScenarioLine::Verb::kEdit) return {};
  auto syncbase = captions_.find(line.syncbase);
  if (syncbase == captions_.end()) return NoSyncbase(line.syncbase);
  std::map<std::string, int>& captions = syncbase->second;
  const DesktopEdit& edit = line.edit;
  if (edit.kind == DesktopEdit::Kind::kAddItem) {
    ++captions[edit.caption];
    return {};
  }
  auto target = captions.find(edit.target);
  if (target == captions.end() || target->second == 0) {
    return "no item " + Quoted(edit.target) + " in the syncbase " + Quoted(line.syncbase) +
           " on the handheld";
  }
  if (edit.kind == DesktopEdit::Kind::kSetCaption) {
    // One item is renamed, not all of that caption: with two called "Fence", the first rename
    // leaves a count of 1 and the second 0, which Check then treats as missing.
    --target->second;
    ++captions[edit.value];
  }
  return {};
}

}  // namespace tes::sim

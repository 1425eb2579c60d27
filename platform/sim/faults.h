// Fault injection for the simulated platform: every simulated call of a kind
// ("SyncWriteRecord", "RegSetDword", "FileOpen"...) is counted, and a test can
// make the Nth call fail, once or from then on, with a chosen result.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tes::sim {

class FaultPlan {
 public:
  // Fails the nth call (1-based, counted from now on) of the kind with result;
  // with fromThenOn every later call fails too.
  void FailNth(const std::string& kind, int nth, std::int32_t result, bool fromThenOn = false) {
    rules_.push_back({kind, calls_[kind] + nth, result, fromThenOn});
  }
  void Clear() {
    rules_.clear();
    calls_.clear();
  }
  // Counts one call of the kind; yields the result to fail it with, if any.
  // Called on every simulated file read and write: no string is built.
  std::optional<std::int32_t> Check(std::string_view kind) {
    auto counter = calls_.find(kind);
    if (counter == calls_.end()) counter = calls_.emplace(std::string(kind), 0).first;
    const int call = ++counter->second;
    for (const Rule& rule : rules_) {
      if (rule.kind == kind && (call == rule.call || (rule.fromThenOn && call > rule.call))) {
        return rule.result;
      }
    }
    return std::nullopt;
  }
  int Calls(std::string_view kind) const {
    auto it = calls_.find(kind);
    return it == calls_.end() ? 0 : it->second;
  }
  const std::map<std::string, int, std::less<>>& AllCalls() const { return calls_; }

 private:
  struct Rule {
    std::string kind;
    int call;
    std::int32_t result;
    bool fromThenOn;
  };
  std::vector<Rule> rules_;
  std::map<std::string, int, std::less<>> calls_;
};

}  // namespace tes::sim

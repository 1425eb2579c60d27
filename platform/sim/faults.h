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

// A process cut short, as if killed: after DieAfter(n) the next n simulated
// calls (of every fault plan, and of the HotSync Manager stand-ins when a
// test routes them here) go through, every later one fails and changes
// nothing, and no box is seen any more. Live() ends it.
class SimProcess {
 public:
  static void DieAfter(int calls) {
    state().left = calls;
    state().dead = false;
  }
  static void Live() { state() = {}; }
  // Whether a call was refused already.
  static bool Dead() { return state().dead; }
  // Counts one call; false (and dead from now on) once the calls are used up.
  static bool Call() {
    State& s = state();
    if (s.left < 0) return true;
    if (s.left == 0) {
      s.dead = true;
      return false;
    }
    --s.left;
    return true;
  }

 private:
  struct State {
    int left = -1;  // -1: lives on
    bool dead = false;
  };
  static State& state() {
    static State s;
    return s;
  }
};

// What a call of a dead process fails with (no OpenError value: "other").
inline constexpr std::int32_t kDeadProcessResult = -0x7ead;

class FaultPlan {
 public:
  // Fails the nth call (1-based, counted from now on) of the kind with result;
  // with fromThenOn every later call fails too.
  void FailNth(const std::string& kind, int nth, std::int32_t result, bool fromThenOn = false) {
    rules_.push_back({kind, calls_[kind] + nth, result, fromThenOn});
  }
  // Fails the nth call of any kind (counted together, from now on).
  void FailNthOfAny(int nth, std::int32_t result, bool fromThenOn = false) {
    rules_.push_back({"", total_ + nth, result, fromThenOn});
  }
  void Clear() {
    rules_.clear();
    calls_.clear();
    total_ = 0;
    refused_ = 0;
  }
  // Counts one call of the kind; yields the result to fail it with, if any.
  // Called on every simulated file read and write: no string is built.
  std::optional<std::int32_t> Check(std::string_view kind) {
    if (!SimProcess::Call()) return kDeadProcessResult;
    const int any = ++total_;
    auto counter = calls_.find(kind);
    if (counter == calls_.end()) counter = calls_.emplace(std::string(kind), 0).first;
    const int call = ++counter->second;
    for (const Rule& rule : rules_) {
      const int counted = rule.kind.empty() ? any : call;
      if ((rule.kind.empty() || rule.kind == kind) &&
          (counted == rule.call || (rule.fromThenOn && counted > rule.call))) {
        ++refused_;
        return rule.result;
      }
    }
    return std::nullopt;
  }
  // How many calls the rules refused since the last Clear.
  int Refused() const { return refused_; }
  int Calls(std::string_view kind) const {
    auto it = calls_.find(kind);
    return it == calls_.end() ? 0 : it->second;
  }
  const std::map<std::string, int, std::less<>>& AllCalls() const { return calls_; }

 private:
  struct Rule {
    std::string kind;  // empty: any kind
    int call;
    std::int32_t result;
    bool fromThenOn;
  };
  std::vector<Rule> rules_;
  std::map<std::string, int, std::less<>> calls_;
  int total_ = 0;
  int refused_ = 0;
};

}  // namespace tes::sim

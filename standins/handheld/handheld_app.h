// The simulated handheld application (creator 'Tsry', type 'appl'): answers
// the five remote actions of the conduit against the simulated handheld's
// databases, optionally in several continuation rounds so that the conduit's
// resumable calling loop is really exercised.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/palm/sync_manager.h"
#include "standins/handheld/sim_handheld.h"
#include "standins/sim_export.h"

namespace tes::sim {

enum SimAction : std::uint16_t {
  kActionFindSyncbase = 0,
  kActionInsertSyncedTree = 1,
  kActionCheckHandheldVersion = 2,
  kActionGetSyncbaseInfo = 3,
  kActionGetHandheldState = 4,
};

constexpr std::uint16_t kSimInterfaceVersion = 218;
constexpr std::uint32_t kRemoteBlockSize = 64;

struct SimSyncbaseInfo {
  std::array<std::uint32_t, 4> values{};
  std::uint8_t flag = 0;
  bool operator==(const SimSyncbaseInfo&) const = default;
};

// Where a syncbase lies in the outline database.
struct SimSyncbaseExtent {
  std::uint16_t first = 0;
  std::uint16_t count = 0;
  bool operator==(const SimSyncbaseExtent&) const = default;
};

class TES_SIM_CXX SimHandheldApp {
 public:
  // Back to the defaults: version 218, state 1,1,1, final answers at once,
  // default syncbase information, nothing pending.
  void Reset() { *this = SimHandheldApp(); }

  void SetInterfaceVersion(std::uint16_t version) { version_ = version; }
  void SetState(std::uint8_t s0, std::uint8_t s1, std::uint8_t s2) { state_ = {s0, s1, s2}; }
  // Extra rounds (answers "call me again") before each resumable action's final answer.
  void SetContinuationRounds(int rounds) { rounds_ = rounds < 0 ? 0 : rounds; }
  void SetSyncbaseInfo(const std::string& syncbaseName, SimSyncbaseInfo info) {
    info_[syncbaseName] = info;
  }
  // Four distinct values derived from the name, flag 0.
  static SimSyncbaseInfo DefaultSyncbaseInfo(const std::string& syncbaseName);

  // Runs one remote module call against the handheld. 0: the application ran
  // and the result block is filled; otherwise the call failed.
  std::int32_t Call(SimHandheld& handheld, SyncRemoteCallBlock& call);

  // Observations for tests.
  int ContinuationsAccepted() const { return continuationsAccepted_; }
  int Insertions() const { return insertions_; }
  std::optional<std::uint32_t> LastDesktopId() const { return lastDesktopId_; }

  // The syncbase at or after `start` in the outline (the header record, last,
  // is never part of one): its root has the syncbase flag, its extent is the
  // root and the following records deeper than the root.
  static std::optional<SimSyncbaseExtent> FindSyncbaseIn(const SimDatabase& outline,
                                                         std::uint16_t start);
  // Replaces the outline's records first..first+count-1 by the records of the
  // sync database with levels made absolute again. False (outline unchanged)
  // with a reason when that cannot be done.
  static bool InsertSyncedTree(SimHandheld& handheld, std::uint16_t first, std::uint16_t count,
                               std::string& why);

  using Block = std::array<std::uint8_t, kRemoteBlockSize>;

 private:
  struct Pending {
    std::uint16_t action = 0;
    int roundsLeft = 0;
    Block firstParams{};                           // the first call's parameters
    std::map<std::size_t, std::uint8_t> expected;  // parameter byte -> value due
  };

  std::int32_t Answer(SimHandheld& handheld, std::uint16_t action, const Block& params,
                      Block& result);
  std::int32_t Final(SimHandheld& handheld, std::uint16_t action, const Block& params,
                     Block& result);
  void Continue(std::uint16_t action, Block& result);

  std::uint16_t version_ = kSimInterfaceVersion;
  std::array<std::uint8_t, 3> state_{1, 1, 1};
  int rounds_ = 0;
  std::map<std::string, SimSyncbaseInfo> info_;
  std::optional<Pending> pending_;
  std::uint32_t stateSeed_ = 0;
  int continuationsAccepted_ = 0;
  int insertions_ = 0;
  std::optional<std::uint32_t> lastDesktopId_;
};

}  // namespace tes::sim

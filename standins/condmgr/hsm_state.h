// The simulated HotSync Manager's registration state, shared by the conduit
// manager and HotSync API stand-ins (condmgr.dll, hsapi.dll): conduit
// registrations per creator with all twelve fields, the notifier list,
// scripted refusals of any call and a journal of every call.
//
// When the environment variable TES_SIM_STATE_DIR names a directory, the state
// lives in the file "hotsync_manager.state" there and every call loads it and
// saves it again, so that separate program runs (tesinstall, then tesremove)
// see one HotSync Manager and tests can script and inspect it from outside.
// Without the variable the state lives in the memory of the library.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tes::sim {

// Results of the stand-ins beyond the ones the tools tell apart
// (platform/palm/conduit_manager.h).
constexpr std::int32_t kCmErrGeneric = -1001;         // bad argument, index out of range
constexpr std::int32_t kCmErrCreatorExists = -1004;   // CmInstallCreator: already registered
constexpr std::int32_t kCmErrBufferTooSmall = -1010;  // *size receives the room needed

struct CmRegistration {
  std::string creator;
  std::string name;
  std::string directory;
  std::string remote;
  std::string file;
  std::int32_t integrate = 0;
  std::string info;
  std::int32_t priority = 2;  // what the conduit manager gives a new registration
  std::string user;
  std::string title;
  std::string module;
  std::string argument;
  bool operator==(const CmRegistration&) const = default;
};

struct CmRefusal {
  std::string call;     // exported name, e.g. "CmSetCreatorName"
  int callIndex;        // the call (1-based, counted over the state's life) to refuse
  std::int32_t result;  // what it answers instead
  bool fromThenOn;      // every later call too
};

struct HotSyncManagerState {
  std::vector<CmRegistration> registrations;  // in installation order
  std::vector<std::string> notifiers;         // indices 0 .. count - 1
  std::vector<CmRefusal> refusals;
  std::map<std::string, int> calls;               // calls per exported name
  std::vector<std::vector<std::string>> journal;  // each call: name, then its arguments

  // The registration of the creator (IDs are case-sensitive), or null.
  CmRegistration* Find(const std::string& creator);
  // Refuses the nth call of `call` from now on (1-based) with `result`.
  void Refuse(const std::string& call, int nth, std::int32_t result, bool fromThenOn = false);
  // Counts and journals one call; yields the scripted refusal, if any.
  std::optional<std::int32_t> Enter(const std::vector<std::string>& callAndArguments);
  int Calls(const std::string& call) const;

  std::string Serialize() const;
  static std::optional<HotSyncManagerState> Parse(const std::string& text);
};

// The state file in a directory.
std::string HotSyncManagerStatePath(const std::string& directory);
// A missing file is an empty state; a damaged one is nullopt.
std::optional<HotSyncManagerState> LoadHotSyncManagerState(const std::string& directory);
// Writes a temporary file and renames it into place.
bool SaveHotSyncManagerState(const std::string& directory, const HotSyncManagerState& state);

}  // namespace tes::sim

// The user data stand-in: the two queries the notifier makes.
//  - data folder: 1 when the folder was written; 0 when there is none or it
//    does not fit (*size then holds the room needed). *size is left as it was
//    on success.
//  - user folder: 0 when written; -1 for an unknown user; -2 when it does not
//    fit (*size then holds the room needed).
// Both take *size as the room in the buffer and use all of it: what follows
// the terminator is filled, so a caller whose buffer is smaller than the room
// it claims has its memory overwritten (a fault the sanitizers then report).
// Tests can make the data-folder query leave another size, and make both
// queries cut a folder that does not fit instead of failing.
#include "platform/palm/user_data.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "standins/userdata/user_data_sim.h"

namespace tes::sim {
namespace {

struct UserDataState {
  std::optional<std::string> dataFolder;
  std::map<std::uint32_t, std::string> userFolders;
  std::int32_t sizeAfterDataFolder = -1;
  bool cutToFit = false;
  std::int32_t userFolderRoom = -1;
  FaultPlan faults;
};

UserDataState& State() {
  static UserDataState state;
  return state;
}

// The byte that fills the room after a terminator.
constexpr char kUnusedRoom = '\x7F';

// Copies text and terminator when they fit in *size bytes, filling the rest
// of the room. Cutting to fit: as much of the text as fits, no terminator.
bool CopyOut(const std::string& text, char* buffer, std::uint16_t* size) {
  const std::size_t room = *size;
  const std::size_t needed = text.size() + 1;
  if (needed > room) {
    if (State().cutToFit) {
      std::memcpy(buffer, text.data(), room);
      return true;
    }
    *size = static_cast<std::uint16_t>(needed > 0xFFFF ? 0xFFFF : needed);
    return false;
  }
  std::memcpy(buffer, text.c_str(), needed);
  std::memset(buffer + needed, kUnusedRoom, room - needed);
  return true;
}

}  // namespace

FaultPlan& UserDataFaults() { return State().faults; }

}  // namespace tes::sim

extern "C" {

std::int32_t TES_STDCALL UdGetDataFolder(char* buffer, std::uint16_t* size) {
  auto& state = tes::sim::State();
  if (auto injected = state.faults.Check("UdGetDataFolder")) return *injected;
  if (buffer == nullptr || size == nullptr || !state.dataFolder || state.dataFolder->empty()) {
    return 0;
  }
  const std::uint16_t asGiven = *size;
  if (!tes::sim::CopyOut(*state.dataFolder, buffer, size)) return 0;
  *size = state.sizeAfterDataFolder < 0 ? asGiven
                                        : static_cast<std::uint16_t>(state.sizeAfterDataFolder);
  return 1;
}

std::int32_t TES_STDCALL UdGetUserFolder(std::uint32_t userId, char* buffer, std::uint16_t* size) {
  auto& state = tes::sim::State();
  if (size != nullptr) state.userFolderRoom = *size;
  if (auto injected = state.faults.Check("UdGetUserFolder")) return *injected;
  auto it = state.userFolders.find(userId);
  if (buffer == nullptr || size == nullptr || it == state.userFolders.end()) return -1;
  return tes::sim::CopyOut(it->second, buffer, size) ? 0 : -2;
}

void TES_CDECL UdSimSetDataFolder(const char* folder) {
  auto& state = tes::sim::State();
  if (folder) {
    state.dataFolder = folder;
  } else {
    state.dataFolder.reset();
  }
}

void TES_CDECL UdSimSetUserFolder(std::uint32_t userId, const char* folder) {
  auto& state = tes::sim::State();
  if (folder) {
    state.userFolders[userId] = folder;
  } else {
    state.userFolders.erase(userId);
  }
}

void TES_CDECL UdSimSetSizeAfterDataFolder(std::int32_t size) {
  tes::sim::State().sizeAfterDataFolder = size > 0xFFFF ? 0xFFFF : size;
}

void TES_CDECL UdSimSetCutToFit(std::int32_t cut) { tes::sim::State().cutToFit = cut != 0; }

std::int32_t TES_CDECL UdSimUserFolderRoomGiven(void) { return tes::sim::State().userFolderRoom; }

void TES_CDECL UdSimReset(void) {
  auto& state = tes::sim::State();
  state.dataFolder.reset();
  state.userFolders.clear();
  state.sizeAfterDataFolder = -1;
  state.cutToFit = false;
  state.userFolderRoom = -1;
  state.faults.Clear();
}

}  // extern "C"

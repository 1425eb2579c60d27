#include "standins/condmgr/hsm_call.h"

#include <cstdlib>
#include <cstring>

namespace tes::sim {
namespace {

struct TestState {
  HotSyncManagerState* state = nullptr;
  HsmGate gate = nullptr;
};
TestState& Handed() {
  static TestState handed;
  return handed;
}

}  // namespace

extern "C" TES_HSM_EXPORT void TesHsmUseState(HotSyncManagerState* state, HsmGate gate) {
  Handed() = {state, gate};
}

std::int32_t RunHotSyncManagerCall(const std::vector<std::string>& callAndArguments,
                                   const std::function<std::int32_t(HotSyncManagerState&)>& body) {
  try {
    if (HotSyncManagerState* state = Handed().state) {
      std::int32_t refused = 0;
      if (Handed().gate && Handed().gate(callAndArguments.at(0).c_str(), &refused)) return refused;
      if (auto scripted = state->Enter(callAndArguments)) return *scripted;
      return body(*state);
    }
    const char* directory = std::getenv("TES_SIM_STATE_DIR");
    if (directory == nullptr || *directory == '\0') {
      static HotSyncManagerState memory;
      if (auto refused = memory.Enter(callAndArguments)) return *refused;
      return body(memory);
    }
    auto state = LoadHotSyncManagerState(directory);
    if (!state) return kCmErrGeneric;  // a damaged state file is left as it is
    std::int32_t result = 0;
    if (auto refused = state->Enter(callAndArguments)) {
      result = *refused;
    } else {
      result = body(*state);
    }
    if (!SaveHotSyncManagerState(directory, *state)) return kCmErrGeneric;
    return result;
  } catch (...) {
    return kCmErrGeneric;
  }
}

std::string JournalText(const char* text) { return text ? std::string(text) : "(null)"; }

std::int32_t CopyOut(const std::string& text, char* buffer, std::int32_t* size) {
  if (buffer == nullptr || size == nullptr || *size < 0) return kCmErrGeneric;
  const auto needed = static_cast<std::int32_t>(text.size() + 1);
  if (*size < needed) {
    *size = needed;
    return kCmErrBufferTooSmall;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *size = needed;
  return 0;
}

}  // namespace tes::sim

// How each call of the conduit manager and HotSync API stand-ins runs: against
// the state file in TES_SIM_STATE_DIR when set (loaded before, saved after the
// call), else against the library's own memory; a scripted refusal answers
// instead of the call; nothing escapes as an exception.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "standins/condmgr/hsm_state.h"

#if defined(_WIN32) && defined(TES_STANDIN_DLL)
#define TES_HSM_EXPORT __declspec(dllexport)
#elif !defined(_WIN32) && defined(__GNUC__)
#define TES_HSM_EXPORT __attribute__((visibility("default")))
#else
#define TES_HSM_EXPORT
#endif

namespace tes::sim {

std::int32_t RunHotSyncManagerCall(const std::vector<std::string>& callAndArguments,
                                   const std::function<std::int32_t(HotSyncManagerState&)>& body);

// A text argument as journaled ("(null)" for an absent pointer).
std::string JournalText(const char* text);

// Copies text and terminator into a caller's buffer of *size bytes; when it
// does not fit, *size receives the room needed and the answer is
// kCmErrBufferTooSmall. On success *size holds the bytes written.
std::int32_t CopyOut(const std::string& text, char* buffer, std::int32_t* size);

}  // namespace tes::sim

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

// Natively, a test in the same process can hand the stand-ins a state of its
// own (instead of the state file or the library's memory), shared by both
// libraries and read and changed directly, and a gate that every call passes
// first: answering true with *result refuses the call, which then changes
// nothing. A null state goes back to the usual ways. Exported by name from
// both stand-ins (TesHsmUseState), for tests that run thousands of program
// runs in one process.
using HsmGate = bool (*)(const char* call, std::int32_t* result);
extern "C" TES_HSM_EXPORT void TesHsmUseState(HotSyncManagerState* state, HsmGate gate);
using TesHsmUseStateFn = void (*)(HotSyncManagerState* state, HsmGate gate);

// A text argument as journaled ("(null)" for an absent pointer).
std::string JournalText(const char* text);

// Copies text and terminator into a caller's buffer of *size bytes; when it
// does not fit, *size receives the room needed and the answer is
// kCmErrBufferTooSmall. On success *size holds the bytes written.
std::int32_t CopyOut(const std::string& text, char* buffer, std::int32_t* size);

}  // namespace tes::sim

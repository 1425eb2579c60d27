// The conduit manager stand-in (condmgr.dll): the 29 calls the registration
// tools bind, behaving as the tools expect of the real library (results in
// platform/palm/conduit_manager.h and standins/condmgr/hsm_state.h).
//
// Built twice more for the binding tests: with TES_HSM_OMIT_GET_CONDUIT_BY_CREATOR
// it lacks CmGetConduitByCreator, a call the tools never make but require.
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/palm/conduit_manager.h"
#include "standins/condmgr/hsm_call.h"

namespace {

using tes::sim::CmRegistration;
using tes::sim::CopyOut;
using tes::sim::HotSyncManagerState;
using tes::sim::JournalText;
using tes::sim::RunHotSyncManagerCall;

bool ValidCreator(const char* creator) { return creator != nullptr && std::strlen(creator) == 4; }

// Result of looking a creator up: the registration, or the error to answer.
std::int32_t Lookup(HotSyncManagerState& state, const char* creator, CmRegistration** found) {
  if (!ValidCreator(creator)) return kCmErrInvalidCreator;
  *found = state.Find(creator);
  return *found ? 0 : kCmErrNotFound;
}

std::int32_t SetText(const char* call, const char* creator, const char* text,
                     std::string CmRegistration::*field) {
  return RunHotSyncManagerCall({call, JournalText(creator), JournalText(text)},
                               [&](HotSyncManagerState& state) {
                                 CmRegistration* r = nullptr;
                                 if (auto error = Lookup(state, creator, &r)) return error;
                                 if (text == nullptr) return tes::sim::kCmErrGeneric;
                                 r->*field = text;
                                 return 0;
                               });
}

std::int32_t GetText(const char* call, const char* creator, char* buffer, std::int32_t* size,
                     std::string CmRegistration::*field) {
  return RunHotSyncManagerCall({call, JournalText(creator)}, [&](HotSyncManagerState& state) {
    CmRegistration* r = nullptr;
    if (auto error = Lookup(state, creator, &r)) return error;
    if ((r->*field).empty()) return kCmErrNoValue;
    return CopyOut(r->*field, buffer, size);
  });
}

std::int32_t SetInt(const char* call, const char* creator, std::int32_t value,
                    std::int32_t CmRegistration::*field) {
  return RunHotSyncManagerCall({call, JournalText(creator), std::to_string(value)},
                               [&](HotSyncManagerState& state) {
                                 CmRegistration* r = nullptr;
                                 if (auto error = Lookup(state, creator, &r)) return error;
                                 r->*field = value;
                                 return 0;
                               });
}

std::int32_t GetInt(const char* call, const char* creator, std::int32_t* value,
                    std::int32_t CmRegistration::*field) {
  return RunHotSyncManagerCall({call, JournalText(creator)}, [&](HotSyncManagerState& state) {
    CmRegistration* r = nullptr;
    if (auto error = Lookup(state, creator, &r)) return error;
    if (value == nullptr) return tes::sim::kCmErrGeneric;
    *value = r->*field;
    return 0;
  });
}

std::string ToLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

#define TES_CM_TEXT(Field, member)                                                               \
  TES_HSM_EXPORT std::int32_t TES_STDCALL CmSetCreator##Field(const char* creator,               \
                                                              const char* text) {                \
    return SetText("CmSetCreator" #Field, creator, text, &CmRegistration::member);               \
  }                                                                                              \
  TES_HSM_EXPORT std::int32_t TES_STDCALL CmGetCreator##Field(const char* creator, char* buffer, \
                                                              std::int32_t* size) {              \
    return GetText("CmGetCreator" #Field, creator, buffer, size, &CmRegistration::member);       \
  }                                                                                              \
  static_assert(std::is_same_v<decltype(&CmSetCreator##Field), CmSetTextFn>);                    \
  static_assert(std::is_same_v<decltype(&CmGetCreator##Field), CmGetTextFn>);

#define TES_CM_INT(Field, member)                                                    \
  TES_HSM_EXPORT std::int32_t TES_STDCALL CmSetCreator##Field(const char* creator,   \
                                                              std::int32_t value) {  \
    return SetInt("CmSetCreator" #Field, creator, value, &CmRegistration::member);   \
  }                                                                                  \
  TES_HSM_EXPORT std::int32_t TES_STDCALL CmGetCreator##Field(const char* creator,   \
                                                              std::int32_t* value) { \
    return GetInt("CmGetCreator" #Field, creator, value, &CmRegistration::member);   \
  }                                                                                  \
  static_assert(std::is_same_v<decltype(&CmSetCreator##Field), CmSetIntFn>);         \
  static_assert(std::is_same_v<decltype(&CmGetCreator##Field), CmGetIntFn>);

extern "C" {

TES_HSM_EXPORT std::int32_t TES_STDCALL CmInstallCreator(const char* creator, std::int32_t type) {
  return RunHotSyncManagerCall({"CmInstallCreator", JournalText(creator), std::to_string(type)},
                               [&](HotSyncManagerState& state) {
                                 if (!ValidCreator(creator)) return kCmErrInvalidCreator;
                                 if (state.Find(creator)) return tes::sim::kCmErrCreatorExists;
                                 CmRegistration registration;
                                 registration.creator = creator;
                                 state.registrations.push_back(registration);
                                 return 0;
                               });
}
static_assert(std::is_same_v<decltype(&CmInstallCreator), CmInstallCreatorFn>);

TES_CM_TEXT(Name, name)
TES_CM_TEXT(Directory, directory)
TES_CM_TEXT(Remote, remote)
TES_CM_TEXT(File, file)
TES_CM_INT(Integrate, integrate)
TES_CM_TEXT(Info, info)
TES_CM_INT(Priority, priority)
TES_CM_TEXT(User, user)
TES_CM_TEXT(Title, title)
TES_CM_TEXT(Module, module)
TES_CM_TEXT(Argument, argument)

#if !defined(TES_HSM_OMIT_GET_CONDUIT_BY_CREATOR)
// Present for completeness; the conduit description it would fill is not simulated.
TES_HSM_EXPORT std::int32_t TES_STDCALL CmGetConduitByCreator(const char* creator, void*) {
  return RunHotSyncManagerCall({"CmGetConduitByCreator", JournalText(creator)},
                               [&](HotSyncManagerState& state) {
                                 CmRegistration* r = nullptr;
                                 return Lookup(state, creator, &r);
                               });
}
static_assert(std::is_same_v<decltype(&CmGetConduitByCreator), CmGetConduitByCreatorFn>);
#endif

TES_HSM_EXPORT std::int32_t TES_STDCALL CmRemoveConduitByCreatorID(const char* creator) {
  return RunHotSyncManagerCall(
      {"CmRemoveConduitByCreatorID", JournalText(creator)}, [&](HotSyncManagerState& state) {
        CmRegistration* r = nullptr;
        if (auto error = Lookup(state, creator, &r)) return error;
        std::erase_if(state.registrations,
                      [&](const CmRegistration& x) { return x.creator == creator; });
        return kCmRemoved;
      });
}
static_assert(std::is_same_v<decltype(&CmRemoveConduitByCreatorID), CmRemoveConduitByCreatorIdFn>);

TES_HSM_EXPORT std::int32_t TES_STDCALL NmGetCount(std::int32_t* count) {
  return RunHotSyncManagerCall({"NmGetCount"}, [&](HotSyncManagerState& state) {
    if (count == nullptr) return tes::sim::kCmErrGeneric;
    *count = static_cast<std::int32_t>(state.notifiers.size());
    return 0;
  });
}
static_assert(std::is_same_v<decltype(&NmGetCount), NmGetCountFn>);

TES_HSM_EXPORT std::int32_t TES_STDCALL NmGetByIndex(std::int32_t index, char* buffer,
                                                     std::int32_t* size) {
  return RunHotSyncManagerCall(
      {"NmGetByIndex", std::to_string(index)}, [&](HotSyncManagerState& state) {
        if (index < 0 || static_cast<std::size_t>(index) >= state.notifiers.size()) {
          return tes::sim::kCmErrGeneric;
        }
        return CopyOut(state.notifiers[static_cast<std::size_t>(index)], buffer, size);
      });
}
static_assert(std::is_same_v<decltype(&NmGetByIndex), NmGetByIndexFn>);

// A path already in the list (letter case aside) is not entered twice.
TES_HSM_EXPORT std::int32_t TES_STDCALL NmRegister(const char* path) {
  return RunHotSyncManagerCall({"NmRegister", JournalText(path)}, [&](HotSyncManagerState& state) {
    if (path == nullptr || *path == '\0') return tes::sim::kCmErrGeneric;
    for (const std::string& entry : state.notifiers) {
      if (ToLower(entry) == ToLower(path)) return 0;
    }
    state.notifiers.push_back(path);
    return 0;
  });
}
static_assert(std::is_same_v<decltype(&NmRegister), NmPathFn>);

TES_HSM_EXPORT std::int32_t TES_STDCALL NmUnregister(const char* path) {
  return RunHotSyncManagerCall(
      {"NmUnregister", JournalText(path)}, [&](HotSyncManagerState& state) {
        if (path == nullptr) return tes::sim::kCmErrGeneric;
        for (auto it = state.notifiers.begin(); it != state.notifiers.end(); ++it) {
          if (ToLower(*it) == ToLower(path)) {
            state.notifiers.erase(it);
            return 0;
          }
        }
        return tes::sim::kCmErrGeneric;
      });
}
static_assert(std::is_same_v<decltype(&NmUnregister), NmPathFn>);

}  // extern "C"

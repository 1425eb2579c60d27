// The five functions the HotSync Manager calls in the conduit library: C
// linkage, the C calling convention, signed 32-bit results. The stand-in
// HotSync Manager looks them up by these names.
#pragma once
#include <cstdint>

#include "platform/palm/calling.h"

#if !defined(_WIN32) && defined(__GNUC__)
#define TES_CONDUIT_EXPORT __attribute__((visibility("default")))
#else
#define TES_CONDUIT_EXPORT  // the Windows build exports through tessync.def
#endif

namespace tes {
// GetConduitInfo kinds and results.
constexpr std::int32_t kInfoConduitName = 0;
constexpr std::int32_t kInfoMfcVersion = 1;
constexpr std::int32_t kInfoDefaultAction = 2;
constexpr std::int32_t kInfoMfcVersionValue = 0x0500;  // 1280
constexpr std::int32_t kInfoErrUnknownKind = 4208;
constexpr std::int32_t kInfoErrNoBuffer = 4209;
constexpr std::int32_t kInfoErrBadSize = 4211;
constexpr std::int32_t kInfoErrNoRequest = 4212;
constexpr std::int32_t kInfoErrBadRequest = 4213;
constexpr std::int32_t kInfoErrNoSize = 4215;
constexpr std::int32_t kConduitVersion = 7;
}  // namespace tes

extern "C" {
// Runs the conduit for one HotSync. progress is never called but must not be 0.
TES_CONDUIT_EXPORT std::int32_t TES_CDECL OpenConduit(void* progress, void* syncProperties);
// Copies "Tessary" as strncpy does with the given length; always 0.
TES_CONDUIT_EXPORT std::int32_t TES_CDECL GetConduitName(char* name, std::uint16_t length);
TES_CONDUIT_EXPORT std::int32_t TES_CDECL GetConduitVersion(void);
TES_CONDUIT_EXPORT std::int32_t TES_CDECL GetConduitInfo(std::int32_t kind, void* request,
                                                         void* output, std::uint32_t* outputSize);
// Shows the HotSync action dialog; 0 on OK, -1 on Cancel.
TES_CONDUIT_EXPORT std::int32_t TES_CDECL ConfigureConduit(void* syncPreferences);
}

// Pointer types for a host that loads the library at run time.
using OpenConduitFn = std::int32_t(TES_CDECL*)(void*, void*);
using GetConduitNameFn = std::int32_t(TES_CDECL*)(char*, std::uint16_t);
using GetConduitVersionFn = std::int32_t(TES_CDECL*)(void);
using GetConduitInfoFn = std::int32_t(TES_CDECL*)(std::int32_t, void*, void*, std::uint32_t*);
using ConfigureConduitFn = std::int32_t(TES_CDECL*)(void*);

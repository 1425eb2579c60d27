// Our own declarations of the conduit manager (condmgr.dll) and HotSync API
// (hsapi.dll) calls the registration tools make. Neither library is linked:
// the tools load both at run time and look the calls up by these exact names,
// so only the function types are needed here. In the 32-bit Windows build the
// calls are __stdcall and exported under their plain names.
//
// Conventions: a creator ID is a zero-terminated four-character text ("Tsry");
// a size argument points to the buffer's size in bytes, set before each call.
#pragma once
#include <cstdint>

#include "platform/palm/calling.h"

// Results the tools tell apart.
constexpr std::int32_t kCmErrNotFound = -1003;        // no conduit for the creator
constexpr std::int32_t kCmErrInvalidCreator = -1012;  // not a valid creator ID
constexpr std::int32_t kCmErrNoValue = -1013;         // the field holds no value
constexpr std::int32_t kCmRemoved = 1;                // CmRemoveConduitByCreatorID: removed

// HsSetAppStatus status that asks the HotSync Manager to restart.
constexpr std::int32_t kHsStatusRestart = 2;

extern "C" {
using CmInstallCreatorFn = std::int32_t(TES_STDCALL*)(const char* creator, std::int32_t type);
using CmSetTextFn = std::int32_t(TES_STDCALL*)(const char* creator, const char* text);
using CmGetTextFn = std::int32_t(TES_STDCALL*)(const char* creator, char* buffer,
                                               std::int32_t* size);
using CmSetIntFn = std::int32_t(TES_STDCALL*)(const char* creator, std::int32_t value);
using CmGetIntFn = std::int32_t(TES_STDCALL*)(const char* creator, std::int32_t* value);
// Never called by the tools; it must be present in the library all the same.
using CmGetConduitByCreatorFn = std::int32_t(TES_STDCALL*)(const char* creator, void* conduit);
using CmRemoveConduitByCreatorIdFn = std::int32_t(TES_STDCALL*)(const char* creator);
using NmGetCountFn = std::int32_t(TES_STDCALL*)(std::int32_t* count);
using NmGetByIndexFn = std::int32_t(TES_STDCALL*)(std::int32_t index, char* buffer,
                                                  std::int32_t* size);
using NmPathFn = std::int32_t(TES_STDCALL*)(const char* path);
using HsSetAppStatusFn = std::int32_t(TES_STDCALL*)(std::int32_t status, std::int32_t flags);
using HsRefreshConduitInfoFn = std::int32_t(TES_STDCALL*)(void);
}

// The 31 names in the order the tools resolve them; rows 0-28 live in the
// conduit manager, rows 29-30 in the HotSync API.
inline constexpr int kConduitManagerCallCount = 31;
inline constexpr int kCondMgrCallCount = 29;
inline constexpr const char* kConduitManagerCallNames[kConduitManagerCallCount] = {
    "CmInstallCreator",
    "CmSetCreatorName",
    "CmGetCreatorName",
    "CmSetCreatorDirectory",
    "CmGetCreatorDirectory",
    "CmSetCreatorRemote",
    "CmGetCreatorRemote",
    "CmSetCreatorFile",
    "CmGetCreatorFile",
    "CmSetCreatorIntegrate",
    "CmGetCreatorIntegrate",
    "CmSetCreatorInfo",
    "CmGetCreatorInfo",
    "CmSetCreatorPriority",
    "CmGetCreatorPriority",
    "CmSetCreatorUser",
    "CmGetCreatorUser",
    "CmSetCreatorTitle",
    "CmGetCreatorTitle",
    "CmSetCreatorModule",
    "CmGetCreatorModule",
    "CmSetCreatorArgument",
    "CmGetCreatorArgument",
    "CmGetConduitByCreator",
    "CmRemoveConduitByCreatorID",
    "NmGetCount",
    "NmGetByIndex",
    "NmRegister",
    "NmUnregister",
    "HsSetAppStatus",
    "HsRefreshConduitInfo",
};

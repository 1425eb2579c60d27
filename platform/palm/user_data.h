// Our own declarations of the HotSync Manager's user data queries (UserData.dll).
// Like every call of that library they are __stdcall (WINAPI): the callee pops
// its arguments. Imported by ordinal only (user_data.def).
#pragma once
#include <cstdint>

#include "platform/palm/calling.h"

extern "C" {
// Ordinal 105: writes the HotSync data folder; a result of 1 or more is success.
std::int32_t TES_STDCALL UdGetDataFolder(char* buffer, std::uint16_t* size);
// Ordinal 104: writes a user's folder name; a result of 0 or more is success.
std::int32_t TES_STDCALL UdGetUserFolder(std::uint32_t userId, char* buffer, std::uint16_t* size);
}

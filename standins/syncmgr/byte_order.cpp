// Byte-order conversion between the handheld (most significant byte first)
// and the PC (least significant byte first).
#include "platform/palm/sync_manager.h"

extern "C" {

std::uint16_t TES_CDECL SyncHHToHostWord(std::uint16_t value) {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

std::uint16_t TES_CDECL SyncHostToHHWord(std::uint16_t value) { return SyncHHToHostWord(value); }

std::uint32_t TES_CDECL SyncHHToHostDWord(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
         (value << 24);
}

std::uint32_t TES_CDECL SyncHostToHHDWord(std::uint32_t value) { return SyncHHToHostDWord(value); }

}  // extern "C"

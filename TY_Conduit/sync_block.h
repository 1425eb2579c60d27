// The 28-byte sync block of an outline item and its two forms: the host form
// (little-endian words, bit fields laid out from the least significant bit up)
// and the handheld form (big-endian words, the same bit fields laid out from
// the most significant bit down). The conversions work in place on the bytes.
//
// Host form:
//   0  dateTime   second 0-6, minute 7-13, hour 14-19, day 20-25, month 26-30, spare 31
//   4  yearWord   year 0-12, syncbaseFlag 13, one-bit flags 14-31
//   8  stateFlags eight one-bit flags;  9-11 reserved (never touched)
//  12  baseStamp  16 number  20 counter1  24 counter2 (32-bit each)
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace tes {

constexpr std::size_t kSyncBlockSize = 28;
using SyncBlock = std::array<std::uint8_t, kSyncBlockSize>;

// Byte offsets of the fields inside the block.
constexpr std::size_t kBlockDateTime = 0;
constexpr std::size_t kBlockYearWord = 4;
constexpr std::size_t kBlockStateFlags = 8;
constexpr std::size_t kBlockBaseStamp = 12;
constexpr std::size_t kBlockNumber = 16;
constexpr std::size_t kBlockCounter1 = 20;
constexpr std::size_t kBlockCounter2 = 24;

// Host-form bit of yearWord that marks a syncbase root.
constexpr std::uint32_t kSyncbaseFlagBit = 1u << 13;

// Reverses the order of the lowest n bits of value (bit i becomes bit n-1-i);
// bits above n are kept. n is 0..32.
std::uint32_t ReverseLowBits(std::uint32_t value, unsigned n);

// Reverses the bit order of each byte in bytes[0..count).
void ReverseBitsInBytes(std::uint8_t* bytes, std::size_t count);

// Converts a block as it came from the handheld into the host form, in place.
void SyncBlockToHost(SyncBlock& block);

// Converts a host-form block into the handheld form, in place.
void SyncBlockToHandheld(SyncBlock& block);

}  // namespace tes

#include "TY_Conduit/sync_block.h"

#include <array>

#include "platform/byte_coding.h"
#include "platform/palm/sync_manager.h"

namespace tes {
namespace {

// The 32-bit words after the bit-field part of the block.
constexpr std::size_t kPlainWords[] = {kBlockBaseStamp, kBlockNumber, kBlockCounter1,
                                       kBlockCounter2};

struct Field {
  unsigned shift;
  unsigned width;
};
// Multi-bit fields of the host dateTime word (second, minute, hour, day, month).
constexpr Field kDateTimeFields[] = {{0, 7}, {7, 7}, {14, 6}, {20, 6}, {26, 5}};
constexpr Field kYearField = {0, 13};

std::uint32_t ReverseField(std::uint32_t word, Field field) {
  const std::uint32_t mask = ((1u << field.width) - 1u) << field.shift;
  const std::uint32_t reversed = ReverseLowBits((word & mask) >> field.shift, field.width);
  return (word & ~mask) | ((reversed << field.shift) & mask);
}

// Mirroring the whole word turns each field around; this puts every field's
// bits back in their normal significance.
void ReverseFieldsInBitFieldWords(SyncBlock& block) {
  std::uint32_t dateTime = LoadLE32(&block[kBlockDateTime]);
  for (Field field : kDateTimeFields) dateTime = ReverseField(dateTime, field);
  StoreLE32(&block[kBlockDateTime], dateTime);
  StoreLE32(&block[kBlockYearWord], ReverseField(LoadLE32(&block[kBlockYearWord]), kYearField));
}

}  // namespace

namespace {

// Each byte with its bits in reverse order, made at compile time.
constexpr std::array<std::uint8_t, 256> kReversedBytes = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    for (unsigned i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
    table[b] = static_cast<std::uint8_t>(r);
  }
  return table;
}();

std::uint32_t Reverse32(std::uint32_t v) {
  return (std::uint32_t{kReversedBytes[v & 0xFF]} << 24) |
         (std::uint32_t{kReversedBytes[(v >> 8) & 0xFF]} << 16) |
         (std::uint32_t{kReversedBytes[(v >> 16) & 0xFF]} << 8) |
         std::uint32_t{kReversedBytes[v >> 24]};
}

}  // namespace

std::uint32_t ReverseLowBits(std::uint32_t value, unsigned n) {
  if (n == 0) return value;
  if (n > 32) n = 32;
  const std::uint32_t low = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
  return (value & ~low) | (Reverse32(value & low) >> (32 - n));
}

void ReverseBitsInBytes(std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = kReversedBytes[bytes[i]];
  }
}

void SyncBlockToHost(SyncBlock& block) {
  for (std::size_t offset : kPlainWords) {
    StoreLE32(&block[offset], SyncHHToHostDWord(LoadLE32(&block[offset])));
  }
  // Per-byte mirror of the two bit-field words: handheld bit 31-n lands on host bit n.
  ReverseBitsInBytes(&block[kBlockDateTime], 8);
  ReverseFieldsInBitFieldWords(block);
  ReverseBitsInBytes(&block[kBlockStateFlags], 1);
}

void SyncBlockToHandheld(SyncBlock& block) {
  for (std::size_t offset : kPlainWords) {
    StoreLE32(&block[offset], SyncHostToHHDWord(LoadLE32(&block[offset])));
  }
  ReverseFieldsInBitFieldWords(block);
  ReverseBitsInBytes(&block[kBlockDateTime], 8);
  ReverseBitsInBytes(&block[kBlockStateFlags], 1);
}

}  // namespace tes

#include "TY_Conduit/sync_block.h"

#include "TY_Conduit/byte_coding.h"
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

std::uint32_t ReverseLowBits(std::uint32_t value, unsigned n) {
  if (n > 32) n = 32;
  std::uint32_t reversed = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (value & (1u << i)) reversed |= 1u << (n - 1 - i);
  }
  const std::uint32_t low = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
  return (value & ~low) | reversed;
}

void ReverseBitsInBytes(std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(ReverseLowBits(bytes[i], 8));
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

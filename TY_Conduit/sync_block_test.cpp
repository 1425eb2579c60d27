/*
 * Checks the conversion between the host and handheld forms of a sync block at three levels: the
 * bit-reversal helpers alone, byte images worked out by hand, and random blocks sent through both
 * directions. HostBlock builds an input from the bit-field words and the state byte, and Bytes
 * cuts out the run to compare. The fixed images pin down the layout itself; round trips cannot,
 * since two conversions wrong in matching ways would still undo each other.
 */
#include "TY_Conduit/sync_block.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/byte_coding.h"

namespace tes {
namespace {

TEST(ReverseLowBits, ReversesOnlyTheLowBits) {
  struct Case {
    std::uint32_t value;
    unsigned n;
    std::uint32_t expected;
  };
  // With n = 4, the low half of 0xF3 is 0011 and turns into 1100 while the upper half stays,
  // giving 0xFC. Width 0 must return the value unchanged, and width 32 has no bits above it to
  // keep.
  const Case cases[] = {
      {0x1, 1, 0x1},
      {0x1, 3, 0x4},
      {0x6, 3, 0x3},
      {0xF3, 4, 0xFC},  // bits above n stay
      {0x1, 32, 0x80000000},
      {0x80000001, 32, 0x80000001},
      {0x12345678, 0, 0x12345678},
      {0x0001, 13, 0x1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReverseLowBits(c.value, c.n), c.expected) << c.value << "/" << c.n;
  }
}

TEST(ReverseBitsInBytes, MirrorsEachByteOnItsOwn) {
  // The count is 3, so the fourth byte must stay. Mirrored, 0x35 would be 0xAC, so an overrun
  // would show.
  std::uint8_t bytes[] = {0x01, 0x80, 0xF0, 0x35};
  ReverseBitsInBytes(bytes, 3);
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(bytes[2], 0x0F);
  EXPECT_EQ(bytes[3], 0x35);  // outside the run
}

SyncBlock HostBlock(std::uint32_t dateTime, std::uint32_t yearWord, std::uint8_t stateFlags = 0) {
  SyncBlock block{};
  StoreLE32(&block[kBlockDateTime], dateTime);
  StoreLE32(&block[kBlockYearWord], yearWord);
  block[kBlockStateFlags] = stateFlags;
  return block;
}

std::vector<std::uint8_t> Bytes(const SyncBlock& block, std::size_t from, std::size_t count) {
  return {block.begin() + static_cast<std::ptrdiff_t>(from),
          block.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

TEST(SyncBlock, BitFieldWordsMatchTheHandheldLayout) {
  struct Case {
    const char* name;
    std::uint32_t hostDateTime;
    std::uint32_t hostYearWord;
    std::uint8_t hostStateFlags;
    std::vector<std::uint8_t> handheldBytes0to8;  // dateTime BE, yearWord BE, stateFlags
  };
  // The first host word is 12<<26 | 14<<20 | 9<<14 | 5<<7 | 7. Handheld fields are laid out from
  // the top bit down, giving 7<<25 | 5<<18 | 9<<12 | 14<<6 | 12<<1.
  const Case cases[] = {
      // 14 December, 09:05:07: handheld word 0x0E149398.
      {"date and time", 0x30E24287, 0, 0, {0x0E, 0x14, 0x93, 0x98, 0, 0, 0, 0, 0}},
      // Year 2008 with the syncbase flag: handheld word 0x3EC40000.
      {"year and syncbase flag",
       0,
       2008 | kSyncbaseFlagBit,
       0,
       {0, 0, 0, 0, 0x3E, 0xC4, 0x00, 0x00, 0}},
      {"yearWord bit 31 only", 0, 0x80000000, 0, {0, 0, 0, 0, 0, 0, 0, 0x01, 0}},
      {"yearWord bit 14 only", 0, 1u << 14, 0, {0, 0, 0, 0, 0, 0x02, 0, 0, 0}},
      {"dateTime spare bit", 0x80000000, 0, 0, {0, 0, 0, 0x01, 0, 0, 0, 0, 0}},
      {"month 12 only", 12u << 26, 0, 0, {0, 0, 0, 0x18, 0, 0, 0, 0, 0}},
      {"state flag bit 0", 0, 0, 0x01, {0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"state flags 0x81", 0, 0, 0x81, {0, 0, 0, 0, 0, 0, 0, 0, 0x81}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SyncBlock host = HostBlock(c.hostDateTime, c.hostYearWord, c.hostStateFlags);
    SyncBlock block = host;
    SyncBlockToHandheld(block);
    EXPECT_EQ(Bytes(block, 0, 9), c.handheldBytes0to8);
    SyncBlockToHost(block);
    // Compares all 28 bytes, so a stray write past the state byte fails too.
    EXPECT_EQ(block, host);
  }
}

TEST(SyncBlock, PlainWordsBecomeBigEndianAndReservedBytesStay) {
  SyncBlock block{};
  block[9] = 0xA1;
  block[10] = 0xB2;
  block[11] = 0xC3;
  StoreLE32(&block[kBlockBaseStamp], 0x11223344);
  StoreLE32(&block[kBlockNumber], 0x55667788);
  StoreLE32(&block[kBlockCounter1], 0x01020304);
  StoreLE32(&block[kBlockCounter2], 9);
  SyncBlockToHandheld(block);
  EXPECT_EQ(Bytes(block, 9, 3), (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3}));
  EXPECT_EQ(Bytes(block, 12, 16),
            (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x01, 0x02,
                                       0x03, 0x04, 0, 0, 0, 9}));
}

TEST(SyncBlock, EveryBlockSurvivesBothRoundTrips) {
  // The fixed seed repeats the same blocks on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int i = 0; i < 500; ++i) {
    SyncBlock original;
    for (auto& b : original) b = static_cast<std::uint8_t>(random());
    SyncBlock block = original;
    SyncBlockToHandheld(block);
    SyncBlockToHost(block);
    ASSERT_EQ(block, original);
    SyncBlockToHost(block);
    SyncBlockToHandheld(block);
    ASSERT_EQ(block, original);
  }
}

}  // namespace
}  // namespace tes

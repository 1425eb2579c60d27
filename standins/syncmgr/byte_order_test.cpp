/*
 * Checks the byte-swap calls against fixed values; the first check needs a little-endian host,
 * where the copied bytes load as 0x9893140E.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/palm/sync_manager.h"

TEST(ByteOrder, WordsAndDwordsSwapBetweenHandheldAndHost) {
  const unsigned char bigEndian[4] = {0x0E, 0x14, 0x93, 0x98};
  std::uint32_t raw;
  std::memcpy(&raw, bigEndian, 4);
  EXPECT_EQ(SyncHHToHostDWord(raw), 0x0E149398u);
  EXPECT_EQ(SyncHostToHHDWord(SyncHHToHostDWord(raw)), raw);
  EXPECT_EQ(SyncHHToHostWord(0x1234), 0x3412);
  EXPECT_EQ(SyncHostToHHWord(0x00DA), 0xDA00);
}

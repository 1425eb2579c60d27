/*
 * Checks the fixed-order store and load helpers by writing a known value, comparing the raw bytes,
 * then loading it back; the byte check catches a store and load that share the same wrong order.
 */
#include "platform/byte_coding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tes {
namespace {

// Each value at an odd offset (no alignment), with its bytes as the PC's files
// (little-endian) and the handheld's records (big-endian) hold them.
TEST(ByteCoding, LoadsAndStoresTheStatedOrderAtAnyAlignment) {
  // Index 0 stays zero as a guard; the other eight bytes just fit the 64-bit value.
  std::array<std::uint8_t, 9> bytes{};
  StoreLE16(&bytes[1], 0x1234);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 1, bytes.begin() + 3),
            (std::vector<std::uint8_t>{0x34, 0x12}));
  EXPECT_EQ(LoadLE16(&bytes[1]), 0x1234);

  StoreLE32(&bytes[1], 0x89ABCDEFu);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 1, bytes.begin() + 5),
            (std::vector<std::uint8_t>{0xEF, 0xCD, 0xAB, 0x89}));
  // Every byte here has its top bit set, so a load that sign-extended bytes would give a different
  // value.
  EXPECT_EQ(LoadLE32(&bytes[1]), 0x89ABCDEFu);

  StoreLE64(&bytes[1], 0x0102030405060708ull);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end()),
            (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(LoadLE64(&bytes[1]), 0x0102030405060708ull);

  // Overwrites the 8, 7 left by the 64-bit store, so stale bytes cannot pass.
  StoreBE16(&bytes[1], 0x1234);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 1, bytes.begin() + 3),
            (std::vector<std::uint8_t>{0x12, 0x34}));
  EXPECT_EQ(LoadBE16(&bytes[1]), 0x1234);

  StoreBE32(&bytes[1], 0x89ABCDEFu);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 1, bytes.begin() + 5),
            (std::vector<std::uint8_t>{0x89, 0xAB, 0xCD, 0xEF}));
  EXPECT_EQ(LoadBE32(&bytes[1]), 0x89ABCDEFu);
  EXPECT_EQ(bytes[0], 0) << "a store wrote before its position";
}

}  // namespace
}  // namespace tes

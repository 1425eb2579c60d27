#include "TY_Conduit/record_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace tes {
namespace {

bool AllZero(const std::uint8_t* bytes, std::size_t size) {
  return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

TEST(RecordBuffer, EveryUseSeesTheWholeBufferZeroed) {
  constexpr std::size_t kSize = 1000;
  CRecordBuffer buffer(kSize);
  // Each step writes `written` bytes and reports `used`; a report larger
  // than the buffer, or none at all (a failed transfer), counts as all of it.
  struct Step {
    std::size_t written;
    std::optional<std::size_t> used;
  };
  const Step steps[] = {{kSize, kSize}, {10, 10},           {kSize, std::nullopt},
                        {500, 500},     {kSize, kSize + 7}, {0, 0},
                        {1, 1}};
  std::uint8_t* first = nullptr;
  for (const Step& step : steps) {
    std::uint8_t* bytes = buffer.Clean();
    ASSERT_NE(bytes, nullptr);
    if (!first) first = bytes;
    EXPECT_EQ(bytes, first) << "the buffer is reused, not reallocated";
    ASSERT_TRUE(AllZero(bytes, kSize)) << "before writing " << step.written;
    std::memset(bytes, 0xA5, step.written);
    if (step.used) buffer.Used(*step.used);
  }
  EXPECT_TRUE(AllZero(buffer.Clean(), kSize));
}

}  // namespace
}  // namespace tes

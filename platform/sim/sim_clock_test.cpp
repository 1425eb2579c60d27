#include "platform/sim/sim_clock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tes::sim {
namespace {

using ::testing::MatchesRegex;

TEST(SimClockTest, RealLocalTimeInTheDefaultLocaleUnlessFixed) {
  SimClock clock;
  EXPECT_THAT(clock.LocalDateText(), MatchesRegex("[01][0-9]/[0-3][0-9]/[0-9][0-9]"));
  EXPECT_THAT(clock.LocalTimeText(), MatchesRegex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]"));
  clock.SetDateText("12/31/99");
  clock.SetTimeText("23:59:59");
  EXPECT_EQ(clock.LocalDateText(), "12/31/99");
  EXPECT_EQ(clock.LocalTimeText(), "23:59:59");
  clock.SetDateText(std::nullopt);
  EXPECT_NE(clock.LocalDateText(), "12/31/99");
}

}  // namespace
}  // namespace tes::sim

/*
 * Checks the real clock's texts by shape, since their digits change between runs, and the fixed
 * texts by value.
 */
#include "platform/sim/sim_clock.h"

#include <gtest/gtest.h>

#include <cctype>

namespace tes::sim {
namespace {

// The text with every digit shown as 9.
std::string Shape(std::string text) {
  for (char& c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) c = '9';
  }
  return text;
}

TEST(SimClockTest, RealLocalTimeInTheDefaultLocaleUnlessFixed) {
  SimClock clock;
  EXPECT_EQ(Shape(clock.LocalDateText()), "99/99/99");  // month/day/year
  EXPECT_EQ(Shape(clock.LocalTimeText()), "99:99:99");  // 24-hour
  clock.SetDateText("12/31/99");
  clock.SetTimeText("23:59:59");
  EXPECT_EQ(clock.LocalDateText(), "12/31/99");
  EXPECT_EQ(clock.LocalTimeText(), "23:59:59");
  clock.SetDateText(std::nullopt);
  // With the fixed text dropped the real date returns, which reads 12/31/99 only on the last day
  // of a year ending in 99.
  EXPECT_NE(clock.LocalDateText(), "12/31/99");
}

}  // namespace
}  // namespace tes::sim

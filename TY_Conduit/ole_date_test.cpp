/*
 * Tests the OLE date conversion in both directions, with known day numbers, round trips, rejected
 * input and rounding. Valid cases go through ToOleDate and back through FromOleDate, so an error
 * in either one shows. Rejected input is tested for each function separately, since one reports it
 * by status and the other by an empty result.
 */
#include "TY_Conduit/ole_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tes {
namespace {

TEST(OleDate, KnownDatesHaveTheirDayNumbers) {
  struct Case {
    CalendarTime time;
    double value;
  };
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},    {{1899, 12, 31, 0, 0, 0}, 1.0},
      {{1900, 1, 1, 0, 0, 0}, 2.0},  // no 29 February 1900
      {{1900, 3, 1, 0, 0, 0}, 61.0},     {{2000, 1, 1, 12, 0, 0}, 36526.5},
      {{1899, 12, 29, 6, 0, 0}, -1.25},  // before the origin the time still counts forwards
      {{100, 1, 1, 0, 0, 0}, -657434.0}, {{9999, 12, 31, 0, 0, 0}, 2958465.0},
  };
  for (const Case& c : cases) {
    const OleDate date = ToOleDate(c.time);
    EXPECT_EQ(date.status, kDateValid);
    EXPECT_DOUBLE_EQ(date.value, c.value) << c.time.year << "-" << c.time.month;
    EXPECT_EQ(FromOleDate(date), c.time);
  }
}

// The fractions are mostly not exact in binary, so this depends on rounding to the nearest second.
// Near year 9999 neighbouring doubles are about 0.00004 seconds apart, which still leaves the
// second unambiguous.
TEST(OleDate, SecondsSurviveTheRoundTrip) {
  for (int year : {0, 1899, 1900, 2008, 9999}) {
    for (int seconds : {0, 1, 7, 3599, 43200, 86399}) {
      // Splits the second of the day into fields: 3599 is 00:59:59 and 86399 is 23:59:59.
      const CalendarTime t{year, 12, 14, seconds / 3600, seconds / 60 % 60, seconds % 60};
      EXPECT_EQ(FromOleDate(ToOleDate(t)), t) << year << " " << seconds;
    }
  }
}

TEST(OleDate, InvalidFieldsGiveStatusOneAndZero) {
  const CalendarTime cases[] = {
      {2008, 2, 31, 0, 0, 0}, {2008, 0, 1, 0, 0, 0},    {2008, 13, 1, 0, 0, 0},
      {2008, 1, 0, 0, 0, 0},  {1900, 2, 29, 0, 0, 0},   {2008, 4, 31, 0, 0, 0},
      {2008, 1, 1, 24, 0, 0}, {2008, 1, 1, 0, 60, 0},   {2008, 1, 1, 0, 0, 60},
      {10000, 1, 1, 0, 0, 0}, {-1, -1, -1, -1, -1, -1},
  };
  for (const CalendarTime& t : cases) {
    const OleDate date = ToOleDate(t);
    EXPECT_EQ(date.status, kDateInvalid) << t.year << "-" << t.month << "-" << t.day;
    EXPECT_EQ(date.value, 0.0);
  }
  // Leap days that exist.
  EXPECT_TRUE(IsValidCalendarTime({2000, 2, 29, 0, 0, 0}));
  EXPECT_TRUE(IsValidCalendarTime({2008, 2, 29, 23, 59, 59}));
}

TEST(OleDate, ValuesWithoutACalendarDateGiveNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Status 2 shows that any status other than 0 counts as not valid. 1e300 is finite but far
  // beyond a 64-bit integer, so it has to be refused before the cast.
  const OleDate cases[] = {
      {kDateInvalid, 1.0},     {2, 1.0},           {kDateValid, nan},
      {kDateValid, inf},       {kDateValid, -inf}, {kDateValid, 1e300},
      {kDateValid, 2958466.0},  // 1 January 10000
      {kDateValid, -1e12},
  };
  for (const OleDate& d : cases) EXPECT_FALSE(FromOleDate(d).has_value()) << d.value;
}

TEST(OleDate, RoundsToTheNearestSecondAcrossMidnight) {
  // Just before midnight of 30 December 1899 in both directions of the origin.
  EXPECT_EQ(FromOleDate({kDateValid, 0.9999999}), (CalendarTime{1899, 12, 31, 0, 0, 0}));
  // This is 29 December, a hundredth of a second before midnight. The 86399.99 seconds round to
  // 86400, which carries into day 0.
  EXPECT_EQ(FromOleDate({kDateValid, -1.9999999}), (CalendarTime{1899, 12, 30, 0, 0, 0}));
  EXPECT_EQ(FromOleDate({kDateValid, 2.4 / 86400}), (CalendarTime{1899, 12, 30, 0, 0, 2}));
}

}  // namespace
}  // namespace tes

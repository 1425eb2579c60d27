/*
 * Converts between calendar fields and OLE dates by way of a day count from 1 January 1970.
 * ToOleDate validates the fields, turns the date into a day number and attaches the time as a
 * fraction; FromOleDate checks the range, splits the number again and rounds to seconds. Both
 * share the same pair of day-count helpers, which must stay exact inverses of each other. Nothing
 * is kept between calls.
 */
#include "TY_Conduit/ole_date.h"

#include <cmath>

namespace tes {
namespace {

constexpr int kSecondsPerDay = 86400;
constexpr int kMaxYear = 9999;

bool IsLeapYear(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly.
int DaysInMonth(long long year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January 1970 to the given proleptic Gregorian date (and back);
// the well-known era arithmetic, exact for every year we handle.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // year.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted to round down: January of year
  // 0 has y = -1 and gets era -1, year 399 of that era.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: 1 April gives (153 * 1 + 2) / 5 = 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long* year, int* month, int* day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. On the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399; without the final term it would be 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0 here. The month has to be set before the year, whose last term
  // reads it.
  const unsigned mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<long long>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

// The OLE day number of a date: days since 30 December 1899.
long long OleDayNumber(long long y, unsigned m, unsigned d) {
  // The origin itself is -25569 in days from 1970, so 1 January 1970 becomes 25569.
  return DaysFromCivil(y, m, d) - DaysFromCivil(1899, 12, 30);
}

}  // namespace

bool IsValidCalendarTime(const CalendarTime& t) {
  // The order matters: the month is checked before DaysInMonth uses it.
  return t.year >= 0 && t.year <= kMaxYear && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
         t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

OleDate ToOleDate(const CalendarTime& t) {
  if (!IsValidCalendarTime(t)) return OleDate{kDateInvalid, 0.0};
  const auto days = static_cast<double>(
      OleDayNumber(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)));
  const double fraction = (t.hour * 3600 + t.minute * 60 + t.second) / double{kSecondsPerDay};
  // Before the origin the day counts backwards but the time still forwards.
  return OleDate{kDateValid, days >= 0 ? days + fraction : days - fraction};
}

std::optional<CalendarTime> FromOleDate(const OleDate& date) {
  if (!date.IsValid() || !std::isfinite(date.value)) return std::nullopt;
  const double first = static_cast<double>(OleDayNumber(0, 1, 1));
  const double last = static_cast<double>(OleDayNumber(kMaxYear, 12, 31));
  // Keeps the cast below within range. The lower bound is a whole day under the first date,
  // because times on a negative day run downwards from its number.
  if (date.value <= first - 1.0 || date.value >= last + 1.0) return std::nullopt;

  // Truncation, not rounding down: -1.25 must split into day -1 and 0.25, which is 06:00.
  long long days = static_cast<long long>(std::trunc(date.value));
  long long seconds =
      std::llround(std::fabs(date.value - static_cast<double>(days)) * kSecondsPerDay);
  if (seconds >= kSecondsPerDay) {  // rounded up to the next midnight
    seconds -= kSecondsPerDay;
    ++days;
  }
  CalendarTime t;
  long long year = 0;
  CivilFromDays(days + DaysFromCivil(1899, 12, 30), &year, &t.month, &t.day);
  // Rounding can still leave the range: 2958465.9999999 passes the check above and becomes 1
  // January 10000.
  if (year < 0 || year > kMaxYear) return std::nullopt;
  t.year = static_cast<int>(year);
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  return t;
}

}  // namespace tes

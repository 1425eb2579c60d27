// Dates as the exchange file carries them: a status word and an OLE Automation
// date (days since 30 December 1899 00:00, the time of day as the fraction;
// for days before that origin the fraction still counts forwards within the
// day, so -1.25 is 29 December 1899 06:00). Calendar is proleptic Gregorian.
#pragma once
#include <cstdint>
#include <optional>

namespace tes {

// A local date and time to the second. Fields are plain ints so that the
// all-ones "no date" form of the sync block can be expressed (-1 each).
struct CalendarTime {
  int year = 0;
  int month = 0;   // 1-12
  int day = 0;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59
  bool operator==(const CalendarTime&) const = default;
};

// Date status in the exchange file: 0 valid; we write 1 for a date that is not
// valid, and treat every other status as not valid when reading.
constexpr std::uint32_t kDateValid = 0;
constexpr std::uint32_t kDateInvalid = 1;

struct OleDate {
  std::uint32_t status = kDateValid;
  double value = 0.0;
  bool IsValid() const { return status == kDateValid; }
};

// True for a real calendar date and time with year 0..9999 (29 February only
// in leap years, hour <= 23, minute and second <= 59).
bool IsValidCalendarTime(const CalendarTime& time);

// The OLE date of a calendar time; status kDateInvalid and value 0.0 when the
// fields do not form a valid date and time.
OleDate ToOleDate(const CalendarTime& time);

// The calendar time of an OLE date, rounded to the nearest second; nothing
// when the status is not valid or the value is not finite or outside the
// years 0..9999.
std::optional<CalendarTime> FromOleDate(const OleDate& date);

}  // namespace tes

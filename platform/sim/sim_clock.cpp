/*
 * Answers the clock's date and time texts with a test's fixed text when one is set, else by
 * formatting the host's local time at the moment of the call.
 */
#include "platform/sim/sim_clock.h"

#include <ctime>

#include "platform/sim/sim_instances.h"

namespace tes::sim {

std::string FormatLocalNow(const char* conversion) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#if defined(_WIN32)
  if (localtime_s(&local, &now) != 0) return {};
#else
  if (localtime_r(&now, &local) == nullptr) return {};
#endif
  char text[64];
  // strftime returns 0 when the text does not fit, so an overlong result comes back empty.
  const std::size_t length = std::strftime(text, sizeof text, conversion, &local);
  return std::string(text, length);
}

std::string SimClock::LocalDateText() { return date_ ? *date_ : FormatLocalNow("%x"); }
std::string SimClock::LocalTimeText() { return time_ ? *time_ : FormatLocalNow("%X"); }

SimClock& SimClock::Default() {
  static auto* clock = new SimClock;
  return *clock;
}

Clock* DefaultClock() { return &SimClock::Default(); }

}  // namespace tes::sim

// The simulated clock: the real local date and time unless a test fixes them.
#pragma once
#include <optional>
#include <string>

#include "platform/clock.h"

namespace tes::sim {

class SimClock final : public Clock {
 public:
  std::string LocalDateText() override;
  std::string LocalTimeText() override;

  // Fixed texts for the next calls; std::nullopt goes back to the real clock.
  void SetDateText(std::optional<std::string> text) { date_ = std::move(text); }
  void SetTimeText(std::optional<std::string> text) { time_ = std::move(text); }

  static SimClock& Default();

 private:
  std::optional<std::string> date_;
  std::optional<std::string> time_;
};

// Formats the current local time with strftime in the C library's default
// locale ("%x" gives 05/31/24, "%X" gives 13:07:42).
std::string FormatLocalNow(const char* conversion);

}  // namespace tes::sim

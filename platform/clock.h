// Clock seam: the local date and time texts of the log's start and finish lines.
#pragma once
#include <string>

namespace tes {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::string LocalDateText() = 0;  // strftime "%x", default locale
  virtual std::string LocalTimeText() = 0;  // strftime "%X"
};

}  // namespace tes

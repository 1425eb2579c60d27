// The clock seam on Windows: the C library's strftime in its default locale.
#include <ctime>

#include "platform/win32/win32_instances.h"

namespace tes::win32 {
namespace {

std::string FormatLocalNow(const char* conversion) {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);  // the deliverables run no threads of their own
  if (local == nullptr) return {};
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, conversion, local);
  return std::string(text, length);
}

class Win32Clock final : public Clock {
 public:
  std::string LocalDateText() override { return FormatLocalNow("%x"); }
  std::string LocalTimeText() override { return FormatLocalNow("%X"); }
};

}  // namespace

Clock* DefaultClock() { return NeverDestroyed<Win32Clock>(); }

}  // namespace tes::win32

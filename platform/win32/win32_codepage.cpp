/*
 * Answers text questions in the system's ANSI code page; the conversion from UTF-16 calls the
 * system twice, first to measure and then to fill.
 */
#include <windows.h>

#include <limits>

#include "platform/codepage.h"

namespace tes {

bool SystemIsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

std::string SystemTextFromWide(std::u16string_view units) {
  // The system call takes its length as an int and treats a length of zero as an error.
  if (units.empty() || units.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return {};
  }
  const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
  const int count = static_cast<int>(units.size());
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, count, nullptr, 0, nullptr, nullptr);
  // If measuring fails, each UTF-16 unit becomes one question mark.
  if (bytes <= 0) return std::string(units.size(), '?');
  std::string text(static_cast<std::size_t>(bytes), '\0');
  const int written =
      WideCharToMultiByte(CP_ACP, 0, wide, count, text.data(), bytes, nullptr, nullptr);
  text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return text;
}

}  // namespace tes

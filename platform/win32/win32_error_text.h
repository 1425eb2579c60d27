// The system's words for a Win32 error code (the Win32 layer only).
#pragma once
#include <windows.h>

#include <string>

#include "platform/system_error_text.h"

namespace tes::win32 {

// "error 126: The specified module could not be found" (no insert processing:
// the texts carry %-inserts nothing here can fill).
inline std::string Win32ErrorText(DWORD code) {
  char text[512] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, text, sizeof text, nullptr);
  return DescribeSystemError(code, std::string_view(text, length));
}

}  // namespace tes::win32

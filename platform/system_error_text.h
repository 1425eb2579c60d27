// The words a program shows for a system error code, from the text the system
// gives for it (both Windows layers read that text with FormatMessage).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tes {

// "error 126: The specified module could not be found": the system's text
// without its line end and final full stop, and with its first "%1" (the
// file being loaded, which the system leaves unfilled) as "this file";
// "error 126" alone when the system has no text for the code.
std::string DescribeSystemError(std::uint32_t code, std::string_view systemText);

}  // namespace tes

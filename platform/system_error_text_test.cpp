#include "platform/system_error_text.h"

#include <gtest/gtest.h>

namespace tes {
namespace {

TEST(DescribeSystemError, TrimsTheLineEndAndFillsTheFileInsert) {
  struct Case {
    std::uint32_t code;
    const char* systemText;
    const char* expected;
  };
  const Case cases[] = {
      {126, "The specified module could not be found.\r\n",
       "error 126: The specified module could not be found"},
      {193, "%1 is not a valid Win32 application.\r\n",
       "error 193: this file is not a valid Win32 application"},
      // Only the first insert is the file; full stops inside the text stay.
      {1, "%1 and %1 e.g. here. \r\n", "error 1: this file and %1 e.g. here"},
      {5, "", "error 5"},
      {87, " .\r\n", "error 87"},
      {4294967295u, "Unknown...\n", "error 4294967295: Unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeSystemError(c.code, c.systemText), c.expected) << c.systemText;
  }
}

}  // namespace
}  // namespace tes

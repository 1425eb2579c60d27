#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace tes {
namespace {

TEST(SimCodePage, WideTextMapsToWindows1252) {
  EXPECT_EQ(SystemTextFromWide(u"A\u00FF\u20AC\u2122"), "A\xFF\x80\x99");
  EXPECT_EQ(SystemTextFromWide(u"\u0081"), "\x81");  // undefined in the code page: kept
  EXPECT_EQ(SystemTextFromWide(u"\u0080"), "?");     // the euro's byte is not U+0080
  EXPECT_EQ(SystemTextFromWide(u"\xD83D"), "?");     // half of a surrogate pair
  EXPECT_EQ(SystemTextFromWide(u"\u4E2D"), "?");
  EXPECT_EQ(SystemTextFromWide(u""), "");
}

}  // namespace
}  // namespace tes

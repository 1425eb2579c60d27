#include "platform/sim/sim_registry_text.h"

#include <gtest/gtest.h>

namespace tes::sim {
namespace {

RegistryValue MakeValue(std::string name, RegistryValueType type, std::string data,
                        std::uint32_t dword = 0) {
  RegistryValue value;
  value.name = std::move(name);
  value.type = type;
  value.data = std::move(data);
  value.dword = dword;
  return value;
}

// The exact lines of each kind, with the bytes that must be escaped.
TEST(RegistryText, WritesOneLinePerKeyAndValue) {
  EXPECT_EQ(RegistryTextHeader(), "TESREG 1\n");
  EXPECT_EQ(RegistryKeyLine("Software\\Lark Field"), "K =Software\\Lark%20Field\n");
  EXPECT_EQ(RegistryValueLine(MakeValue("Exe Name", RegistryValueType::kString, "C:\\a%b")),
            "S =Exe%20Name =C:\\a%25b\n");
  EXPECT_EQ(RegistryValueLine(MakeValue("", RegistryValueType::kDword, "", 0xFFFFFFFF)),
            "D = =4294967295\n");
  EXPECT_EQ(
      RegistryValueLine(MakeValue("bin", RegistryValueType::kBinary, std::string("\x00\xff\n", 3))),
      "B =bin =%00%FF%0A\n");
}

TEST(RegistryText, ReadsKeysAndValuesInFileOrder) {
  const auto keys = ParseRegistryText(
      "TESREG 1\n"
      "K =\n"
      "\n"
      "K =Software\\Lark%20Field\n"
      "S =Exe%20Name =C:\\a%25b\n"
      "   \n"
      "D =d =7\r\n"
      "B =bin =%00%FF\n");
  ASSERT_TRUE(keys.has_value());
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].path, "");
  EXPECT_TRUE((*keys)[0].values.empty());
  const RegistryTextKey& key = (*keys)[1];
  EXPECT_EQ(key.path, "Software\\Lark Field");
  ASSERT_EQ(key.values.size(), 3u);
  EXPECT_EQ(key.values[0].name, "Exe Name");
  EXPECT_EQ(key.values[0].type, RegistryValueType::kString);
  EXPECT_EQ(key.values[0].data, "C:\\a%b");
  EXPECT_EQ(key.values[1].type, RegistryValueType::kDword);
  EXPECT_EQ(key.values[1].dword, 7u);
  EXPECT_EQ(key.values[2].type, RegistryValueType::kBinary);
  EXPECT_EQ(key.values[2].data, std::string("\x00\xff", 2));
}

TEST(RegistryText, RefusesMalformedText) {
  for (const char* text : {
           "",
           "TESREG 2\n",
           "K =a\n",                       // no header
           "TESREG 1\nS =a =b\n",          // a value before any key
           "TESREG 1\nK =a =b\n",          // a key line with a value's tokens
           "TESREG 1\nK =K\nS =a\n",       // a value without data
           "TESREG 1\nK =K\nS a =b\n",     // a token without '='
           "TESREG 1\nK =K\nS =a =%4g\n",  // a broken escape
           "TESREG 1\nK =K\nD =d =\n",
           "TESREG 1\nK =K\nD =d =-1\n",
           "TESREG 1\nK =K\nD =d =4294967296\n",
           "TESREG 1\nK =K\nX =a =b\n",
       }) {
    EXPECT_FALSE(ParseRegistryText(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace tes::sim

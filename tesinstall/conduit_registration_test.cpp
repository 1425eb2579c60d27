#include "tesinstall/conduit_registration.h"

#include <gtest/gtest.h>

namespace tes {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// A registration of another party's Datebook conduit with info, user, title,
// module and argument all empty.
CConduitRegistration OtherPartyDatebook() {
  CConduitRegistration r;
  r.creator = "date";
  r.name = "C:\\X\\d.dll";
  r.directory = "dt";
  r.remote = "DB";
  r.file = "f";
  r.integrate = 0x01020304;
  r.priority = -2;
  return r;
}

TEST(ConduitBackupFile, ShortTextsGiveTheExactBytes) {
  // clang-format off
  const Bytes expected = B({4, 'd', 'a', 't', 'e',
                            10, 'C', ':', '\\', 'X', '\\', 'd', '.', 'd', 'l', 'l',
                            2, 'd', 't',
                            2, 'D', 'B',
                            1, 'f',
                            0x04, 0x03, 0x02, 0x01,  // integrate
                            0,                       // info
                            0xFE, 0xFF, 0xFF, 0xFF,  // priority -2
                            0, 0, 0, 0});            // user, title, module, argument
  // clang-format on
  EXPECT_EQ(EncodeConduitRegistration(OtherPartyDatebook()), expected);
  auto decoded = DecodeConduitRegistration(expected.data(), expected.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, OtherPartyDatebook());
}

TEST(ConduitBackupFile, LengthPrefixFormsAtTheirLimits) {
  struct Case {
    std::size_t length;
    Bytes prefix;
  };
  const Case cases[] = {
      {0, B({0x00})},
      {254, B({0xFE})},
      {255, B({0xFF, 0xFF, 0x00})},
      {300, B({0xFF, 0x2C, 0x01})},
      {65533, B({0xFF, 0xFD, 0xFF})},
      {65534, B({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
      {70000, B({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
  };
  for (const Case& c : cases) {
    CConduitRegistration r;
    r.title = std::string(c.length, 't');
    const Bytes bytes = EncodeConduitRegistration(r);
    // creator .. file are five empty texts, then integrate, info, priority, user.
    const std::size_t at = 5 + 4 + 1 + 4 + 1;
    ASSERT_GE(bytes.size(), at + c.prefix.size()) << c.length;
    EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + c.prefix.size()), c.prefix)
        << c.length;
    EXPECT_EQ(bytes.size(), at + c.prefix.size() + c.length + 2) << c.length;
    auto decoded = DecodeConduitRegistration(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded) << c.length;
    EXPECT_EQ(*decoded, r) << c.length;
  }
}

TEST(ConduitBackupFile, EveryShorterFileIsRefused) {
  CConduitRegistration r = OtherPartyDatebook();
  r.argument = std::string(300, 'a');  // a long prefix in the last field
  const Bytes bytes = EncodeConduitRegistration(r);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(DecodeConduitRegistration(bytes.data(), size)) << size;
  }
  Bytes longer = bytes;
  longer.push_back(0x55);  // trailing bytes do not matter
  EXPECT_TRUE(DecodeConduitRegistration(longer.data(), longer.size()));
}

TEST(ConduitBackupFile, MalformedPrefixesAreRefused) {
  // A wide-text marker, and a 32-bit length far beyond the data.
  for (const Bytes& bytes :
       {B({0xFF, 0xFE, 0xFF, 0x00}), B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'x'})}) {
    EXPECT_FALSE(DecodeConduitRegistration(bytes.data(), bytes.size()));
  }
}

}  // namespace
}  // namespace tes

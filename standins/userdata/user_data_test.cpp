#include "platform/palm/user_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "standins/userdata/user_data_sim.h"

namespace {

class UserDataStandIn : public ::testing::Test {
 protected:
  void SetUp() override { UdSimReset(); }
  void TearDown() override { UdSimReset(); }
};

TEST_F(UserDataStandIn, AnswersTheFoldersItWasGiven) {
  UdSimSetDataFolder("C:\\Palm\\");
  UdSimSetUserFolder(3, "JonesP");
  char buffer[260] = {};
  std::uint16_t size = sizeof buffer;
  EXPECT_GE(UdGetDataFolder(buffer, &size), 1);
  EXPECT_STREQ(buffer, "C:\\Palm\\");
  EXPECT_EQ(size, 260);
  EXPECT_GE(UdGetUserFolder(3, buffer, &size), 0);
  EXPECT_STREQ(buffer, "JonesP");
}

TEST_F(UserDataStandIn, FailsWithoutWritingPastTheBuffer) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  std::uint16_t size = 4;
  EXPECT_LT(UdGetDataFolder(buffer, &size), 1);  // no data folder yet
  UdSimSetDataFolder("C:\\Palm\\");
  EXPECT_LT(UdGetDataFolder(buffer, &size), 1);  // does not fit in 4
  // The folder's eight characters and its terminator: the failed query reports the room it needs.
  EXPECT_EQ(size, 9);
  EXPECT_EQ(buffer[0], 'x');
  // The failure left 9 in size, more than this buffer holds.
  size = 8;
  EXPECT_LT(UdGetUserFolder(7, buffer, &size), 0);  // unknown user
  UdSimSetUserFolder(7, "A very long user name");
  EXPECT_LT(UdGetUserFolder(7, buffer, &size), 0);
  EXPECT_EQ(buffer[0], 'x');
  tes::sim::UserDataFaults().FailNth("UdGetDataFolder", 1, -4);
  size = 8;
  UdSimSetDataFolder("C:\\P\\");
  EXPECT_EQ(UdGetDataFolder(buffer, &size), -4);
  EXPECT_EQ(UdGetDataFolder(buffer, &size), 1);
}

// The queries use all the room they are given and nothing beyond it; cut
// to fit, a folder loses its terminator.
TEST_F(UserDataStandIn, UsesTheWholeRoomItIsGivenAndNoMore) {
  UdSimSetDataFolder("C:\\P\\");
  UdSimSetUserFolder(3, "JonesP");
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    UdSimSetCutToFit(cut);
    char buffer[12];
    std::memset(buffer, 'x', sizeof buffer);
    std::uint16_t size = 10;
    EXPECT_EQ(UdGetDataFolder(buffer, &size), 1);
    // Five characters, the terminator and four filler bytes make ten; the explicit length keeps
    // the expected string from ending at its embedded zero.
    EXPECT_EQ(std::string(buffer, 10), std::string("C:\\P\\\0\x7F\x7F\x7F\x7F", 10));
    EXPECT_EQ(std::string(buffer + 10, 2), "xx");
    std::memset(buffer, 'x', sizeof buffer);
    size = 4;
    EXPECT_EQ(UdGetUserFolder(3, buffer, &size), cut ? 0 : -2);
    EXPECT_EQ(UdSimUserFolderRoomGiven(), 4);
    // "JonesP" needs seven bytes: cut to four it leaves "Jone", and the untouched fifth byte shows
    // that no terminator was added.
    EXPECT_EQ(std::string(buffer, 5), cut ? "Jonex" : "xxxxx");
  }
  UdSimSetSizeAfterDataFolder(0);
  char buffer[8];
  std::uint16_t size = sizeof buffer;
  EXPECT_EQ(UdGetDataFolder(buffer, &size), 1);
  EXPECT_EQ(size, 0);
}

}  // namespace

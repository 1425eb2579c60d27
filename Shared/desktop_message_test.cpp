/*
 * Pins down the record's byte layout, the cut at 259 characters, the reading rule for
 * '#'-separated texts and the composers' self-check. The plain tests compare bytes and fields
 * directly. The ComposerCheck tests need a log: the fixture maps drive C to a temporary directory
 * and makes a log there current, so that failed checks can be counted by the source file name they
 * leave in it.
 */
#include "Shared/desktop_message.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "Shared/desktop_channel.h"
#include "Shared/logfile.h"
#include "platform/sim/sim_files.h"

namespace tes {
namespace {

// The user number is expected as one raw byte of value 3 at the start of the text, not as the
// digit '3'. Comparing the whole array also proves that the rest of the text and the three words
// are zero.
TEST(DesktopMessage, UserNotifyBytesForUserThree) {
  const auto bytes = MakeUserNotifyMessage(3).Encode();
  std::array<std::uint8_t, 276> expected{};
  expected[0] = 0x03;
  expected[260] = 14;
  EXPECT_EQ(bytes, expected);
}

TEST(DesktopMessage, TextIsCutTo259CharactersAndWordsAreZero) {
  const std::string long_text(300, 'a');
  CDesktopMessage message(kMsgFindSyncbase, long_text);
  EXPECT_EQ(message.Text(), std::string(259, 'a'));
  // Byte 259 is the terminator that the cut must leave, and kind 7 fills only the lowest of its
  // four bytes, so the loop can expect zeros from 261 on.
  const auto bytes = message.Encode();
  EXPECT_EQ(bytes[258], 'a');
  EXPECT_EQ(bytes[259], 0);
  EXPECT_EQ(bytes[260], 7);
  for (std::size_t i = 261; i < 276; ++i) EXPECT_EQ(bytes[i], 0) << i;

  // A negative kind and words go out little-endian.
  CDesktopMessage words(-2, "x");
  words.word1 = 0x11223344;
  const auto wordBytes = words.Encode();
  EXPECT_EQ(std::vector<std::uint8_t>(wordBytes.begin() + 260, wordBytes.begin() + 268),
            (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11}));
}

// Fits exactly when the message carries the text whole.
TEST(DesktopMessage, TextFitsWhenTheMessageCarriesItWhole) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    bool fits;
  } cases[] = {
      {"", true},
      {std::string(259, 'a'), true},
      {std::string(260, 'a'), false},
      {"a\0b"s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(FitsDesktopText(c.text), c.fits);
    // Sends the same text through a real message, so the predicate and the constructor cannot
    // drift apart. The text with a zero byte comes back as "a" and therefore differs.
    EXPECT_EQ(CDesktopMessage(kMsgFindSyncbase, c.text).Text() == c.text, c.fits);
  }
}

TEST(DesktopMessage, DecodeTakesExactly276Bytes) {
  CDesktopMessage original(kMsgSyncbaseInfo, "#1#1#2#3#4#Work");
  // A nonzero last word makes the round trip cover the end of the record too; -1 becomes four 0xFF
  // bytes.
  original.word3 = -1;
  const auto bytes = original.Encode();
  auto decoded = CDesktopMessage::Decode(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded.has_value());
  // Encoding again compares all fields at once, as the struct has no equality operator.
  EXPECT_EQ(decoded->Encode(), bytes);
  EXPECT_FALSE(CDesktopMessage::Decode(bytes.data(), 275).has_value());
  EXPECT_FALSE(CDesktopMessage::Decode(bytes.data(), 277).has_value());
  EXPECT_FALSE(CDesktopMessage::Decode(nullptr, 276).has_value());
  // A text field without a zero byte is read as 259 characters.
  std::array<std::uint8_t, 276> full{};
  full.fill('z');
  EXPECT_EQ(CDesktopMessage::Decode(full.data(), full.size())->Text(), std::string(259, 'z'));
}

TEST(DesktopMessage, SplitFollowsTheReadingRule) {
  struct Case {
    const char* text;
    std::size_t numbers;
    bool withString;
    std::optional<DesktopTextFields> fields;
  };
  // The accepted rows cover both 32-bit extremes, '#' inside the string, and an empty string after
  // a closing '#'. That last one differs from the row without the sixth '#', which is refused.
  const Case cases[] = {
      {"#1#7#70031#70031", 3, false, DesktopTextFields{{7, 70031, 70031}, std::nullopt}},
      {"#1#-5#0#2147483647#-2147483648#A#B#", 4, true,
       DesktopTextFields{{-5, 0, 2147483647, -2147483647 - 1}, "A#B#"}},
      {"#1#1#2#3#4#", 4, true, DesktopTextFields{{1, 2, 3, 4}, ""}},
      {"#1#7#70031", 3, false, std::nullopt},          // a field missing
      {"#1#7#70031#70031#9", 3, false, std::nullopt},  // one too many
      {"#2#7#70031#70031", 3, false, std::nullopt},    // first field not "1"
      {"#12#7#70031#70031", 3, false, std::nullopt},
      {"#1#7#x#70031", 3, false, std::nullopt},
      {"#1#7##70031", 3, false, std::nullopt},
      {"#1#2147483648#0#0", 3, false, std::nullopt},  // does not fit 32 bits
      {"#1#1#2#3#4", 4, true, std::nullopt},          // no string field
      {"", 3, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitDesktopText(c.text, c.numbers, c.withString), c.fields) << c.text;
  }
}

// The failed-check reports land in the current log; read them back.
class ComposerCheck : public ::testing::Test {
 protected:
  // The log must be set after the drive is mapped, because its path on C: leads to root_ only
  // through that mapping. The random suffix keeps runs at the same time out of each other's
  // directory.
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("tes_compose_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root_);
    sim::SimFiles::MapDrive('C', root_.string());
    SetCurrentLog(std::make_shared<CLogFile>("C:\\", "TYCND.LOG", kMaxLogSize));
  }
  // The log goes first, so no report is written while its directory is being removed. CLogFile
  // holds the file open only during Append, so no open handle is left behind.
  void TearDown() override {
    SetCurrentLog(nullptr);
    sim::SimFiles::MapDrive('C', "");
    std::filesystem::remove_all(root_);
  }
  // Gives an empty text when the log does not exist, which is the normal state before the first
  // report, since Append creates the file.
  std::string LogText() {
    std::ifstream in(root_ / "TYCND.LOG", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::filesystem::path root_;
};

TEST_F(ComposerCheck, ShortTextsPassWithoutReport) {
  EXPECT_EQ(ComposeDesktopText(7, 70031, 70031), "#1#7#70031#70031");
  EXPECT_EQ(ComposeDesktopText(-1, 0, 2, -2147483647 - 1, "Work # 2"),
            "#1#-1#0#2#-2147483648#Work # 2");
  // 258 characters: still fine.
  const std::string name(258 - 11, 'n');
  EXPECT_EQ(ComposeDesktopText(1, 2, 3, 4, name).size(), 258u);
  // Nothing at all may have been logged, not merely nothing from the composers.
  EXPECT_EQ(LogText(), "");
}

TEST_F(ComposerCheck, LongTextsAreReportedAndCut) {
  // 259 characters fit the message but are reported all the same.
  const std::string text259 = ComposeDesktopText(1, 2, 3, 4, std::string(259 - 11, 'n'));
  EXPECT_EQ(text259.size(), 259u);
  // Only the length check fires: cutting 259 characters to 259 changes nothing, so the text still
  // splits back into its fields.
  EXPECT_EQ(Count(LogText(), "desktop_message.cpp ("), 1) << LogText();

  // Longer: reported as too long, and again as not splitting back to its name.
  const std::string cut = ComposeDesktopText(1, 2, 3, 4, std::string(400, 'n'));
  EXPECT_EQ(cut, "#1#1#2#3#4#" + std::string(259 - 11, 'n'));
  // One report from the first call and two from this one. The text of 411 characters is too long,
  // and after the cut its name has 248 characters instead of 400.
  EXPECT_EQ(Count(LogText(), "desktop_message.cpp ("), 3) << LogText();
}

// The four numbers take room before the string: what fits is what the
// composer takes without a report.
TEST_F(ComposerCheck, ComposedTextFitsWhenTheComposerTakesItWithoutReport) {
  // Written as a subtraction because 2147483648 does not fit an int, so negating it would not give
  // an int constant. Each such number takes 11 characters: 2 + 4 + 44 + 1 + 207 = 258.
  constexpr std::int32_t kMin = -2147483647 - 1;
  const struct {
    std::int32_t number;  // all four
    std::size_t nameLength;
    bool fits;
  } cases[] = {
      {1, 247, true},                         // "#1#1#1#1#1#" and the name: 258 characters
      {1, 248, false},    {kMin, 207, true},  // the longest numbers
      {kMin, 208, false}, {0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + std::to_string(c.nameLength));
    const std::string name(c.nameLength, 'n');
    // The log keeps growing over the cases, so each one is judged by whether its own call added a
    // report.
    const int reportsBefore = Count(LogText(), "desktop_message.cpp (");
    EXPECT_EQ(FitsDesktopText(c.number, c.number, c.number, c.number, name), c.fits);
    ComposeDesktopText(c.number, c.number, c.number, c.number, name);
    EXPECT_EQ(Count(LogText(), "desktop_message.cpp (") == reportsBefore, c.fits);
  }
  using namespace std::string_literals;
  // Refused for the zero byte alone; the composed text would have only 14 characters.
  EXPECT_FALSE(FitsDesktopText(1, 2, 3, 4, "a\0b"s));
}

}  // namespace
}  // namespace tes

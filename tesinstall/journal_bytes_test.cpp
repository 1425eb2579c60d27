// The journal value's bytes: exactly what a run of ours writes decodes, and
// nothing else does - no length in a longer form than its own, no bytes
// after the end - so that a value that decodes has one reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tesinstall/sibling_journal.h"

namespace tes {
namespace {

// In service from C:\A\ (5 bytes), no former folder, priority 2, nothing
// replaced.
const std::vector<std::uint8_t> kInService = {0x01, 0x02, 0x05, 'C',  ':',  '\\', 'A', '\\',
                                              0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00};

TEST(JournalBytes, WhatIsWrittenDecodesToItself) {
  const auto journal = DecodeSiblingJournal(kInService.data(), kInService.size());
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->phase, JournalPhase::kInService);
  EXPECT_EQ(journal->folder, "C:\\A\\");
  EXPECT_EQ(journal->ourPriority, 2);
  EXPECT_FALSE(journal->image);
  EXPECT_EQ(EncodeSiblingJournal(*journal), kInService);
}

TEST(JournalBytes, OtherFormsOfTheSameJournalAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> wordLength = kInService;  // the folder's length as 0xFF and 16 bits
  wordLength.erase(wordLength.begin() + 2);
  wordLength.insert(wordLength.begin() + 2, {0xFF, 0x05, 0x00});
  std::vector<std::uint8_t> emptyAsWord = kInService;  // the empty former folder the same way
  emptyAsWord.erase(emptyAsWord.begin() + 8);
  emptyAsWord.insert(emptyAsWord.begin() + 8, {0xFF, 0x00, 0x00});
  std::vector<std::uint8_t> trailing = kInService;
  trailing.push_back(0x00);
  const Case cases[] = {
      {"a length as 16 bits", wordLength},
      {"an empty text's length as 16 bits", emptyAsWord},
      {"a byte after the end", trailing},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodeSiblingJournal(c.bytes.data(), c.bytes.size())) << c.what;
  }
}

}  // namespace
}  // namespace tes

// The journal value's bytes: exactly what a run of ours writes (this
// version's, or the version before, which had no check sum) decodes, and
// nothing else does - no length in a longer form than its own, no bytes
// after the end, even under a check sum that matches - so that a value that
// decodes has one reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tesinstall/sibling_journal.h"

namespace tes {
namespace {

// In service from C:\A\ (5 bytes), no former folder, priority 2, nothing
// replaced: as the version before wrote it, and as this one writes it (the
// backup file beside the programs not its own, then its CRC-32).
const std::vector<std::uint8_t> kVersion1 = {0x01, 0x02, 0x05, 'C',  ':',  '\\', 'A', '\\',
                                             0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00};
const std::vector<std::uint8_t> kVersion2 = {0x02, 0x02, 0x05, 'C',  ':',  '\\', 'A',
                                             '\\', 0x00, 0x01, 0x02, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0x6a, 0xa9, 0x62, 0xc5};

// The bytes with a CRC-32 of their own appended, as a careful forger would.
std::vector<std::uint8_t> WithSum(std::vector<std::uint8_t> body) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : body) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  for (int shift = 0; shift < 32; shift += 8)
    body.push_back(static_cast<std::uint8_t>(crc >> shift));
  return body;
}

TEST(JournalBytes, BothVersionsDecodeAndThisOneIsWritten) {
  for (const auto* bytes : {&kVersion1, &kVersion2}) {
    const auto journal = DecodeSiblingJournal(bytes->data(), bytes->size());
    ASSERT_TRUE(journal) << "version " << int((*bytes)[0]);
    EXPECT_EQ(journal->phase, JournalPhase::kInService);
    EXPECT_EQ(journal->folder, "C:\\A\\");
    EXPECT_EQ(journal->ourPriority, 2);
    EXPECT_FALSE(journal->image);
    EXPECT_EQ(EncodeSiblingJournal(*journal), kVersion2);
  }
}

TEST(JournalBytes, OtherFormsOfTheSameJournalAreRefused) {
  // The folder's length as 0xFF and 16 bits; the empty former folder's too.
  auto wordLength = [](std::vector<std::uint8_t> bytes, std::size_t at) {
    const std::uint8_t length = bytes[at];
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), {0xFF, length, 0x00});
    return bytes;
  };
  const std::vector<std::uint8_t> body2(kVersion2.begin(), kVersion2.end() - 4);
  std::vector<std::uint8_t> trailing1 = kVersion1, trailing2 = body2;
  trailing1.push_back(0x00);
  trailing2.push_back(0x00);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"version 1, a length as 16 bits", wordLength(kVersion1, 2)},
      {"version 1, an empty text's length as 16 bits", wordLength(kVersion1, 8)},
      {"version 1, a byte after the end", trailing1},
      {"version 2, a length as 16 bits, its sum right", WithSum(wordLength(body2, 2))},
      {"version 2, a byte after the end, its sum right", WithSum(trailing2)},
  };
  ASSERT_EQ(WithSum(body2), kVersion2);
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodeSiblingJournal(c.bytes.data(), c.bytes.size())) << c.what;
  }
}

}  // namespace
}  // namespace tes

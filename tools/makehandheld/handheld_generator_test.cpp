/*
 * Checks generated outlines by decoding them again and measuring the items, by comparing databases
 * built from equal and different seeds, and by building sizes around the record limit. The seeds
 * are fixed, so each run sees the same data.
 */
#include "tools/makehandheld/handheld_generator.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tes::tools {
namespace {

TEST(HandheldGenerator, ASyncbaseShapedLikeRealOutlines) {
  const sim::SimDatabase outline = GenerateOutline({2000, 7});
  std::vector<sim::SimItem> items;
  std::string error;
  ASSERT_TRUE(sim::DecodeOutline(outline, items, error)) << error;
  ASSERT_EQ(items.size(), 2000u);
  EXPECT_TRUE(items[0].syncbase);
  EXPECT_EQ(items[0].level, 0);
  EXPECT_FALSE(items[0].history.empty());

  std::size_t withText = 0;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const sim::SimItem& item = items[i];
    SCOPED_TRACE(i);
    EXPECT_FALSE(item.syncbase);
    EXPECT_GE(item.caption.size(), 10u);
    EXPECT_LE(item.caption.size(), 60u);
    EXPECT_GE(item.level, 1);
    EXPECT_LE(item.level, 4);
    // The item before the first one is the root at level 0, so the first item has to be at level
    // 1.
    EXPECT_LE(item.level, items[i - 1].level + 1) << "no level skipped";
    if (!item.text.empty()) {
      ++withText;
      EXPECT_GE(item.text.size(), 100u);
      EXPECT_LE(item.text.size(), 500u);
      // The first line break falls at byte 40 to 80, so a text of at least 100 bytes has one.
      EXPECT_NE(item.text.find('\n'), std::string::npos);
    }
  }
  // Whole-number limits around the 30 percent chance: 499 and 699 of the 1999 items below the
  // root.
  EXPECT_GT(withText, 1999u * 25 / 100);
  EXPECT_LT(withText, 1999u * 35 / 100);
  std::size_t recordBytes = 0;
  for (const sim::SimItem& item : items) recordBytes += sim::EncodeSimItem(item).size();
  EXPECT_EQ(ItemRecordBytes(outline), recordBytes) << "the header record is not counted";
}

TEST(HandheldGenerator, TheSameSeedGivesTheSameBytesAndAnotherOtherBytes) {
  EXPECT_EQ(GenerateOutline({300, 1}), GenerateOutline({300, 1}));
  EXPECT_NE(GenerateOutline({300, 1}).records, GenerateOutline({300, 2}).records);
}

TEST(HandheldGenerator, SizesAtAndPastTheLimitOfOneDatabase) {
  // The header takes one record, so 65534 items fill 65535 records and one more item must throw.
  EXPECT_EQ(GenerateOutline({65534, 1}).records.size(), 65535u);
  EXPECT_THROW(GenerateOutline({65535, 1}), std::invalid_argument);
  EXPECT_EQ(GenerateOutline({1, 1}).records.size(), 2u);  // the root and the header
}

}  // namespace
}  // namespace tes::tools

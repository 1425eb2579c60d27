/*
 * Pins the record format to bytes written out by hand, then checks that decoding gives the same
 * items back. Comparing with literal bytes matters because a round trip alone would still pass if
 * encoder and decoder shared the same wrong offset. Further tests cover the refusal of items that
 * do not fit, records cut short at every length, and the header's place at the end of a built
 * outline.
 */
#include "standins/handheld/outline_builder.h"

#include <gtest/gtest.h>

namespace tes::sim {
namespace {

// The multi-byte numbers are made of differing bytes, so a swapped byte order or a shifted offset
// shows up in the comparison.
TEST(ItemRecord, EncodesTheHandheldLayoutByteForByte) {
  SimItem item;
  item.caption = "Cap";
  item.text = "a\nb";
  item.level = 0x0102;
  item.flagA = 0xA1;
  item.flagB = 0xB2;
  item.flagC = 0xC3;
  item.flagD = 0xD4;
  item.aux = std::make_pair(0x01020304u, 0x05060708u);
  item.sync.second = 7;
  item.sync.minute = 5;
  item.sync.hour = 9;
  item.sync.day = 14;
  item.sync.month = 12;
  item.sync.year = 2008;
  item.sync.stateFlags = 0x01;
  item.sync.reserved = {0xE1, 0xE2, 0xE3};
  item.sync.baseStamp = 0x11121314;
  item.sync.number = 0x21222324;
  item.sync.counter1 = 0x31323334;
  item.sync.counter2 = 0x41424344;

  // The date word is 7<<25 | 5<<18 | 9<<12 | 14<<6 | 12<<1 = 0x0E149398, and the year word is
  // 2008<<19 = 0x3EC00000.
  const std::vector<std::uint8_t> expected = {
      0x00, 0xA1, 0x00, 0x08, 0x00, 0x00, 0x01, 0x02,  // noText, flagA, stringsSize, history, level
      0x00, 0x00, 0x00, 0x42, 0xB2, 0x00,              // reserved, headSize 66, flagB, reserved
      0x0E, 0x14, 0x93, 0x98,                          // 14 Dec 09:05:07
      0x3E, 0xC0, 0x00, 0x00,                          // year 2008
      0x80, 0xE1, 0xE2, 0xE3,                          // state bit 0 -> handheld bit 7
      0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x31, 0x32, 0x33,
      0x34, 0x41, 0x42, 0x43, 0x44, 0x00, 0x00, 0x01, 0xC3, 0x00, 0x00,  // reserved, hasAux, flagC
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,                    // aux
      0xD4, 0x00,                                                        // flagD
      'C',  'a',  'p',  0x00, 'a',  '\n', 'b',  0x00};
  EXPECT_EQ(EncodeSimItem(item), expected);
  EXPECT_EQ(DecodeSimItem(expected), item);
}

TEST(ItemRecord, SyncBlockFlagsSitWhereTheHandheldKeepsThem) {
  SimSyncFields fields;
  fields.year = 2008;
  auto block = EncodeSimSyncBlock(fields, true);
  // The syncbase bit, 0x00040000, joins the year's 0x3EC00000 and turns C0 into C4.
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 4, block.begin() + 8),
            (std::vector<std::uint8_t>{0x3E, 0xC4, 0x00, 0x00}));
  fields = {};
  // The highest host flag mirrors to the lowest handheld bit, and spare is the lowest bit of the
  // date word, so each word should come out as 1.
  fields.yearFlags = 1u << 31;
  fields.spare = true;
  block = EncodeSimSyncBlock(fields, false);
  EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 8),
            (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 1}));
  // Starts as true so that the check below proves the decoder wrote false.
  bool syncbase = true;
  EXPECT_EQ(DecodeSimSyncBlock(block, &syncbase), fields);
  EXPECT_FALSE(syncbase);
}

TEST(ItemRecord, SyncbaseRootCarriesItsHistoryAfterTheCaption) {
  SimItem root;
  root.caption = "S";
  root.syncbase = true;
  root.history = {{5, 1}, {7, 2}};
  const std::vector<std::uint8_t> record = EncodeSimItem(root);
  // The head, then "S" with its NUL, then two pairs of eight bytes.
  ASSERT_EQ(record.size(), 58u + 2 + 16);
  EXPECT_EQ(record[0], 1);    // no text
  EXPECT_EQ(record[5], 2);    // history count
  EXPECT_EQ(record[11], 60);  // headSize excludes the pairs
  // Pairs begin at 60. The first key's low byte is its fourth, at 63, and the second value's low
  // byte is the last of the 16, at 75.
  EXPECT_EQ(record[60 + 3], 5);
  EXPECT_EQ(record[60 + 15], 2);
  EXPECT_EQ(DecodeSimItem(record), root);
}

TEST(ItemRecord, ItemsTheFormatCannotHoldAreRefused) {
  SimItem both;
  // Set so that the history rule for non-syncbase items passes and only the clash of text with
  // pairs is left to throw.
  both.syncbase = true;
  both.text = "t";
  both.history = {{1, 1}};
  SimItem orphanHistory;
  orphanHistory.history = {{1, 1}};
  SimItem nul;
  // The explicit length keeps the NUL and the "b"; without it the string would end after "a".
  nul.caption = std::string("a\0b", 3);
  SimItem huge;
  huge.text = std::string(70000, 'x');
  for (const SimItem* item : {&both, &orphanHistory, &nul, &huge}) {
    EXPECT_THROW(EncodeSimItem(*item), std::invalid_argument);
  }
}

// Tries each proper prefix of two valid records. Up to 57 bytes the head check fails; beyond that
// a caption, a text or a history pair is cut off. Dropping just the final byte removes the text's
// NUL or part of the last value, so even that must fail.
TEST(ItemRecord, ShortOrUnterminatedRecordsFailWithAMessage) {
  SimItem item;
  item.caption = "Caption";
  item.text = "Text";
  const std::vector<std::uint8_t> withText = EncodeSimItem(item);
  SimItem root;
  root.caption = "R";
  root.syncbase = true;
  root.history = {{1, 2}, {3, 4}};
  const std::vector<std::uint8_t> withHistory = EncodeSimItem(root);
  for (const auto* record : {&withText, &withHistory}) {
    for (std::size_t size = 0; size < record->size(); ++size) {
      std::string error;
      EXPECT_FALSE(DecodeSimItem(std::span(record->data(), size), &error)) << size;
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(OutlineBuilder, BuildsTheOutlineWithItsHeaderRecordLast) {
  const SimDatabase db =
      OutlineBuilder().Syncbase("Work", 2, {{9, 9}}).Item("Plan", 3, "x").Header(11, 0x5A).Build();
  EXPECT_EQ(db.name, "Tessary Outline DB");
  EXPECT_EQ(db.creator, FourCC("Tsry"));
  ASSERT_EQ(db.records.size(), 3u);
  EXPECT_EQ(db.records[0].uniqueId, 1u);
  EXPECT_EQ(db.records[2].uniqueId, 3u);
  const std::vector<std::uint8_t>& header = db.records[2].data;
  ASSERT_EQ(header.size(), 540u);
  // Building the string from a plain pointer stops at the NUL in byte 7, so this also checks that
  // the signature is terminated.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data())), "TYPP DB");
  EXPECT_EQ((std::vector<std::uint8_t>(header.begin() + 8, header.begin() + 12)),
            (std::vector<std::uint8_t>{0, 0, 0, 11}));
  EXPECT_EQ(header[18], 0x5A);

  std::vector<SimItem> items;
  std::string error;
  ASSERT_TRUE(DecodeOutline(db, items, error)) << error;
  // Three records give two items, since the header is left out.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].caption, "Work");
  EXPECT_TRUE(items[0].syncbase);
  EXPECT_EQ(items[1].text, "x");
  EXPECT_EQ(items[1].level, 3);
}

}  // namespace
}  // namespace tes::sim

/*
 * Checks the byte layout of one item record by running the decoder and the encoder against
 * hand-written bytes and against each other. A constant root record is decoded whole, cut short,
 * or copied and patched at fixed offsets, and the outcome is compared with values worked out by
 * hand. The cases rely on a 58-byte big-endian head, then the caption with its NUL, then either a
 * text with its NUL or history pairs of 8 bytes each. Later tests cover size limits, deep copies
 * and the line end conversion on its own.
 */
#include "TY_Conduit/item_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/byte_coding.h"

namespace tes {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A syncbase root as the handheld stores it: caption "Root", level 2, flags
// 1-4, aux present, 14 December 2008 09:05:07, history (5,1), (7,2), (5,3).
const Bytes kRootRecord = {
    0x01, 0x01, 0x00, 0x05, 0x00, 0x03, 0x00, 0x02,  // noText, flagA, stringsSize, count, level
    0x00, 0x00, 0x00, 0x3F, 0x02, 0x00,              // reserved, headSize 63, flagB, reserved
    0x0E, 0x14, 0x93, 0x98, 0x3E, 0xC4, 0x00, 0x00,  // dateTime, yearWord
    0x80, 0xAA, 0xBB, 0xCC,                          // stateFlags (host 0x01), reserved
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,  // baseStamp, number
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x09,  // counter1, counter2
    0x00, 0x00, 0x01, 0x03, 0x00, 0x00,              // reserved, hasAux, flagC, reserved
    0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,  // aux
    0x04, 0x00,                                      // flagD, reserved
    'R',  'o',  'o',  't',  0x00,                    // caption
    0,    0,    0,    5,    0,    0,    0,    1,    0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 3,
};

// Gives an empty list both for an item without a history and for one whose history has no pairs,
// so a test that must tell the two apart has to ask HasHistory() as well.
std::vector<SyncHistoryEntry> EntriesOf(const CPPItem& item) {
  return item.syncInfo && item.syncInfo->HasHistory() ? item.syncInfo->History()->Entries()
                                                      : std::vector<SyncHistoryEntry>{};
}

std::unique_ptr<CPPItem> Decode(const Bytes& record, RecordError* error = nullptr) {
  return DecodeItemRecord(record.data(), record.size(), error);
}

// The buffer is cut to the size the encoder reports, so comparing the result checks the length
// along with the bytes. An unexpected error is recorded without ending the test, and the buffer is
// still returned.
Bytes Encode(const CPPItem& item, RecordError expected = RecordError::kNone) {
  Bytes buffer(kItemRecordBufferSize, 0);
  std::size_t size = 1;
  EXPECT_EQ(EncodeItemRecord(item, buffer.data(), buffer.size(), &size), expected);
  buffer.resize(size);
  return buffer;
}

TEST(ItemRecord, DecodesTheRootRecord) {
  const auto item = Decode(kRootRecord);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->caption, "Root");
  EXPECT_EQ(item->text, "");
  EXPECT_EQ(item->level, 2);
  EXPECT_EQ(item->flagA, 1);
  EXPECT_EQ(item->flagB, 2);
  EXPECT_EQ(item->flagC, 3);
  EXPECT_EQ(item->flagD, 4);
  EXPECT_EQ(item->aux, (AuxPair{0x12345678, 0x9ABCDEF0}));
  ASSERT_TRUE(item->syncInfo);
  const SyncBlock block = item->syncInfo->GetBlock();
  // The record is big-endian while the block is read as little-endian, and the state flags 0x80
  // become 0x01, so the fields are converted on the way in, not copied byte for byte.
  EXPECT_EQ(LoadLE32(&block[kBlockDateTime]), 0x30E24287u);
  // The year and the syncbase mark share one word, so the expected value combines both.
  EXPECT_EQ(LoadLE32(&block[kBlockYearWord]), 2008u | kSyncbaseFlagBit);
  EXPECT_EQ(block[kBlockStateFlags], 0x01);
  EXPECT_EQ(LoadLE32(&block[kBlockCounter2]), 9u);
  // Set-or-append: the later (5,3) replaces (5,1) in place.
  EXPECT_EQ(EntriesOf(*item), (std::vector<SyncHistoryEntry>{{5, 3}, {7, 2}}));
}

TEST(ItemRecord, EveryShorterPrefixFailsCleanly) {
  // The record has 87 bytes: 58 of head, 5 of caption and three pairs of 8. The cuts therefore
  // fall inside each of these parts, and size 0 covers empty input.
  for (std::size_t size = 0; size < kRootRecord.size(); ++size) {
    // A copy of exactly `size` bytes, so a read past it is caught by the sanitizers.
    const Bytes prefix(kRootRecord.begin(),
                       kRootRecord.begin() + static_cast<std::ptrdiff_t>(size));
    RecordError error = RecordError::kNone;
    EXPECT_EQ(DecodeItemRecord(prefix.data(), prefix.size(), &error), nullptr) << size;
    EXPECT_NE(error, RecordError::kNone) << size;
  }
}

TEST(ItemRecord, MalformedRecordsNameTheirFault) {
  // The first 63 bytes are the head and "Root" with its NUL, which leaves room for a different
  // tail.
  Bytes textRecord(kRootRecord.begin(), kRootRecord.begin() + 63);
  textRecord[0] = 0;                           // has a text...
  textRecord[5] = 0;                           // ...and no pairs
  textRecord.insert(textRecord.end(), {'x'});  // ...whose NUL is missing
  Bytes both = kRootRecord;
  both[0] = 0;  // a text and pairs, both right after the caption
  struct Case {
    Bytes record;
    RecordError error;
  };
  // 57 zeros are one byte short of a head. 70 times 'a' gives a full head, but no NUL among the 12
  // bytes left for the caption. The history case loses its last byte only, so the third pair has 7
  // of its 8 bytes.
  const Case cases[] = {
      {Bytes(57, 0), RecordError::kShortHead},
      {Bytes(70, 'a'), RecordError::kUnterminatedCaption},
      {textRecord, RecordError::kUnterminatedText},
      {Bytes(kRootRecord.begin(), kRootRecord.end() - 1), RecordError::kShortHistory},
      {both, RecordError::kTextWithHistory},
  };
  for (const Case& c : cases) {
    RecordError error = RecordError::kNone;
    EXPECT_EQ(Decode(c.record, &error), nullptr);
    EXPECT_EQ(error, c.error) << DescribeRecordError(c.error);
  }
}

// Encoding a decoded record need not give the same bytes back: merging (5,1) and (5,3) shrinks 87
// bytes to 63 + 2 * 8 = 79. The rest of the head must match, including the bytes AA BB CC after
// the state flags, so these have to survive decoding.
TEST(ItemRecord, EncodesTheRootWithItsMergedHistory) {
  const auto item = Decode(kRootRecord);
  ASSERT_NE(item, nullptr);
  Bytes expected(kRootRecord.begin(), kRootRecord.begin() + 63);
  expected[5] = 2;  // two pairs after the merge
  expected.insert(expected.end(), {0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 2});
  EXPECT_EQ(Encode(*item), expected);
}

TEST(ItemRecord, TextLineEndsAndCaptionsOnTheHandheld) {
  CPPItem item;
  item.caption = "Cap\r\nX";
  item.text = "a\r\nb\rc";
  item.level = 0x0102;
  const Bytes record = Encode(item);
  // The caption takes 6 characters and a NUL; the text shrinks from 6 characters to 5 because its
  // \r\n becomes one \n, and then takes a NUL too.
  ASSERT_EQ(record.size(), 58u + 7 + 6);
  EXPECT_EQ(record[0], 0);  // noText
  // Big-endian words in order: stringsSize 7 + 6 = 13, no pairs, level 0x0102, a reserved word,
  // and headSize 58 + 13 = 71, which counts the strings as well as the fixed head.
  EXPECT_EQ(Bytes(record.begin() + 2, record.begin() + 12),
            (Bytes{0x00, 13, 0x00, 0x00, 0x01, 0x02, 0, 0, 0x00, 71}));
  EXPECT_EQ(Bytes(record.begin() + 14, record.begin() + 58), Bytes(44, 0));  // no sync info, no aux
  // The length 13 is given explicitly because the literal contains NULs, where a plain C string
  // would end. The caption keeps its \r\n; only the text is converted.
  EXPECT_EQ(std::string(record.begin() + 58, record.end()), std::string("Cap\r\nX\0a\nb\nc\0", 13));

  const auto back = Decode(record);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->caption, "Cap\r\nX");
  // The text does not come back as it was: \r\n and \r both became \n, and \n is always read back
  // as \r.
  EXPECT_EQ(back->text, "a\rb\rc");
  EXPECT_FALSE(back->aux.has_value());
  ASSERT_TRUE(back->syncInfo);  // every decoded item has sync information
  EXPECT_FALSE(back->syncInfo->HasHistory());
}

TEST(ItemRecord, DecodeRules) {
  // noText 0 with an empty text: the text is a single space.
  Bytes emptyText(kRootRecord.begin(), kRootRecord.begin() + 63);
  emptyText[0] = 0;
  emptyText[5] = 0;  // no pairs
  emptyText.push_back(0);
  // hasAux 0: no aux whatever bytes 48-55 hold.
  Bytes noAux = kRootRecord;
  noAux[44] = 0;
  // Syncbase root without pairs: an empty list that exists.
  Bytes noPairs(kRootRecord.begin(), kRootRecord.begin() + 63);
  noPairs[5] = 0;

  const auto a = Decode(emptyText);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text, " ");
  const auto b = Decode(noAux);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->aux.has_value());
  // The root carries the syncbase flag, and that alone makes the history exist. The unmarked item
  // in the test before this one decodes without a history.
  const auto c = Decode(noPairs);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->syncInfo->HasHistory());
  EXPECT_EQ(c->syncInfo->History()->Count(), 0u);
}

TEST(ItemRecord, RoundTripKeepsEverything) {
  CPPItem item;
  item.caption = "Caption";
  // A lone \r is the one line end that survives both conversions; \r\n would come back as \r and
  // break the comparison.
  item.text = "line one\rline two";
  item.level = 7;
  item.flagA = 0xFF;
  item.flagB = 2;
  item.flagC = 0x80;
  item.flagD = 1;
  // A zero first half checks that presence depends on hasAux and not on the value.
  item.aux = AuxPair{0, 0xFFFFFFFF};
  SyncBlock block;
  // 37 is odd, so the values 1, 38, 75 and so on do not repeat within 256 bytes, and a lost or
  // swapped byte shows up.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 37 + 1);
  // The flag is cleared to make this an ordinary item. A marked root is given a history list on
  // decoding, which this item never had.
  StoreLE32(&block[kBlockYearWord], LoadLE32(&block[kBlockYearWord]) & ~kSyncbaseFlagBit);
  item.syncInfo.emplace(block);

  const auto back = Decode(Encode(item));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->caption, item.caption);
  EXPECT_EQ(back->text, item.text);
  EXPECT_EQ(back->level, item.level);
  EXPECT_EQ((Bytes{back->flagA, back->flagB, back->flagC, back->flagD}),
            (Bytes{item.flagA, item.flagB, item.flagC, item.flagD}));
  EXPECT_EQ(back->aux, item.aux);
  EXPECT_EQ(back->syncInfo->GetBlock(), block);
}

TEST(ItemRecord, ItemsThatCannotBeStoredAreRefusedWhole) {
  CSyncHistory history;
  history.Add(1, 2);
  // Builds a marked root. Each pair gets its own first number, because Add replaces an entry with
  // the same one and the list would stay shorter than `pairs`.
  auto root = [&](std::string text, std::size_t pairs) {
    CPPItem item;
    item.caption = "Root";
    item.text = std::move(text);
    SyncBlock block{};
    StoreLE32(&block[kBlockYearWord], kSyncbaseFlagBit);
    item.syncInfo.emplace(block);
    CSyncHistory list;
    for (std::size_t i = 0; i < pairs; ++i) list.Add(static_cast<std::uint32_t>(i), 0);
    item.syncInfo->SetHistory(list);
    return item;
  };
  auto captioned = [](std::size_t length, std::string text = {}) {
    CPPItem item;
    item.caption.assign(length, 'c');
    item.text = std::move(text);
    return item;
  };
  struct Case {
    const char* name;
    CPPItem item;
    RecordError error;
    std::size_t size;  // when accepted
  };
  // What is left for the caption after the head and its NUL: 65535 - 58 - 1 = 65476.
  const std::size_t fullCaption = kItemRecordBufferSize - kItemRecordHeadSize - 1;
  // The limits are hit exactly: (65535 - 63) / 8 is 8184 without remainder, so 8184 pairs end at
  // byte 65535 and one more needs 65543. For caption plus text, 58 + 65475 + 1 is 65534, and "t"
  // with its NUL makes 65536, one too many.
  Case cases[] = {
      {"text and pairs", root("text", 1), RecordError::kTextWithHistory, 0},
      {"text and an empty history", root("text", 0), RecordError::kNone, 58 + 5 + 5},
      {"pairs exactly filling the record", root("", (65535 - 63) / 8), RecordError::kNone,
       63 + (65535 - 63) / 8 * 8},
      {"one pair too many", root("", (65535 - 63) / 8 + 1), RecordError::kTooLarge, 0},
      {"caption exactly filling the record", captioned(fullCaption), RecordError::kNone, 65535},
      {"caption one byte too long", captioned(fullCaption + 1), RecordError::kTooLarge, 0},
      {"caption plus text too long", captioned(fullCaption - 1, "t"), RecordError::kTooLarge, 0},
      {"NUL in the caption", captioned(3, ""), RecordError::kEmbeddedNul, 0},
      {"NUL in the text", captioned(3, std::string("a\0b", 3)), RecordError::kEmbeddedNul, 0},
  };
  // Index 7 is the "NUL in the caption" row, so this number must follow when rows are added or
  // moved above it.
  cases[7].item.caption[1] = '\0';
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 16 extra bytes are a guard: the encoder is told only the size without them, so a changed
    // 0xEE means it wrote too far.
    Bytes buffer(kItemRecordBufferSize + 16, 0xEE);
    // Starting at 1 shows that the 0 expected after a refusal was really set by the encoder.
    std::size_t size = 1;
    EXPECT_EQ(EncodeItemRecord(c.item, buffer.data(), kItemRecordBufferSize, &size), c.error);
    EXPECT_EQ(CheckItemRecord(c.item), c.error);  // the check before a write agrees
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(Bytes(buffer.end() - 16, buffer.end()), Bytes(16, 0xEE));  // nothing past the buffer
  }
  // A smaller buffer than the record needs is refused without a write past it.
  Bytes small(70, 0xEE);
  std::size_t size = 1;
  // The record needs 58 + 20 + 1 = 79 bytes. With 60 the head fits and the caption does not, so
  // the refusal is tested past the head. The first 60 bytes are left unchecked.
  EXPECT_EQ(EncodeItemRecord(captioned(20), small.data(), 60, &size), RecordError::kTooLarge);
  EXPECT_EQ(Bytes(small.begin() + 60, small.end()), Bytes(10, 0xEE));
  EXPECT_EQ(size, 0u);
}

TEST(ItemRecord, CopiesOwnTheirSyncInfo) {
  const auto root = Decode(kRootRecord);
  ASSERT_NE(root, nullptr);
  CPPItem copy = *root;
  // Changes go through the copy only. A shared history would show 3 entries in the root too,
  // instead of its merged 2.
  copy.syncInfo->History()->Add(8, 8);
  copy.aux->first = 0;
  EXPECT_EQ(EntriesOf(*root).size(), 2u);
  EXPECT_EQ(root->aux->first, 0x12345678u);
  // Assignment is separate from copy construction, so it gets its own check, down to the two
  // history pointers being different.
  CPPItem assigned;
  assigned = copy;
  EXPECT_EQ(EntriesOf(assigned).size(), 3u);
  EXPECT_NE(assigned.syncInfo->History(), copy.syncInfo->History());
}

TEST(HandheldText, LineEndRules) {
  struct Case {
    std::string pc;
    std::string handheld;
    std::string backOnPc;
  };
  // "\r\r\n" is a lone \r and then a pair, so it gives two line ends; "\n\r" is not a pair and
  // gives two as well. The third column is made from the second, not from the first.
  const Case cases[] = {
      {"a\r\nb\rc", "a\nb\nc", "a\rb\rc"},
      {"\r\r\n", "\n\n", "\r\r"},
      {"\n\r", "\n\n", "\r\r"},
      {"plain", "plain", "plain"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToHandheldText(c.pc), c.handheld);
    EXPECT_EQ(FromHandheldText(c.handheld), c.backOnPc);
  }
}

}  // namespace
}  // namespace tes

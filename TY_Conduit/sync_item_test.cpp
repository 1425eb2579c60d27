/*
 * Tests the history list first and then the sync item that owns one. StoreHistory and LoadHistory
 * pass a list through an archive over a memory file, so both the exact bytes and the reloaded
 * entries can be compared. The item tests build blocks with MakeBlock, turn them into records and
 * dates and back, and check which bits survive. They also cover dates that cannot be represented
 * and the separate ownership of histories.
 */
#include "TY_Conduit/sync_item.h"

#include <gtest/gtest.h>

#include <vector>

#include "TY_Conduit/archive.h"
#include "TY_Conduit/test_memory_file.h"
#include "platform/byte_coding.h"

namespace tes {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MemoryFile;

// Gives a braced list a type, which the EXPECT_EQ macro cannot work out from bare braces.
std::vector<SyncHistoryEntry> Entries(std::initializer_list<SyncHistoryEntry> list) { return list; }

TEST(SyncHistory, SetReplacesInPlaceAndAddAppends) {
  CSyncHistory history;
  history.Set(5, 1);
  history.Set(7, 2);
  history.Set(5, 3);
  EXPECT_EQ(history.Entries(), Entries({{5, 3}, {7, 2}}));
  // Add does not look for the key, so a second 5 goes to index 2, while Find below still reports
  // the first one at index 0.
  EXPECT_EQ(history.Add(5, 4), 2u);
  EXPECT_EQ(history.Entries(), Entries({{5, 3}, {7, 2}, {5, 4}}));
  EXPECT_EQ(history.Find(5), 0);
  EXPECT_EQ(history.Find(7), 1);
  EXPECT_EQ(history.Find(6), -1);
}

TEST(SyncHistory, SetEachGivesWhatSetGivesPairByPair) {
  std::vector<SyncHistoryEntry> many;  // repeated keys among new ones, past the indexed size
  // Multiples of three take the key i % 7, so i = 0 and i = 21 share key 0; the others get a key
  // of their own from 101 up. With 40 pairs, SetEach takes its table path.
  for (std::uint32_t i = 0; i < 40; ++i) many.push_back({i % 3 == 0 ? i % 7 : 100 + i, i});
  struct Case {
    const char* what;
    std::vector<SyncHistoryEntry> existing;  // added as they are, duplicates kept
    std::vector<SyncHistoryEntry> pairs;
  };
  // The first and last cases stay under 16 in total and use Set pair by pair. In the third, key 6
  // must lead to the first of its two entries: that one ends with value 27, from i = 27, and the
  // later {6, 9} stays.
  const Case cases[] = {
      {"few pairs", {}, {{5, 1}, {7, 2}, {5, 3}}},
      {"many pairs", {}, many},
      {"onto entries with a repeated key", {{6, 1}, {3, 2}, {6, 9}}, many},
      {"few onto entries", {{6, 1}, {6, 9}}, {{6, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSyncHistory bySet;
    CSyncHistory byEach;
    for (const SyncHistoryEntry& e : c.existing) {
      bySet.Add(e.key, e.value);
      byEach.Add(e.key, e.value);
    }
    for (const SyncHistoryEntry& e : c.pairs) bySet.Set(e.key, e.value);
    byEach.SetEach(c.pairs);
    EXPECT_EQ(byEach.Entries(), bySet.Entries());
  }
}

Bytes StoreHistory(const CSyncHistory& history) {
  MemoryFile file;
  CArchive archive(file, CArchive::Mode::kStore, "h.tmp");
  // Serialize is not const, since loading goes through it too, so a copy is stored.
  CSyncHistory copy = history;
  copy.Serialize(archive);
  // The archive is closed before the bytes are taken from the file.
  archive.Close();
  return file.Bytes();
}

CSyncHistory LoadHistory(const Bytes& bytes) {
  MemoryFile file(bytes);
  CArchive archive(file, CArchive::Mode::kLoad, "h.tmp");
  CSyncHistory history;
  history.Serialize(archive);
  return history;
}

TEST(SyncHistory, SerializedFormHasExactBytes) {
  CSyncHistory history;
  history.Add(1, 0x0A0B0C0D);
  history.Add(2, 3);
  history.Add(1, 4);  // duplicate keys are kept as they are
  const Bytes bytes = StoreHistory(history);
  EXPECT_EQ(bytes, (Bytes{0x03, 0x00, 1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 2, 0, 0,
                          0,    3,    0, 0, 0, 1, 0,    0,    0,    4,    0, 0, 0}));
  EXPECT_EQ(LoadHistory(bytes).Entries(), history.Entries());
}

TEST(SyncHistory, LongListsUseTheDwordCount) {
  struct Case {
    std::uint32_t count;
    Bytes head;
  };
  // 65,534 is the largest count that fits the short form; 65,535 would read as the marker. 70,000
  // is 0x11170, stored low byte first after the marker.
  const Case cases[] = {
      {65534, {0xFE, 0xFF}},
      {65535, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    CSyncHistory history;
    for (std::uint32_t i = 0; i < c.count; ++i) history.Add(i, ~i);
    const Bytes bytes = StoreHistory(history);
    // The head is 2 or 6 bytes long, and each entry adds 8.
    ASSERT_EQ(bytes.size(), c.head.size() + 8 * c.count);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.head.size())),
              c.head);
    EXPECT_EQ(LoadHistory(bytes).Entries(), history.Entries()) << c.count;
  }
}

TEST(SyncHistory, ShortInputFailsAndKeepsTheOldEntries) {
  const Bytes cases[] = {
      {0x02, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0},  // second pair cut
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},           // claims 2^31 entries, has none
      {0xFF, 0xFF, 0x01},
  };
  // The first input breaks off inside the second key and the third inside the dword count. The
  // second has a complete count but no entries, so loading must fail at the first read. The entry
  // added beforehand shows that nothing is replaced on failure.
  for (const Bytes& bytes : cases) {
    MemoryFile file(bytes);
    CArchive archive(file, CArchive::Mode::kLoad, "h.tmp");
    CSyncHistory history;
    history.Add(9, 9);
    EXPECT_THROW(history.Serialize(archive), CArchiveFormatError);
    EXPECT_EQ(history.Entries(), Entries({{9, 9}}));
  }
}

SyncBlock MakeBlock(std::uint32_t dateTime, std::uint32_t yearWord) {
  SyncBlock block{};
  StoreLE32(&block[kBlockDateTime], dateTime);
  StoreLE32(&block[kBlockYearWord], yearWord);
  return block;
}

TEST(SyncItem, SyncRecordCarriesFlagStateAndWords) {
  // 0xFFFFC000 sets yearWord bits 14-31, which the record does not carry, so the expected block
  // further down has them cleared.
  SyncBlock block = MakeBlock(0x30E24287, 2008 | kSyncbaseFlagBit | 0xFFFFC000);
  block[kBlockStateFlags] = 0x81;
  block[9] = 0x11;
  block[10] = 0x22;
  block[11] = 0x33;
  StoreLE32(&block[kBlockBaseStamp], 0xA0A1A2A3);
  StoreLE32(&block[kBlockNumber], 5);
  StoreLE32(&block[kBlockCounter1], 6);
  StoreLE32(&block[kBlockCounter2], 9);
  const CSyncItem item(block);
  EXPECT_TRUE(item.IsSyncbase());
  const SyncRecord record = item.ToSyncRecord();
  EXPECT_EQ(Bytes(record.begin(), record.end()),
            (Bytes{1, 0, 0, 0, 0x81, 0x11, 0x22, 0x33, 0xA3, 0xA2, 0xA1, 0xA0,
                   5, 0, 0, 0, 6,    0,    0,    0,    9,    0,    0,    0}));

  // Back from the record and the block's date: only the bits the file carries.
  const CSyncItem back(record, item.Date());
  SyncBlock expected = block;
  StoreLE32(&expected[kBlockYearWord], 2008 | kSyncbaseFlagBit);
  EXPECT_EQ(back.GetBlock(), expected);
  // The syncbase flag comes back but the history does not: whoever loads the item has to install
  // it with SetHistory.
  EXPECT_FALSE(back.HasHistory());
}

TEST(SyncItem, RecordFirstWordOnlyBitZeroMarksASyncbase) {
  SyncRecord record{};
  // Every bit but bit 0 is set, so a test of the whole word against zero would wrongly pass as a
  // syncbase.
  StoreLE32(&record[0], 0xFFFFFFFE);
  EXPECT_FALSE(CSyncItem(record, OleDate{}).IsSyncbase());
  StoreLE32(&record[0], 1);
  EXPECT_TRUE(CSyncItem(record, OleDate{}).IsSyncbase());
}

TEST(SyncItem, DateWithoutACalendarDateGivesAllOnes) {
  // The three dates fail for different reasons: an invalid status, a status that is not the valid
  // one beside an ordinary value, and a valid status with a value far out of range.
  for (const OleDate& date :
       {OleDate{kDateInvalid, 0.0}, OleDate{7, 39796.0}, OleDate{kDateValid, 1e20}}) {
    const CSyncItem item(SyncRecord{}, date);
    // Each component of -1 is cut to its field width: 13 bits give 8191, 5 give 31, 6 give 63 and
    // 7 give 127.
    EXPECT_EQ(item.DateTime(), (CalendarTime{8191, 31, 63, 63, 127, 127}));
    EXPECT_EQ(LoadLE32(&item.GetBlock()[kBlockDateTime]), 0x7FFFFFFFu);  // spare bit 31 is 0
    EXPECT_EQ(LoadLE32(&item.GetBlock()[kBlockYearWord]), 0x1FFFu);
  }
}

TEST(SyncItem, DateOfTheBlock) {
  const CSyncItem item(MakeBlock(0x30E24287, 2008));
  EXPECT_EQ(item.DateTime(), (CalendarTime{2008, 12, 14, 9, 5, 7}));
  // FromOleDate returns an optional, so this also fails if the date could not be converted at all.
  EXPECT_EQ(FromOleDate(item.Date()), item.DateTime());
  // 31 February and month 0 are not dates.
  for (CalendarTime bad : {CalendarTime{2008, 2, 31, 0, 0, 0}, CalendarTime{2008, 0, 1, 0, 0, 0}}) {
    // Day 31 fits the 6-bit day field, so the block stores the impossible date as it is; only
    // Date() turns it down.
    const std::uint32_t dateTime =
        (static_cast<std::uint32_t>(bad.month) << 26) | (static_cast<std::uint32_t>(bad.day) << 20);
    const OleDate date = CSyncItem(MakeBlock(dateTime, 2008)).Date();
    EXPECT_EQ(date.status, kDateInvalid);
    EXPECT_EQ(date.value, 0.0);
  }
}

TEST(SyncItem, HistoryIsCopiedNotShared) {
  CSyncItem item(MakeBlock(0, kSyncbaseFlagBit));
  EXPECT_EQ(item.History(), nullptr);  // reported as a failed check
  CSyncHistory history;
  history.Add(1, 2);
  item.SetHistory(history);
  // Changing the source list after SetHistory must not reach the item, so its count below stays 1.
  history.Add(3, 4);
  ASSERT_NE(item.History(), nullptr);
  EXPECT_EQ(item.History()->Count(), 1u);

  // The copy constructor clones the history, so the entry added through the copy must not appear
  // in the original.
  CSyncItem copy = item;
  copy.History()->Add(5, 6);
  EXPECT_EQ(item.History()->Count(), 1u);
  EXPECT_EQ(copy.History()->Count(), 2u);
}

}  // namespace
}  // namespace tes

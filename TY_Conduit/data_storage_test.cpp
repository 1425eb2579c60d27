/*
 * Checks the byte format that CPPDataStorage writes and reads, and what a load leaves behind when
 * the input is damaged. Store and Load run Serialize over a memory file, so the tests can compare
 * exact bytes and feed in files cut or altered by hand. A stored file is a four-byte version, a
 * four-byte item count, the items and a four-byte trailer, with numbers low byte first. A load
 * that throws a format error must leave the earlier items and trailer alone, while a version above
 * 4 throws nothing but is logged and empties the storage. The DataStorageFiles tests use a real
 * temporary directory, for file errors and for the log that failed checks write to.
 */
#include "TY_Conduit/data_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Shared/logfile.h"
#include "TY_Conduit/archive.h"
#include "TY_Conduit/hotsync_messages.h"
#include "TY_Conduit/item_record.h"
#include "TY_Conduit/test_memory_file.h"
#include "platform/byte_coding.h"
#include "platform/palm/hotsync_log.h"
#include "platform/sim/sim_files.h"
#include "standins/hslog/hotsync_log_recorder.h"

namespace tes {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MemoryFile;

// The archive is closed before the bytes are taken, so the result is the finished file.
Bytes Store(CPPDataStorage& storage) {
  MemoryFile file;
  CArchive archive(file, CArchive::Mode::kStore, "x.tmp");
  storage.Serialize(archive);
  archive.Close();
  return file.Bytes();
}

// Exceptions from Serialize pass through to the caller; the tests on damaged files depend on that.
void Load(CPPDataStorage& storage, const Bytes& bytes) {
  MemoryFile file(bytes);
  CArchive archive(file, CArchive::Mode::kLoad, "x.tmp");
  storage.Serialize(archive);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A stored date takes twelve bytes: a four-byte status, then an eight-byte value. All zero is what
// an item without sync information writes.
const Bytes kZeroDate = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kDword0 = {0, 0, 0, 0};
const Bytes kDword1 = {1, 0, 0, 0};

// The smallest complete syncbase item: the flag bit in the year word makes it a syncbase, and a
// history with the single entry {5, 3} goes with it. The history is set after emplace because it
// belongs to the sync information, not to the block.
std::unique_ptr<CPPItem> SyncbaseRoot() {
  auto item = std::make_unique<CPPItem>();
  item->caption = "Work";
  SyncBlock block{};
  // The month starts at bit 26, the day at 20, the hour at 14, the minute at 7 and the second at
  // 0. Here 0x30E24287 >> 26 is 12, the next six bits are 14, and the rest gives 9, 5 and 7.
  StoreLE32(&block[kBlockDateTime], 0x30E24287);  // 14 December 09:05:07
  StoreLE32(&block[kBlockYearWord], 2008 | kSyncbaseFlagBit);
  block[kBlockStateFlags] = 0x81;
  StoreLE32(&block[kBlockCounter2], 9);
  item->syncInfo.emplace(block);
  CSyncHistory history;
  history.Add(5, 3);
  item->syncInfo->SetHistory(history);
  return item;
}

TEST(DataStorage, EmptyStorageIsTwelveBytes) {
  CPPDataStorage storage;
  storage.SetTrailer(1);
  EXPECT_EQ(Store(storage), (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
}

// The expected bytes are written by hand and used in both directions: Store must produce them and
// Load must accept them. A round trip alone would miss a mistake made alike in writing and
// reading. The three items cover a plain item, one with aux values and a syncbase with history.
TEST(DataStorage, ItemLayoutsHaveExactBytes) {
  auto plain = std::make_unique<CPPItem>();
  plain->caption = "A";
  plain->level = 3;
  plain->flagA = 1;
  plain->text = "t";
  auto withAux = std::make_unique<CPPItem>();
  withAux->aux = AuxPair{0x01020304, 5};
  withAux->text = "x";

  CPPDataStorage storage;
  storage.Add(std::move(plain));
  storage.Add(std::move(withAux));
  storage.Add(SyncbaseRoot());
  // Four different bytes show the byte order: the trailer must appear as DD CC BB AA.
  storage.SetTrailer(0xAABBCCDD);
  const Bytes expected = Concat({
      {4, 0, 0, 0, 3, 0, 0, 0},
      // caption, level, flagA, flagB, hasAux, flagC, flagD, date, hasSync, text
      {1, 'A', 3, 0},
      kDword1,
      kDword0,
      kDword0,
      kDword0,
      kDword0,
      kZeroDate,
      kDword0,
      {1, 't'},
      // the aux values come right after hasSync 0
      {0, 0, 0},
      kDword0,
      kDword0,
      kDword1,
      kDword0,
      kDword0,
      kZeroDate,
      kDword0,
      {4, 3, 2, 1, 5, 0, 0, 0},
      {1, 'x'},
      // the syncbase root: date, hasSync, sync record, history
      {4, 'W', 'o', 'r', 'k', 0, 0},
      kDword0,
      kDword0,
      kDword0,
      kDword0,
      kDword0,
      kDword0,
      {0x99, 0xAF, 0x1B, 0x1D, 0x8C, 0x6E, 0xE3, 0x40},
      kDword1,
      {1, 0, 0, 0, 0x81, 0, 0, 0},
      kDword0,
      kDword0,
      kDword0,
      {9, 0, 0, 0},
      {1, 0, 5, 0, 0, 0, 3, 0, 0, 0},
      {0},
      {0xDD, 0xCC, 0xBB, 0xAA},
  });
  EXPECT_EQ(Store(storage), expected);

  CPPDataStorage back;
  Load(back, expected);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Trailer(), 0xAABBCCDDu);
  EXPECT_EQ(back.GetAt(0)->caption, "A");
  EXPECT_EQ(back.GetAt(0)->level, 3);
  EXPECT_EQ(back.GetAt(0)->flagA, 1);
  EXPECT_FALSE(back.GetAt(0)->syncInfo);
  EXPECT_EQ(back.GetAt(1)->aux, (AuxPair{0x01020304, 5}));
  EXPECT_EQ(back.GetAt(1)->text, "x");
  const CPPItem& root = *back.GetAt(2);
  ASSERT_TRUE(root.syncInfo);
  // The block holds the packed date, the flags and the counters, so equality shows that the date
  // survives its conversion to the stored form and back.
  EXPECT_EQ(root.syncInfo->GetBlock(), storage.GetAt(2)->syncInfo->GetBlock());
  ASSERT_TRUE(root.syncInfo->HasHistory());
  EXPECT_EQ(root.syncInfo->History()->Entries(), (std::vector<SyncHistoryEntry>{{5, 3}}));
}

// Each flag alone, so that two fields that traded places would show.
TEST(DataStorage, EachFlagHasItsOwnDword) {
  // The member pointer lets one loop set and read a different flag in each case.
  struct Case {
    const char* field;
    std::uint8_t CPPItem::*flag;
    std::size_t offset;  // in the fixed fields after the caption
  };
  const Case cases[] = {{"flagA", &CPPItem::flagA, 2},
                        {"flagB", &CPPItem::flagB, 6},
                        {"flagC", &CPPItem::flagC, 14},
                        {"flagD", &CPPItem::flagD, 18}};
  // Four bytes of version, four of count and one length byte for the empty caption put the level
  // at byte 9.
  constexpr std::size_t kFixedStart = 8 + 1;  // header, empty caption
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    CPPDataStorage storage;
    auto item = std::make_unique<CPPItem>();
    (*item).*c.flag = 1;
    storage.Add(std::move(item));
    const Bytes bytes = Store(storage);
    // The fixed fields take 38 bytes: two for the level, five dwords for the four flags and
    // hasAux, twelve for the date and four for hasSync. The dword at offset 10, between flagB and
    // flagC, is hasAux and stays 0 here.
    Bytes expected(38, 0);
    expected[c.offset] = 1;
    EXPECT_EQ(Bytes(bytes.begin() + kFixedStart, bytes.begin() + kFixedStart + 38), expected);
    CPPDataStorage back;
    Load(back, bytes);
    // The cases are compared by address, so just the flag set in this round may read 1 and the
    // other three must read 0.
    for (const Case& other : cases) {
      EXPECT_EQ((*back.GetAt(0)).*other.flag, &other == &c ? 1 : 0) << other.field;
    }
  }
}

// Storing keeps a flag's value as it is, but loading turns every value other than 1 into 0. So 2
// and 0xFF come back as 0, and a second store would not repeat the first file.
TEST(DataStorage, FlagsLoadAsOneOnlyFromOne) {
  CPPDataStorage storage;
  auto item = std::make_unique<CPPItem>();
  item->flagA = 2;
  item->flagB = 1;
  item->flagC = 0xFF;
  item->flagD = 1;
  storage.Add(std::move(item));
  const Bytes bytes = Store(storage);
  // flagA starts at byte 11: version 4, count 4, caption length 1, level 2.
  EXPECT_EQ(Bytes(bytes.begin() + 11, bytes.begin() + 15), (Bytes{2, 0, 0, 0}));
  CPPDataStorage back;
  Load(back, bytes);
  const CPPItem& loaded = *back.GetAt(0);
  EXPECT_EQ((Bytes{loaded.flagA, loaded.flagB, loaded.flagC, loaded.flagD}), (Bytes{0, 1, 0, 1}));
}

TEST(DataStorage, InvalidDatesAreStoredAsStatusOneAndLoadAsAllOnes) {
  for (std::uint32_t dateTime : {(2u << 26) | (31u << 20), 1u << 20}) {  // 31 February; month 0
    CPPDataStorage storage;
    auto item = std::make_unique<CPPItem>();
    SyncBlock block{};
    StoreLE32(&block[kBlockDateTime], dateTime);
    // The year word lacks the syncbase bit, so this is an ordinary item with sync information and
    // needs no history.
    StoreLE32(&block[kBlockYearWord], 2008);
    item->syncInfo.emplace(block);
    storage.Add(std::move(item));
    const Bytes bytes = Store(storage);
    // version, count, caption, level, five flags: the date starts at byte 31.
    EXPECT_EQ(Bytes(bytes.begin() + 31, bytes.begin() + 43),
              (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    CPPDataStorage back;
    Load(back, bytes);
    // Each part of the loaded date is the largest value its bits can hold, for instance 8191 =
    // 2^13 - 1 for the year and 63 = 2^6 - 1 for the day. An invalid date therefore does not come
    // back as the value that was stored.
    EXPECT_EQ(back.GetAt(0)->syncInfo->DateTime(), (CalendarTime{8191, 31, 63, 63, 127, 127}));
  }
}

TEST(DataStorage, VersionsAboveFourAreLoggedAndLoadEmpty) {
  struct Case {
    std::uint32_t version;
    bool accepted;
  };
  // The version is compared as a signed number: 0xFFFFFFFF is -1 and is accepted, while 0x7FFFFFFF
  // is the largest positive value and is refused.
  const Case cases[] = {{5, false}, {0x7FFFFFFF, false}, {4, true}, {3, true}, {0xFFFFFFFF, true}};
  // One default item and the trailer 7.
  const Bytes oneItem = Concat({kDword1,
                                {0, 0, 0},
                                kDword0,
                                kDword0,
                                kDword0,
                                kDword0,
                                kDword0,
                                kZeroDate,
                                kDword0,
                                {0},
                                {7, 0, 0, 0}});
  for (const Case& c : cases) {
    // Entries from the case before would otherwise be counted in this one.
    HsLogSimClear();
    Bytes file = {0, 0, 0, 0};
    StoreLE32(file.data(), c.version);
    file.insert(file.end(), oneItem.begin(), oneItem.end());
    CPPDataStorage storage;
    // Two items are there beforehand, so a count of 1 shows that a load replaces the content
    // instead of adding to it, and a count of 0 that a refused version clears it.
    storage.Add(std::make_unique<CPPItem>());
    storage.Add(std::make_unique<CPPItem>());
    Load(storage, file);
    // The version from the file is kept even when it is refused.
    EXPECT_EQ(storage.Version(), static_cast<std::int32_t>(c.version));
    if (c.accepted) {
      EXPECT_EQ(storage.Count(), 1);
      EXPECT_EQ(storage.Trailer(), 7u);
      EXPECT_TRUE(sim::HotSyncLogEntries().empty());
    } else {
      EXPECT_EQ(storage.Count(), 0);
      EXPECT_EQ(sim::HotSyncLogEntries(),
                (std::vector<sim::HotSyncLogEntry>{{msg::kNewExchangeFormat, kLogStorage}}));
    }
  }
  // Storing always writes version 4.
  CPPDataStorage storage;
  // A version 3 file with no items and trailer 0. The first check below does the storing, and that
  // is what moves Version() from 3 to 4, so the two checks must stay in this order.
  Load(storage, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Store(storage)[0], 4);
  EXPECT_EQ(storage.Version(), 4);
}

// The count is signed as well: 0xFFFFFFFF is -1 and 0x80000000 is the most negative value. With no
// items to read, the trailer is expected right after the count.
TEST(DataStorage, NoItemsForACountOfZeroOrLess) {
  for (std::uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    Bytes file = {4, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0};
    StoreLE32(&file[4], count);
    CPPDataStorage storage;
    Load(storage, file);
    EXPECT_EQ(storage.Count(), 0);
    EXPECT_EQ(storage.Trailer(), 9u);
  }
}

// A file is taken only when it ends right after its trailer: bytes beyond it
// are items the count did not announce, and would be lost.
TEST(DataStorage, BytesAfterTheTrailerFailAndChangeNothing) {
  CPPDataStorage two;
  two.Add(SyncbaseRoot());
  two.Add(std::make_unique<CPPItem>());
  const Bytes whole = Store(two);
  Bytes fewer = whole;  // announces 1 of its 2 items
  // The count is at bytes 4 to 7. With 1 announced, the four bytes after the first item are taken
  // as the trailer and the rest of the second item is left over.
  StoreLE32(&fewer[4], 1);
  Bytes none = whole;  // announces none, holds 2
  StoreLE32(&none[4], 0xFFFFFFFF);
  const Bytes cases[] = {
      fewer,
      none,
      Concat({whole, {0}}),
      {4, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0},
  };
  for (const Bytes& file : cases) {
    CPPDataStorage storage;
    // One item and trailer 77 are the state that must survive the failed load.
    storage.Add(std::make_unique<CPPItem>());
    storage.SetTrailer(77);
    EXPECT_THROW(Load(storage, file), CArchiveFormatError);
    EXPECT_EQ(storage.Count(), 1);
    EXPECT_EQ(storage.Trailer(), 77u);
  }
}

// Tries every proper prefix of a file that has a history, aux values, captions and a text, so the
// cuts also fall inside the optional parts. The full length is left out because it would load.
TEST(DataStorage, ShortFilesFailWithAFormatErrorAndChangeNothing) {
  CPPDataStorage good;
  auto item = std::make_unique<CPPItem>();
  item->caption = "Child";
  item->aux = AuxPair{1, 2};
  item->text = "text";
  good.Add(SyncbaseRoot());
  good.Add(std::move(item));
  const Bytes file = Store(good);

  for (std::size_t size = 0; size < file.size(); ++size) {
    CPPDataStorage storage;
    storage.Add(std::make_unique<CPPItem>());
    storage.SetTrailer(77);
    try {
      Load(storage, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
      ADD_FAILURE() << "no error for " << size << " bytes";
    } catch (const CArchiveFormatError& e) {
      // The error must name the place where the data ran out, not the start of the field being
      // read.
      EXPECT_EQ(e.offset(), size);
    }
    EXPECT_EQ(storage.Count(), 1);
    EXPECT_EQ(storage.Trailer(), 77u);
  }
}

// A count from the file must not decide how much memory is reserved. Both files end long before
// the announced number of entries, and the load must fail with a format error, not with an
// allocation failure. In the second file the first two 0xFF bytes announce that a four-byte count
// follows.
TEST(DataStorage, AbsurdCountsFailWithoutHugeAllocations) {
  const Bytes cases[] = {
      {4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x00},  // 2^31-1 items, then a cut item
      // One syncbase item whose history claims 2^32-1 entries.
      Concat({{4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
              kDword0,
              kDword0,
              kDword0,
              kDword0,
              kDword0,
              kZeroDate,
              kDword1,
              kDword1,
              Bytes(20, 0),
              {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}),
  };
  for (const Bytes& bytes : cases) {
    CPPDataStorage storage;
    EXPECT_THROW(Load(storage, bytes), CArchiveFormatError);
    EXPECT_EQ(storage.Count(), 0);
  }
}

TEST(DataStorage, ManyItemsKeepTheirOrderAndPlaceAndAFailedLoadKeepsThemAll) {
  // Enough items to fill several of the storage's blocks and start another.
  constexpr int kItems = 3 * static_cast<int>(CItemBlocks::kBlockItems) + 1;
  CPPDataStorage storage;
  storage.Add(SyncbaseRoot());
  // Kept to show below that a pointer from GetAt stays valid while later items are added.
  const CPPItem* first = storage.GetAt(0);
  for (int i = 1; i < kItems; ++i) {
    auto item = std::make_unique<CPPItem>();
    item->caption = "item " + std::to_string(i) + std::string(20, 'x');  // beyond short-string size
    // Levels run from 1 to 4 in turn, for example 2 for item 1 and 1 for item 4, so neighbours
    // differ and a swap would show.
    item->level = static_cast<std::uint16_t>(1 + i % 4);
    EXPECT_EQ(storage.Add(std::move(item)), i);
  }
  ASSERT_EQ(storage.Count(), kItems);
  EXPECT_EQ(storage.GetAt(0), first);  // items never move while the storage grows
  EXPECT_EQ(first->caption, "Work");

  const Bytes file = Store(storage);
  CPPDataStorage loaded;
  Load(loaded, file);
  ASSERT_EQ(loaded.Count(), kItems);
  for (int i = 1; i < kItems; ++i) {
    EXPECT_EQ(loaded.GetAt(i)->caption, storage.GetAt(i)->caption);
    EXPECT_EQ(loaded.GetAt(i)->level, storage.GetAt(i)->level);
  }
  EXPECT_EQ(Store(loaded), file);

  // A file cut in its last item: everything loaded before stays as it was.
  EXPECT_THROW(Load(loaded, Bytes(file.begin(), file.end() - 5)), CArchiveFormatError);
  // The five bytes cut off are the last item's empty text, one length byte, and the four-byte
  // trailer. All items but the last were complete in the file, yet none of them may replace the
  // present ones.
  ASSERT_EQ(loaded.Count(), kItems);
  EXPECT_EQ(Store(loaded), file);

  loaded.Clear();
  EXPECT_EQ(loaded.Count(), 0);
  CPPDataStorage empty;
  EXPECT_EQ(Store(loaded), Store(empty));
}

// Gives each test an empty directory of its own and undoes the process-wide state a test may have
// changed.
class DataStorageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the random seed and the test name, so tests of one run do not share a
    // directory. It can still be left over from an earlier run with the same seed, so it is
    // removed before it is created.
    hostDir_ =
        std::filesystem::temp_directory_path() /
        ("tes_data_storage_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(hostDir_);
    std::filesystem::create_directories(hostDir_);
    // The closing backslash lets the tests append a file name directly.
    dir_ = sim::SimFiles::WindowsPath(hostDir_.string()) + "\\";
  }
  void TearDown() override {
    // The current log and the planned faults outlive the test object. Left in place, the log would
    // refer to a deleted directory and a fault not yet used up would hit the next test.
    SetCurrentLog(nullptr);
    sim::SimFiles::Default().Faults().Clear();
    std::filesystem::remove_all(hostDir_);
  }
  // A file that does not exist gives an empty string too, so a check against "" holds whether or
  // not the log has been created.
  std::string HostText(const std::string& name) {
    std::ifstream in(hostDir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path hostDir_;
  // The same directory as hostDir_, in the Windows form that the code under test expects.
  std::string dir_;
};

TEST_F(DataStorageFiles, WholeFileRoundTripAndFileErrors) {
  CPPDataStorage storage;
  storage.Add(SyncbaseRoot());
  storage.SetTrailer(3);
  StoreExchangeFile(storage, dir_ + "sync.dat");
  CPPDataStorage back;
  LoadExchangeFile(back, dir_ + "sync.dat");
  EXPECT_EQ(back.Count(), 1);
  EXPECT_EQ(back.Trailer(), 3u);

  try {
    LoadExchangeFile(back, dir_ + "missing.dat");
    ADD_FAILURE() << "no error for a missing file";
  } catch (const CFileError& e) {
    EXPECT_EQ(e.cause(), CFileError::Cause::kOpen);
    EXPECT_EQ(e.path(), dir_ + "missing.dat");
  }
  // The failed open leaves the item loaded before in place.
  EXPECT_EQ(back.Count(), 1);

  // The fault is planned just before the call it is meant for, so that the earlier store and load
  // run undisturbed.
  sim::SimFiles::Default().Faults().FailNth("FileWrite", 1, 0);
  try {
    StoreExchangeFile(storage, dir_ + "sync.dat");
    ADD_FAILURE() << "no error for a failed write";
  } catch (const CFileError& e) {
    EXPECT_EQ(e.cause(), CFileError::Cause::kWrite);
  }
  sim::SimFiles::Default().Faults().FailNth("FileRead", 1, 0);
  EXPECT_THROW(LoadExchangeFile(back, dir_ + "sync.dat"), CFileError);
}

TEST_F(DataStorageFiles, GetAtOutOfRangeIsAFailedCheck) {
  SetCurrentLog(std::make_shared<CLogFile>(dir_, "TYCND.LOG", kMaxLogSize));
  CPPDataStorage storage;
  EXPECT_EQ(storage.Add(std::make_unique<CPPItem>()), 0);
  EXPECT_NE(storage.GetAt(0), nullptr);
  // Valid calls must not report anything; without this check the count of three below could
  // include them.
  EXPECT_EQ(HostText("TYCND.LOG"), "");
  EXPECT_EQ(storage.GetAt(1), nullptr);
  EXPECT_EQ(storage.GetAt(-1), nullptr);
  EXPECT_EQ(storage.Add(nullptr), -1);
  const std::string log = HostText("TYCND.LOG");
  std::size_t reports = 0;
  // Each report names its source file, so counting that text counts the reports. The three are
  // GetAt(1), GetAt(-1) and Add(nullptr).
  for (std::size_t at = log.find("data_storage.cpp ("); at != std::string::npos;
       at = log.find("data_storage.cpp (", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 3u) << log;
  storage.Clear();
  EXPECT_EQ(storage.Count(), 0);
}

// A syncbase root always carries a history; one that lost it is written with
// an empty history (and a failed-check report), so the file and the record
// stay readable and the root stays a root.
TEST_F(DataStorageFiles, SyncbaseRootThatLostItsHistoryIsWrittenWithAnEmptyOne) {
  SetCurrentLog(std::make_shared<CLogFile>(dir_, "TYCND.LOG", kMaxLogSize));
  // Rebuilding the sync information from its block alone keeps the syncbase bit, which lies in the
  // block, and drops the history, which does not.
  auto root = SyncbaseRoot();
  root->syncInfo.emplace(root->syncInfo->GetBlock());
  ASSERT_FALSE(root->syncInfo->HasHistory());

  // The handheld record and the exchange file are written by different code, so both are checked
  // for the same repair.
  std::vector<std::uint8_t> record(kItemRecordBufferSize);
  std::size_t size = 0;
  ASSERT_EQ(EncodeItemRecord(*root, record.data(), record.size(), &size), RecordError::kNone);
  const auto decoded = DecodeItemRecord(record.data(), size);
  ASSERT_NE(decoded, nullptr);
  ASSERT_TRUE(decoded->syncInfo && decoded->syncInfo->HasHistory());
  EXPECT_TRUE(decoded->syncInfo->History()->Entries().empty());

  CPPDataStorage storage;
  storage.Add(std::move(root));
  const Bytes bytes = Store(storage);
  // ... sync record, history count 0, empty text, trailer 0
  const Bytes tail = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The eleven bytes are the last counter 9 in four bytes, the history count in two, the text
  // length in one and the trailer in four. The size check keeps the iterator below from going
  // before the start.
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_TRUE(
      std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.size())));
  CPPDataStorage back;
  Load(back, bytes);
  ASSERT_EQ(back.Count(), 1);
  ASSERT_TRUE(back.GetAt(0)->syncInfo && back.GetAt(0)->syncInfo->IsSyncbase());
  ASSERT_TRUE(back.GetAt(0)->syncInfo->HasHistory());
  EXPECT_TRUE(back.GetAt(0)->syncInfo->History()->Entries().empty());

  // Each of the two writers must have left its own report.
  const std::string log = HostText("TYCND.LOG");
  EXPECT_NE(log.find("item_record.cpp ("), std::string::npos) << log;
  EXPECT_NE(log.find("data_storage.cpp ("), std::string::npos) << log;
}

}  // namespace
}  // namespace tes

/*
 * Drives the simulated Sync Manager through its C calls and checks the outcome both in the result
 * codes and in the databases behind Handheld(). Tests put databases straight into the handheld,
 * open them for a handle, then read, write or purge through that handle. The handheld, the fault
 * plan and the call counts are shared by the whole process, so the fixture resets them around each
 * test. The helpers build the parameter blocks, and their defaults matter to some expectations.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "standins/handheld/outline_builder.h"
#include "standins/syncmgr/sync_manager_sim.h"

namespace tes::sim {
namespace {

class SyncManager : public ::testing::Test {
 protected:
  // Resets on both sides: before, so that nothing left by other code in the process is seen, and
  // after, so that faults and databases do not leak out.
  void SetUp() override { ResetSyncManager(); }
  void TearDown() override { ResetSyncManager(); }

  static SimDatabase Db(const std::string& name, std::vector<std::vector<std::uint8_t>> records) {
    SimDatabase db;
    db.name = name;
    db.uniqueIdSeed = 1;
    for (auto& data : records) {
      // The ID is worked out from db before the record is added. With the seed at 1 the first
      // record gets ID 1, which the read test relies on.
      db.records.push_back({SimHandheld::NewUniqueId(db), 0, 0, std::move(data)});
    }
    return db;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the handle stays 0, which the calls refuse as a bad handle.
  static std::uint8_t Open(const char* name) {
    std::uint8_t handle = 0;
    EXPECT_EQ(SyncOpenDatabase(name, 0, &handle, kSyncOpenModeExclusive), 0) << name;
    return handle;
  }
  // The block points into buffer, which must outlive it and must not be resized meanwhile.
  // recordSize stays 0, the value the left-unset mode is expected to hand back.
  static SyncRecordBlock ReadBlock(std::uint8_t handle, std::uint16_t index,
                                   std::vector<std::uint8_t>& buffer) {
    SyncRecordBlock block{};
    block.dbHandle = handle;
    block.recordIndex = index;
    block.bufferSize = static_cast<std::uint16_t>(buffer.size());
    block.buffer = buffer.data();
    return block;
  }
  // bufferSize is separate from the data so that a test can claim a buffer smaller than its
  // record.
  static std::int32_t Write(std::uint8_t handle, std::vector<std::uint8_t> data,
                            std::uint16_t bufferSize = 0xFFFF) {
    // Allocates the larger of the two sizes, so the memory covers whatever the block claims: three
    // bytes of data with a bufferSize of 2 still get three bytes.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(bufferSize, data.size()), 0);
    std::copy(data.begin(), data.end(), buffer.begin());
    SyncRecordBlock block{};
    block.dbHandle = handle;
    block.recordSize = static_cast<std::uint32_t>(data.size());
    block.bufferSize = bufferSize;
    block.buffer = buffer.data();
    return SyncWriteRecord(&block);
  }
};

TEST_F(SyncManager, OpenIsByNameOnCardZeroAndExclusive) {
  Handheld().Put(Db("A", {}));
  Handheld().Put(Db("B", {}));
  std::uint8_t a = 0, b = 0, again = 0;
  EXPECT_EQ(SyncOpenDatabase("Missing", 0, &a, kSyncOpenModeExclusive), kSimErrNotFound);
  // The database exists, but on card 0, so asking for card 1 must not find it.
  EXPECT_EQ(SyncOpenDatabase("A", 1, &a, kSyncOpenModeExclusive), kSimErrNotFound);
  ASSERT_EQ(SyncOpenDatabase("A", 0, &a, kSyncOpenModeExclusive), 0);
  ASSERT_EQ(SyncOpenDatabase("B", 0, &b, kSyncOpenModeExclusive), 0);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(SyncOpenDatabase("A", 0, &again, kSyncOpenModeExclusive), kSimErrAlreadyOpen);
  EXPECT_EQ(SyncCloseDatabase(a), 0);
  EXPECT_EQ(SyncCloseDatabase(a), kSimErrBadHandle);
  // Closing must release the name as well as the handle, or this second opening would be refused
  // like the one above.
  EXPECT_EQ(SyncOpenDatabase("A", 0, &again, kSyncOpenModeExclusive), 0);
  EXPECT_EQ(SyncCloseDatabase(0), kSimErrBadHandle);
}

// A handle is one byte and 0 is not a valid one, which leaves 1 to 255. One database more than
// that is installed, so the last opening fails for want of a handle and not of a name.
TEST_F(SyncManager, HandlesRunOutAfter255OpenDatabases) {
  for (int i = 0; i < 256; ++i) Handheld().Put(Db("db" + std::to_string(i), {}));
  std::uint8_t handle = 0;
  for (int i = 0; i < 255; ++i) {
    ASSERT_EQ(SyncOpenDatabase(("db" + std::to_string(i)).c_str(), 0, &handle, 0xE0), 0) << i;
  }
  EXPECT_EQ(SyncOpenDatabase("db255", 0, &handle, 0xE0), kSimErrTooManyOpen);
  // Handle 17 is now the only free one, so the next opening has to return it.
  EXPECT_EQ(SyncCloseDatabase(17), 0);
  EXPECT_EQ(SyncOpenDatabase("db255", 0, &handle, 0xE0), 0);
  EXPECT_EQ(handle, 17);
}

TEST_F(SyncManager, CreateMakesAnOpenRecordDatabaseFromTheBlock) {
  SyncCreateBlock block{};
  block.creator = FourCC("Tsry");
  block.type = FourCC("TMPS");
  block.cardNumber = 0;
  std::strcpy(block.name, "TY Sync DB");
  ASSERT_EQ(SyncCreateDatabase(&block), 0);
  EXPECT_NE(block.dbHandle, 0);
  const SimDatabase* db = Handheld().Find("TY Sync DB");
  ASSERT_TRUE(db);
  // FourCC puts the first character in the highest byte: 'T' is 0x54, 's' 0x73, 'r' 0x72 and 'y'
  // 0x79.
  EXPECT_EQ(db->creator, 0x54737279u);
  EXPECT_EQ(db->type, 0x544D5053u);
  EXPECT_EQ(db->attributes, 0);
  EXPECT_EQ(db->version, 0);
  EXPECT_TRUE(db->records.empty());
  EXPECT_EQ(Write(block.dbHandle, {1, 2, 3}), 0) << "created open for writing";

  SyncCreateBlock twice = block;
  EXPECT_EQ(SyncCreateDatabase(&twice), kSimErrExists);
  SyncCreateBlock unterminated{};
  // Fills the name to its last byte, leaving no terminator; Create must refuse it without reading
  // past the array.
  std::memset(unterminated.name, 'x', sizeof unterminated.name);
  EXPECT_EQ(SyncCreateDatabase(&unterminated), kSimErrParam);
  EXPECT_EQ(SyncCreateDatabase(nullptr), kSimErrParam);
}

TEST_F(SyncManager, ReadByIndexReportsTheRealSizeAndCopiesIntoTheBuffer) {
  Handheld().Put(Db("A", {{1, 2, 3, 4, 5}, {}}));
  const std::uint8_t h = Open("A");
  // The 0xEE filler shows how far the copy went: after a five-byte record the last three bytes
  // must still hold it.
  std::vector<std::uint8_t> buffer(8, 0xEE);
  SyncRecordBlock block = ReadBlock(h, 0, buffer);
  ASSERT_EQ(SyncReadRecordByIndex(&block), 0);
  EXPECT_EQ(std::uint32_t{block.recordSize}, 5u);
  EXPECT_EQ(std::uint32_t{block.recordId}, 1u);
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE}));

  // An empty record is a success with size 0, unlike the index past the end below, which is an
  // error.
  block = ReadBlock(h, 1, buffer);
  ASSERT_EQ(SyncReadRecordByIndex(&block), 0);
  EXPECT_EQ(std::uint32_t{block.recordSize}, 0u);

  block = ReadBlock(h, 2, buffer);
  EXPECT_EQ(SyncReadRecordByIndex(&block), kSimErrNotFound);

  std::vector<std::uint8_t> small(4, 0xEE);
  block = ReadBlock(h, 0, small);
  EXPECT_EQ(SyncReadRecordByIndex(&block), kSimErrBufferTooSmall);
  // The size is reported even though the read failed, so a caller can learn how much room the
  // record needs.
  EXPECT_EQ(std::uint32_t{block.recordSize}, 5u);
  EXPECT_EQ(small, std::vector<std::uint8_t>(4, 0xEE)) << "nothing copied past or into it";

  block = ReadBlock(99, 0, buffer);
  EXPECT_EQ(SyncReadRecordByIndex(&block), kSimErrBadHandle);
}

// Sync Managers that do not report the size: the record is copied all the
// same, the size field says 0 (what the caller left there) or too much.
TEST_F(SyncManager, ReadSizeReportModes) {
  Handheld().Put(Db("A", {{1, 2, 3, 4, 5}}));
  const std::uint8_t h = Open("A");
  struct Case {
    std::int32_t mode;
    std::uint32_t reported;
  };
  // The order matters: mode 7 comes straight after mode 0, so being ignored shows as the actual
  // size, 5. Mode 2 reports 9, one more than the 8-byte buffer.
  for (const Case c : {Case{1, 0}, Case{2, 9}, Case{0, 5}, Case{7, 5}}) {
    SCOPED_TRACE(c.mode);
    SyncSimSetReadSizeReport(c.mode);  // 7: no such mode, the last one stays
    std::vector<std::uint8_t> buffer(8, 0);
    SyncRecordBlock block = ReadBlock(h, 0, buffer);
    ASSERT_EQ(SyncReadRecordByIndex(&block), 0);
    EXPECT_EQ(std::uint32_t{block.recordSize}, c.reported);
    EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
  }
}

TEST_F(SyncManager, NewRecordsTakeIdsAboveEveryUsedOneAndTheLowestFreeOnesAtTheTop) {
  struct Case {
    const char* what;
    std::uint32_t seed;
    std::vector<std::uint32_t> used;
    bool purgeFirst;
    std::vector<std::uint32_t> expected;  // the IDs of three new records
  };
  // IDs have 24 bits and 0 is not used. With 0xFFFFFE taken, the first new record gets 0xFFFFFF,
  // and the search then goes back to the lowest free IDs, 1 and 2. With 0xFFFFFF, 1 and 3 taken,
  // there is nothing above, so the gaps 2, 4 and 5 are filled.
  const Case cases[] = {
      {"above the highest used", 1, {5, 2}, false, {6, 7, 8}},
      {"from the seed when it is higher", 100, {5}, false, {100, 101, 102}},
      {"the seed survives a purge", 9, {7, 8}, true, {9, 10, 11}},
      {"then the lowest free", 0, {0xFFFFFE}, false, {0xFFFFFF, 1, 2}},
      {"gaps below the top", 0, {0xFFFFFF, 1, 3}, false, {2, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimDatabase db;
    db.name = "A";
    db.uniqueIdSeed = c.seed;
    // Existing records hold {1} and new ones {2}, so the data tells them apart when the IDs are
    // collected below.
    for (std::uint32_t id : c.used) db.records.push_back({id, 0, 0, {1}});
    Handheld().Put(db);
    const std::uint8_t h = Open("A");
    if (c.purgeFirst) {
      ASSERT_EQ(SyncPurgeAllRecords(h), 0);
    }
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Write(h, {2}), 0);
    // The next case installs and opens a database of the same name, so this handle must be given
    // up first.
    ASSERT_EQ(SyncCloseDatabase(h), 0);
    std::vector<std::uint32_t> ids;
    for (const SimRecord& record : Handheld().Find("A")->records) {
      if (record.data == std::vector<std::uint8_t>{2}) ids.push_back(record.uniqueId);
    }
    EXPECT_EQ(ids, c.expected);
  }

  // Records added while the database was closed count at the next opening.
  Handheld().Put(Db("B", {{1}}));
  std::uint8_t h = Open("B");
  ASSERT_EQ(Write(h, {2}), 0);
  ASSERT_EQ(SyncCloseDatabase(h), 0);
  // Adds a record directly, without the Sync calls. The next ID can be 501 only if the highest
  // used ID is worked out afresh at the opening.
  Handheld().Find("B")->records.push_back({500, 0, 0, {1}});
  h = Open("B");
  ASSERT_EQ(Write(h, {3}), 0);
  EXPECT_EQ(Handheld().Find("B")->records.back().uniqueId, 501u);
}

TEST_F(SyncManager, WriteAppendsRecordSizeBytesWithAFreshUniqueId) {
  Handheld().Put(Db("A", {{9}}));
  const std::uint8_t h = Open("A");
  ASSERT_EQ(Write(h, {1, 2}), 0);
  ASSERT_EQ(Write(h, {3}), 0);
  // A reference, not a copy, so the later checks of db.records see the effect of the refused
  // write.
  const SimDatabase& db = *Handheld().Find("A");
  ASSERT_EQ(db.records.size(), 3u);
  EXPECT_EQ(db.records[1].data, (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(db.records[2].data, (std::vector<std::uint8_t>{3}));
  EXPECT_NE(db.records[1].uniqueId, db.records[0].uniqueId);
  EXPECT_NE(db.records[2].uniqueId, db.records[1].uniqueId);
  EXPECT_NE(db.records[2].uniqueId, 0u);

  // The block claims 3 bytes in a buffer of 2; the write must be refused before anything is
  // stored.
  EXPECT_EQ(Write(h, {1, 2, 3}, 2), kSimErrParam) << "record larger than its buffer";
  EXPECT_EQ(db.records.size(), 3u);

  std::uint16_t count = 0;
  EXPECT_EQ(SyncGetDBRecordCount(h, &count), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(SyncPurgeAllRecords(h), 0);
  EXPECT_EQ(SyncGetDBRecordCount(h, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(SyncGetDBRecordCount(h, nullptr), kSimErrParam);
  EXPECT_EQ(SyncPurgeAllRecords(0), kSimErrBadHandle);
}

TEST_F(SyncManager, ReadOnlyOpenRefusesChanges) {
  Handheld().Put(Db("A", {{1}}));
  std::uint8_t h = 0;
  ASSERT_EQ(SyncOpenDatabase("A", 0, &h, kSimOpenRead), 0);
  // The data checked at the end must be untouched, so both a write and a purge are tried on this
  // handle.
  EXPECT_EQ(Write(h, {2}), kSimErrReadOnly);
  EXPECT_EQ(SyncPurgeAllRecords(h), kSimErrReadOnly);
  EXPECT_EQ(Handheld().Find("A")->records.size(), 1u);
}

TEST_F(SyncManager, AFullHandheldAnswersNoRoomUntilMemoryIsFreed) {
  Handheld().Put(Db("A", {}));
  const std::uint8_t h = Open("A");
  // Only record data counts against the budget: 60 of 100 bytes leaves 40, so 50 is refused and 40
  // fits exactly, ending at 0. The refused write must not use up any of it.
  Handheld().SetFreeSpace(100);
  EXPECT_EQ(Write(h, std::vector<std::uint8_t>(60, 1)), 0);
  EXPECT_EQ(Write(h, std::vector<std::uint8_t>(50, 2)), kSyncErrNoRoomCard);
  EXPECT_EQ(Write(h, std::vector<std::uint8_t>(40, 3)), 0);
  EXPECT_EQ(Handheld().FreeSpace(), 0u);
  EXPECT_EQ(SyncPurgeAllRecords(h), 0);
  // The purge gives back 60 + 40 bytes, which restores the full 100.
  EXPECT_EQ(Handheld().FreeSpace(), 100u);
  EXPECT_EQ(Write(h, std::vector<std::uint8_t>(50, 2)), 0);
}

TEST_F(SyncManager, FaultsFailTheNthCallOnceOrFromThenOnAndEveryCallIsCounted) {
  Handheld().Put(Db("A", {}));
  const std::uint8_t h = Open("A");
  // The second write from here fails, and only that one, so records {1} and {3} are stored.
  SyncFaults().FailNth("SyncWriteRecord", 2, kSyncErrNoRoom);
  EXPECT_EQ(Write(h, {1}), 0);
  EXPECT_EQ(Write(h, {2}), kSyncErrNoRoom);
  EXPECT_EQ(Write(h, {3}), 0);
  EXPECT_EQ(Handheld().Find("A")->records.size(), 2u) << "a failed write stores nothing";

  // Fails from the first read on. Record 0 exists, so the result can only come from the fault
  // plan.
  SyncSimFailCall("SyncReadRecordByIndex", 1, 0x1234, 1);
  std::vector<std::uint8_t> buffer(16);
  for (int i = 0; i < 3; ++i) {
    SyncRecordBlock block = ReadBlock(h, 0, buffer);
    EXPECT_EQ(SyncReadRecordByIndex(&block), 0x1234);
  }
  EXPECT_EQ(SyncSimRecordWrites(), 3);
  EXPECT_EQ(SyncSimRecordReads(), 3);
  EXPECT_EQ(SyncSimCalls("SyncOpenDatabase"), 1);
  // One open, three writes and three reads, with the injected failures included. Put and Find act
  // on the handheld directly and are not counted.
  EXPECT_EQ(SyncSimAllCalls(), 7);

  SyncSimReset();
  EXPECT_EQ(SyncSimAllCalls(), 0);
  EXPECT_EQ(Handheld().Find("A"), nullptr);
}

TEST_F(SyncManager, EndingTheRegistrationClosesWhatTheConduitLeftOpen) {
  Handheld().Put(Db("A", {}));
  std::uint32_t registration = 0;
  ASSERT_EQ(SyncRegister(&registration), 0);
  EXPECT_NE(registration, 0u);
  // The handle is dropped on purpose, so that the database is still open when the registration
  // ends.
  Open("A");
  // A wrong registration must close nothing, which the open count of 1 confirms.
  EXPECT_EQ(SyncUnregister(registration + 1), kSimErrNotRegistered);
  EXPECT_EQ(Handheld().OpenCount(), 1);
  EXPECT_EQ(SyncUnregister(registration), 0);
  EXPECT_EQ(Handheld().OpenCount(), 0);
  // This tally outlives the closing: nothing is open any more, but the one database left behind is
  // still recorded.
  EXPECT_EQ(Handheld().LeftOpenAtUnregister(), 1);
  EXPECT_EQ(SyncRegister(nullptr), kSimErrParam);
}

TEST_F(SyncManager, HandheldLoadsFromAndSavesToADirectoryThroughTheControlCalls) {
  const auto dir = std::filesystem::temp_directory_path() / "tes_syncmgr_dir";
  // Clears what an interrupted run may have left. Saving then has to cope with a directory that
  // does not exist yet.
  std::filesystem::remove_all(dir);
  OutlineBuilder().Syncbase("S", 0).Item("c", 1).InstallInto(Handheld());
  char message[256] = "unchanged";
  ASSERT_EQ(SyncSimSaveHandheld(dir.string().c_str(), message, sizeof message), 0) << message;
  // Empties the handheld, so the database found after loading can only have come from the files.
  ResetSyncManager();
  ASSERT_EQ(SyncSimLoadHandheld(dir.string().c_str(), message, sizeof message), 0) << message;
  ASSERT_TRUE(Handheld().Find("Tessary Outline DB"));
  EXPECT_EQ(Handheld().Find("Tessary Outline DB")->records.size(), 3u);

  // Five bytes are too few for a PDB header. The temporary stream closes at the end of the
  // statement, so the file is complete before the load.
  std::ofstream(dir / "broken.pdb") << "short";
  EXPECT_NE(SyncSimLoadHandheld(dir.string().c_str(), message, sizeof message), 0);
  EXPECT_NE(std::string(message).find("broken.pdb"), std::string::npos) << message;
  EXPECT_TRUE(Handheld().Find("Tessary Outline DB")) << "the loaded handheld stays";
  // Room for three characters and the terminator, so the message must be cut and not overrun the
  // array.
  char tiny[4];
  EXPECT_NE(SyncSimLoadHandheld(dir.string().c_str(), tiny, sizeof tiny), 0);
  EXPECT_EQ(std::strlen(tiny), 3u);
  // A null message buffer must be accepted even on the path that has an error to report.
  EXPECT_NE(SyncSimLoadHandheld(nullptr, nullptr, 0), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tes::sim

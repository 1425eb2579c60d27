// The conduit's handheld database access against the simulated handheld.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "TY_Conduit/hotsync_messages.h"
#include "TY_Conduit/sync_monitor.h"
#include "platform/palm/hotsync_log.h"
#include "standins/handheld/outline_builder.h"
#include "standins/hslog/hotsync_log_recorder.h"
#include "standins/syncmgr/sync_manager_sim.h"

namespace tes {
namespace {

using sim::HotSyncLogEntry;
using Log = std::vector<HotSyncLogEntry>;

// Drives CSyncMonitor's database calls against a simulated Sync Manager and checks three things
// after each: the returned code, what the simulated handheld now holds, and which messages reached
// the HotSync log. The simulated handheld, its planned faults, its call counters and the log are
// shared by all tests, so SetUp clears them, and the table-driven tests call it again for every
// case. A test first installs databases, then plans a fault if it needs one, then calls the
// monitor. The extent arithmetic is tested without the fixture, since it touches no handheld.
class HandheldDbTest : public ::testing::Test {
 protected:
  // Also called by hand inside loops: without it, call counts and log entries of one case would
  // add to the next and break the exact comparisons.
  void SetUp() override {
    sim::ResetSyncManager();
    HsLogSimClear();
  }
  static SyncProperties Props(std::uint8_t card = 0) {
    SyncProperties props;
    props.cardNumber = card;
    return props;
  }
  static void InstallOutline(const sim::OutlineBuilder& outline) {
    outline.InstallInto(sim::Handheld());
  }
  static std::unique_ptr<CPPItem> Item(const std::string& caption, std::uint16_t level = 0) {
    auto item = std::make_unique<CPPItem>();
    item->caption = caption;
    item->level = level;
    return item;
  }
  // Reads the records straight from the simulated database, not through the monitor, so a mistake
  // in the monitor's own reading cannot hide one in its writing.
  static std::vector<std::string> SyncDbCaptions() {
    return sim::RecordCaptions(sim::Handheld().Find(sim::kSyncDbName));
  }
  static sim::SimItem Sim(const std::string& caption) {
    sim::SimItem item;
    item.caption = caption;
    return item;
  }
  // Failed calls count too: a read planned to fail as the third still gives 3.
  static int Calls(const char* kind) { return sim::SyncFaults().Calls(kind); }
};

TEST_F(HandheldDbTest, OpeningAMissingSyncDbCreatesIt) {
  // Card 1 instead of the default 0 shows that the configured card reaches both the create block
  // and the later open. Were the second open tried on card 0, it would miss the database and
  // create it again.
  CSyncMonitor monitor(Props(1));
  ASSERT_EQ(monitor.OpenDb(HandheldDb::kSync), 0);
  EXPECT_NE(monitor.DbHandle(), 0);
  const sim::SimDatabase* db = sim::Handheld().Find("TY Sync DB");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->creator, sim::FourCC("Tsry"));
  EXPECT_EQ(db->type, 0x544D5053u);
  EXPECT_EQ(db->attributes, 0);
  EXPECT_EQ(db->version, 0);
  EXPECT_EQ(db->card, 1);
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
  monitor.CloseDb();
  EXPECT_EQ(sim::Handheld().OpenCount(), 0);
  // Present now: opened, not created again.
  ASSERT_EQ(monitor.OpenDb(HandheldDb::kSync), 0);
  EXPECT_EQ(Calls("SyncCreateDatabase"), 1);
}

TEST_F(HandheldDbTest, OpenFailures) {
  struct Case {
    const char* name;
    HandheldDb db;
    bool failCreate;
  };
  // The outline case fails at the open and stops there; the sync case needs a planned fault,
  // because a missing "TY Sync DB" would otherwise simply be created.
  for (const Case& c : {Case{"outline missing", HandheldDb::kOutline, false},
                        Case{"sync db neither opened nor created", HandheldDb::kSync, true}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.failCreate) sim::SyncFaults().FailNth("SyncCreateDatabase", 1, 0x4013);
    CSyncMonitor monitor(Props());
    const std::int32_t result = monitor.OpenDb(c.db);
    EXPECT_NE(result, 0);
    if (c.failCreate) {
      // OpenDb overwrites the open's result with the create's, so the caller sees why the fallback
      // failed.
      EXPECT_EQ(result, 0x4013);  // the create call's own result
    }
    EXPECT_EQ(monitor.DbHandle(), 0);
    EXPECT_EQ(sim::HotSyncLogEntries(), (Log{{msg::kOpenRemoteDbFailed, kLogError}}));
    EXPECT_TRUE(sim::Handheld().Databases().empty());  // the outline is never created
  }
}

TEST_F(HandheldDbTest, OneDatabaseOpenAtATimeAndCloseIsIdempotent) {
  InstallOutline(sim::OutlineBuilder().Syncbase("A", 0));
  {
    CSyncMonitor monitor(Props());
    ASSERT_EQ(monitor.OpenDb(HandheldDb::kOutline), 0);
    ASSERT_EQ(monitor.OpenDb(HandheldDb::kSync), 0);
    EXPECT_EQ(sim::Handheld().OpenCount(), 1);
    EXPECT_TRUE(sim::Handheld().IsOpen("TY Sync DB"));
    monitor.CloseDb();
    monitor.CloseDb();
    // Two closes: one made by OpenDb when switching from the outline to the sync database, one by
    // the first CloseDb. The second CloseDb finds handle 0 and makes no call.
    EXPECT_EQ(Calls("SyncCloseDatabase"), 2);
    ASSERT_EQ(monitor.OpenDb(HandheldDb::kOutline), 0);
  }
  // The destructor closes what is open.
  EXPECT_EQ(sim::Handheld().OpenCount(), 0);
}

TEST_F(HandheldDbTest, WriteSyncDbReplacesTheContentInOrder) {
  // Two old records, so that the expected three captions prove the purge came before the writes
  // and nothing was appended to old content.
  sim::Handheld().Put(sim::MakeSyncDb({Sim("old 1"), Sim("old 2")}));
  CSyncMonitor monitor(Props());
  ASSERT_EQ(monitor.OpenDb(HandheldDb::kSync), 0);
  CPPDataStorage storage;
  storage.Add(Item("Root", 0));
  storage.Add(Item("Child", 1));
  storage.Add(Item("Grandchild", 2));
  EXPECT_EQ(monitor.WriteSyncDb(storage), 0);
  EXPECT_EQ(SyncDbCaptions(), (std::vector<std::string>{"Root", "Child", "Grandchild"}));
}

TEST_F(HandheldDbTest, WriteSyncDbFailureLeavesTheDatabaseEmpty) {
  struct Case {
    const char* kind;
    int nth;
    std::int32_t fault;
    std::int32_t expected;
  };
  // With the third write failing, two of the four items are already stored and must be purged
  // again. Codes 0x4014 and 0x4013 both mean no room and become -2; another code such as 0x4005
  // becomes -1.
  for (const Case& c :
       {Case{"SyncWriteRecord", 3, 0x4014, -2}, Case{"SyncWriteRecord", 3, 0x4013, -2},
        Case{"SyncWriteRecord", 1, 0x4005, -1}, Case{"SyncPurgeAllRecords", 1, 0x4005, -1}}) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.nth << " " << c.fault);
    SetUp();
    sim::Handheld().Put(sim::MakeSyncDb({Sim("old")}));
    CSyncMonitor monitor(Props());
    ASSERT_EQ(monitor.OpenDb(HandheldDb::kSync), 0);
    CPPDataStorage storage;
    for (const char* caption : {"a", "b", "c", "d"}) storage.Add(Item(caption));
    sim::SyncFaults().FailNth(c.kind, c.nth, c.fault);
    EXPECT_EQ(monitor.WriteSyncDb(storage), c.expected);
    const bool purgeFailed = std::string(c.kind) == "SyncPurgeAllRecords";
    // A refused purge leaves the old content; a failed write leaves nothing.
    EXPECT_EQ(SyncDbCaptions(),
              purgeFailed ? std::vector<std::string>{"old"} : std::vector<std::string>{});
    EXPECT_TRUE(sim::HotSyncLogEntries().empty());  // the driver reports
  }
}

// A database holds at most 65,535 records: more items would be cut short by a
// 16-bit count and lost without a word, so they are refused as too big.
TEST_F(HandheldDbTest, MoreItemsThanADatabaseHoldsAreRefusedWhole) {
  sim::Handheld().Put(sim::MakeSyncDb({Sim("old")}));
  CSyncMonitor monitor(Props());
  ASSERT_EQ(monitor.OpenDb(HandheldDb::kSync), 0);
  CPPDataStorage storage;
  // 0x10000 is 65,536, one more than the limit; cut to 16 bits it would be 0, and an empty
  // database would pass for success.
  for (int i = 0; i < 0x10000; ++i) storage.Add(Item("x"));
  EXPECT_EQ(monitor.WriteSyncDb(storage), -2);
  EXPECT_EQ(Calls("SyncWriteRecord"), 0);
  // The old record survives because the count is checked before the purge.
  EXPECT_EQ(SyncDbCaptions(), std::vector<std::string>{"old"});
}

TEST_F(HandheldDbTest, ItemsTheRecordFormatCannotHoldAreNotWritten) {
  CSyncMonitor monitor(Props());
  ASSERT_EQ(monitor.OpenDb(HandheldDb::kSync), 0);
  CPPItem tooLong;
  tooLong.caption = "x";
  tooLong.text = std::string(70000, 't');
  // EncodeItemRecord refuses the 70,000-character text, so WriteItem returns before it makes any
  // Sync Manager call.
  EXPECT_EQ(monitor.WriteItem(tooLong), -1);
  EXPECT_EQ(Calls("SyncWriteRecord"), 0);
}

TEST_F(HandheldDbTest, ReadSyncbaseItemsRebasesLevelsToTheRoot) {
  InstallOutline(sim::OutlineBuilder()
                     .Item("Before", 0)
                     .Syncbase("Root", 2)
                     .Item("Child", 3, "line 1\nline 2")
                     .Item("Grandchild", 4)
                     .Item("After", 0));
  CSyncMonitor monitor(Props());
  CPPDataStorage storage;
  // Records 1 to 3 leave out "Before" and "After", so a range off by one at either end would show
  // in the captions.
  ASSERT_EQ(monitor.ReadSyncbaseItems(1, 3, storage), 0);
  ASSERT_EQ(storage.Count(), 3);
  // The root keeps its own level 2, while the others have it subtracted: 3 - 2 = 1 and 4 - 2 = 2.
  // Code using these items must not expect the root at level 0.
  const std::vector<std::pair<std::string, int>> expected = {
      {"Root", 2}, {"Child", 1}, {"Grandchild", 2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(storage.GetAt(i)->caption, expected[i].first);
    EXPECT_EQ(storage.GetAt(i)->level, expected[i].second);
  }
  // Line breaks in the item's text arrive as a carriage return, not the line feed given to the
  // builder.
  EXPECT_EQ(storage.GetAt(1)->text, "line 1\rline 2");
  ASSERT_TRUE(storage.GetAt(0)->syncInfo);
  EXPECT_TRUE(storage.GetAt(0)->syncInfo->IsSyncbase());
  EXPECT_EQ(Calls("SyncReadRecordByIndex"), 3);
  EXPECT_TRUE(sim::Handheld().IsOpen("Tessary Outline DB"));  // left open for the caller
}

TEST_F(HandheldDbTest, OneRecordSyncbaseKeepsItsLevel) {
  InstallOutline(sim::OutlineBuilder().Syncbase("Alone", 5));
  CSyncMonitor monitor(Props());
  CPPDataStorage storage;
  ASSERT_EQ(monitor.ReadSyncbaseItems(0, 1, storage), 0);
  ASSERT_EQ(storage.Count(), 1);
  // The first item only supplies the base and is never rebased, so level 5 stays 5 and does not
  // become 0.
  EXPECT_EQ(storage.GetAt(0)->level, 5);
  EXPECT_EQ(Calls("SyncReadRecordByIndex"), 1);
}

TEST_F(HandheldDbTest, ReadSyncbaseItemsFailures) {
  struct Case {
    const char* name;
    std::uint16_t first;
    std::uint16_t count;
    int failRead;     // 0: none
    int emptyRecord;  // -1: none; else that record holds 0 bytes
    int appended;
    int reads;
    const char* message;
  };
  // Four items and the header record.
  for (const Case& c : {
           Case{"third record unreadable", 0, 4, 3, -1, 2, 3, msg::kReadItemFailed},
           Case{"third record of 0 bytes", 0, 4, 0, 2, 2, 3, msg::kReadItemFailed},
           Case{"range reaching the header record", 1, 4, 0, -1, 0, 0, msg::kSyncbaseExtentDamaged},
           Case{"range past the last possible index", 0xFFFF, 10, 0, -1, 0, 0,
                msg::kSyncbaseExtentDamaged},
           Case{"range without a root", 0, 0, 0, -1, 0, 0, msg::kSyncbaseExtentDamaged},
       }) {
    SCOPED_TRACE(c.name);
    SetUp();
    InstallOutline(sim::OutlineBuilder().Syncbase("R", 0).Item("a", 1).Item("b", 1).Item("c", 1));
    if (c.failRead) sim::SyncFaults().FailNth("SyncReadRecordByIndex", c.failRead, 0x4005);
    if (c.emptyRecord >= 0) {
      sim::Handheld().Find(sim::kOutlineDbName)->records[c.emptyRecord].data.clear();
    }
    CSyncMonitor monitor(Props());
    CPPDataStorage storage;
    EXPECT_EQ(monitor.ReadSyncbaseItems(c.first, c.count, storage), -1);
    EXPECT_EQ(storage.Count(), c.appended);
    EXPECT_EQ(Calls("SyncReadRecordByIndex"), c.reads);
    EXPECT_EQ(sim::HotSyncLogEntries(), (Log{{c.message, kLogError}}));
  }
}

TEST(SyncbaseExtent, HoldsTheRootAndStopsBeforeTheHeaderRecord) {
  struct Case {
    std::uint16_t records, first, count;
    bool fits;
  };
  // Five records mean four items, so 0+4 fits and 4+1 would take in the header. The last case
  // needs the 32-bit sum: 0xFFFF + 0xFFFF wraps to 0xFFFE in 16 bits, which equals the item count
  // and would wrongly fit.
  for (const Case& c : {Case{5, 0, 4, true}, Case{5, 3, 1, true}, Case{5, 0, 5, false},
                        Case{5, 4, 1, false}, Case{5, 2, 0, false}, Case{1, 0, 1, false},
                        Case{0, 0, 1, false}, Case{0xFFFF, 0xFFFD, 1, true},
                        Case{0xFFFF, 0xFFFE, 1, false}, Case{0xFFFF, 0xFFFF, 0xFFFF, false}}) {
    EXPECT_EQ(SyncbaseExtentFits(c.records, c.first, c.count), c.fits)
        << c.records << " records, " << c.first << "+" << c.count;
  }
}

TEST_F(HandheldDbTest, ReadSyncbaseName) {
  // Quotes and percent signs must come back unchanged: the name is data and must never be used as
  // a format string.
  InstallOutline(sim::OutlineBuilder().Item("x", 0).Syncbase("Work \"2024\" %s%n", 0));
  CSyncMonitor monitor(Props());
  ASSERT_EQ(monitor.ReadSyncbaseName(1, 1), 0);
  EXPECT_EQ(monitor.SyncbaseName(), "Work \"2024\" %s%n");
  EXPECT_EQ(monitor.DbHandle(), 0);

  sim::SyncFaults().FailNth("SyncReadRecordByIndex", 1, 0x4004);
  EXPECT_EQ(monitor.ReadSyncbaseName(1, 1), -1);
  EXPECT_NE(monitor.DbHandle(), 0);  // the caller's CloseDb closes it
  EXPECT_EQ(sim::HotSyncLogEntries(), (Log{{msg::kReadFromPalmFailed, kLogError}}));
}

TEST_F(HandheldDbTest, MalformedRecordReadsAsNoItem) {
  sim::SimDatabase outline = sim::OutlineBuilder().Syncbase("R", 0).Build();
  // ReadItem hands the decoder the reported record size, so the buffer's zero fill is not taken
  // for the missing bytes.
  outline.records[0].data.resize(40);  // shorter than an item record's head
  sim::Handheld().Put(outline);
  CSyncMonitor monitor(Props());
  ASSERT_EQ(monitor.OpenDb(HandheldDb::kOutline), 0);
  EXPECT_EQ(monitor.ReadItem(0), nullptr);
}

TEST_F(HandheldDbTest, ReadDbHeader) {
  struct Case {
    const char* name;
    std::function<void(sim::SimDatabase&)> damage;
    std::uint32_t version;
    Log log;
  };
  const auto outlineOf = [](std::uint32_t version) {
    return sim::OutlineBuilder().Syncbase("R", 0).Header(version, 0xA5).Build();
  };
  // Each failure logs two entries in order: the reason from ReadHeader, then the general one from
  // ReadDbHeader. A lone header is refused because at least two records are required. Version 11
  // is the supported one; 0x80000000 must count as newer, though a signed comparison would make it
  // negative and so older.
  const std::vector<Case> cases = {
      {"no records",
       [](sim::SimDatabase& db) { db.records.clear(); },
       11,
       {{msg::kDbDamagedOrMissing, kLogError}, {msg::kReadPreferencesFailed, kLogError}}},
      {"header only",
       [](sim::SimDatabase& db) { db.records.erase(db.records.begin()); },
       11,
       {{msg::kDbDamagedOrMissing, kLogError}, {msg::kReadPreferencesFailed, kLogError}}},
      {"wrong signature",
       [](sim::SimDatabase& db) { db.records.back().data[4] = 'X'; },
       11,
       {{msg::kDbDamaged, kLogError}, {msg::kReadPreferencesFailed, kLogError}}},
      {"older version",
       nullptr,
       10,
       {{msg::kNotAppropriate, kLogError}, {msg::kReadPreferencesFailed, kLogError}}},
      {"newer version",
       nullptr,
       12,
       {{msg::kInstallNewerConduit, kLogError}, {msg::kReadPreferencesFailed, kLogError}}},
      {"version with the top bit",
       nullptr,
       0x80000000u,
       {{msg::kInstallNewerConduit, kLogError}, {msg::kReadPreferencesFailed, kLogError}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sim::SimDatabase outline = outlineOf(c.version);
    // The version cases carry no damage function, and calling an empty std::function would throw.
    if (c.damage) c.damage(outline);
    sim::Handheld().Put(outline);
    CSyncMonitor monitor(Props());
    EXPECT_EQ(monitor.ReadDbHeader(), -1);
    EXPECT_EQ(sim::HotSyncLogEntries(), c.log);
    EXPECT_NE(monitor.DbHandle(), 0);  // stays open for the driver to close
  }

  // The success case starts from a cleared log, so the final check that it is empty is not upset
  // by the failures above.
  SetUp();
  sim::Handheld().Put(outlineOf(11));
  CSyncMonitor monitor(Props());
  ASSERT_EQ(monitor.ReadDbHeader(), 0);
  EXPECT_EQ(monitor.Header().version, 11u);
  EXPECT_EQ(monitor.Header().passedPreference, 0xA5);
  EXPECT_EQ(monitor.DbHandle(), 0);
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
}

TEST_F(HandheldDbTest, MissingOutlineFailsEveryRead) {
  CSyncMonitor monitor(Props());
  CPPDataStorage storage;
  EXPECT_EQ(monitor.ReadDbHeader(), -1);
  EXPECT_EQ(monitor.ReadSyncbaseName(0, 1), -1);
  EXPECT_EQ(monitor.ReadSyncbaseItems(0, 1, storage), -1);
  // One entry per call: OpenDb logs the failure itself, and its three callers return -1 without
  // adding their own message.
  EXPECT_EQ(sim::HotSyncLogEntries(),
            (Log(3, HotSyncLogEntry{msg::kOpenRemoteDbFailed, kLogError})));
  EXPECT_EQ(Calls("SyncReadRecordByIndex"), 0);
}

}  // namespace
}  // namespace tes

/*
 * Tests the simulated handheld application through SyncCallRemoteModule, the entry point the
 * conduit uses. Remote plays the conduit's part: it fills a parameter block, calls, and feeds each
 * intermediate answer back until the answer is final. The tests install an outline and, where
 * needed, a sync database in the shared simulated handheld, then compare the answers, the
 * databases and the application's counters. The fixture resets that shared state around each test.
 */
#include "standins/handheld/handheld_app.h"

#include <gtest/gtest.h>

#include <set>

#include "standins/handheld/big_endian.h"
#include "standins/handheld/outline_builder.h"
#include "standins/syncmgr/sync_manager_sim.h"

namespace tes::sim {
namespace {

using Block = SimHandheldApp::Block;

// Where a continuation takes each result value (parameter offset, result
// offset, width), as the conduit's calling loop must copy them.
struct Carry {
  std::size_t param, result, width;
};
// These tables repeat the ones in the application on purpose: each side keeps its own, so a
// changed offset on one side makes the continuation tests fail. Change both together.
const std::vector<Carry> kFind = {{1, 1, 1}, {2, 6, 2}, {4, 8, 2}, {6, 4, 2}, {8, 2, 2}};
const std::vector<Carry> kInsert = {{1, 2, 1}, {6, 6, 2}, {8, 4, 2}, {10, 8, 2}};
const std::vector<Carry> kInfo = {{1, 1, 1},   {6, 2, 2},   {12, 8, 4},
                                  {16, 12, 4}, {20, 16, 4}, {24, 4, 4}};

// A minimal client of the remote calls: the first call's parameters, then
// continuation blocks built from each answer until the answer is final.
class Remote {
 public:
  Block param{};
  Block result{};
  int calls = 0;

  // The result is cleared before each call, so that bytes from an earlier answer cannot pass for
  // new ones.
  std::int32_t Call(std::uint16_t action) {
    SyncRemoteCallBlock call{};
    call.creator = kAppCreator;
    call.type = kAppType;
    call.actionCode = action;
    call.paramSize = 64;
    call.param = param.data();
    call.resultBufferSize = 64;
    call.result = result.data();
    result.fill(0);
    ++calls;
    return SyncCallRemoteModule(&call);
  }
  // Bytes outside the table keep their values from the first call, which is how the parameters
  // that a continuation must repeat get there.
  void Continue(const std::vector<Carry>& carry) {
    param[0] = 0;
    for (const Carry& c : carry) {
      std::copy_n(result.begin() + c.result, c.width, param.begin() + c.param);
    }
  }
  // Runs a resumable action to its final answer; `more` says "call again".
  std::int32_t Run(std::uint16_t action, const std::vector<Carry>& carry,
                   bool (*more)(const Block&)) {
    // Marks a first call; Continue sets the byte to 0 for the calls that follow.
    param[0] = 1;
    for (;;) {
      if (std::int32_t code = Call(action)) return code;
      if (!more(result)) return 0;
      Continue(carry);
    }
  }
  std::int32_t FindSyncbase(std::uint16_t start) {
    // Written anew for each search, since continuations leave carried state in bytes 2 and 3.
    StoreBE16(&param[2], start);
    return Run(kActionFindSyncbase, kFind, [](const Block& r) { return r[0] != 0; });
  }
  // The answer is final when byte 0 is 0 (refused) or both bytes are 1 (done); only 1 followed by
  // 0 asks for another call.
  std::int32_t InsertSyncedTree(std::uint16_t first, std::uint16_t count) {
    StoreBE16(&param[2], first);
    StoreBE16(&param[4], count);
    return Run(kActionInsertSyncedTree, kInsert,
               [](const Block& r) { return r[0] != 0 && r[1] == 0; });
  }
  std::int32_t GetSyncbaseInfo(std::uint16_t first, std::uint16_t count, std::uint32_t id) {
    StoreBE16(&param[2], first);
    StoreBE16(&param[4], count);
    StoreBE32(&param[8], id);
    return Run(kActionGetSyncbaseInfo, kInfo, [](const Block& r) { return r[0] != 0; });
  }
  std::uint16_t Word(std::size_t offset) const { return LoadBE16(&result[offset]); }
  std::uint32_t Long(std::size_t offset) const { return LoadBE32(&result[offset]); }
};

class HandheldApplication : public ::testing::Test {
 protected:
  // The handheld and its application are shared by all tests, and some expect exact counter
  // values, so each test has to start from a fresh state.
  void SetUp() override { ResetSyncManager(); }
  void TearDown() override { ResetSyncManager(); }

  // An outline must be installed first, because the result of Find is dereferenced without a
  // check.
  static std::vector<SimItem> Outline() {
    std::vector<SimItem> items;
    DecodeOutline(*Handheld().Find(kOutlineDbName), items, error_);
    return items;
  }
  static inline std::string error_;
};

TEST_F(HandheldApplication, AnswersVersionAndStateInOneCall) {
  Remote remote;
  ASSERT_EQ(remote.Call(kActionCheckHandheldVersion), 0);
  EXPECT_EQ(remote.result[0], 0x00);
  // The version is big-endian: 218 is 0x00DA, so byte 0 is 0x00 and byte 1 is 0xDA.
  EXPECT_EQ(remote.result[1], 0xDA);
  ASSERT_EQ(remote.Call(kActionGetHandheldState), 0);
  EXPECT_EQ((std::vector<std::uint8_t>(remote.result.begin(), remote.result.begin() + 3)),
            (std::vector<std::uint8_t>{1, 1, 1}));
  SyncSimSetHandheldState(1, 0, 0);
  ASSERT_EQ(remote.Call(kActionGetHandheldState), 0);
  EXPECT_EQ((std::vector<std::uint8_t>(remote.result.begin(), remote.result.begin() + 3)),
            (std::vector<std::uint8_t>{1, 0, 0}));
}

// Each case changes one field of a call that is otherwise valid. The unchanged call succeeds at
// the end, which shows that the changed field caused each refusal.
TEST_F(HandheldApplication, RefusesMalformedCalls) {
  Remote remote;
  Block param{}, result{};
  SyncRemoteCallBlock call{
      kAppCreator, kAppType, kActionCheckHandheldVersion, 64, param.data(), 64, result.data(), 0,
      0,           0};
  SyncRemoteCallBlock wrong = call;
  wrong.creator = FourCC("date");
  EXPECT_EQ(SyncCallRemoteModule(&wrong), kSimErrNoApplication);
  wrong = call;
  wrong.paramSize = 4;
  EXPECT_EQ(SyncCallRemoteModule(&wrong), kSimErrParam);
  wrong = call;
  // One byte less than the 64 the application needs for its answer.
  wrong.resultBufferSize = 63;
  EXPECT_EQ(SyncCallRemoteModule(&wrong), kSimErrParam);
  wrong = call;
  wrong.result = nullptr;
  EXPECT_EQ(SyncCallRemoteModule(&wrong), kSimErrParam);
  EXPECT_EQ(SyncCallRemoteModule(nullptr), kSimErrParam);
  // 5 is the first number after the known actions. The block itself is well formed, so the refusal
  // comes from the action's dispatch and has a different code.
  EXPECT_EQ(remote.Call(5), kSimErrRemoteCall);
  ASSERT_EQ(SyncCallRemoteModule(&call), 0);
  EXPECT_EQ(call.actualResultSize, 64u);
}

TEST_F(HandheldApplication, FindSyncbaseReportsEachRootWithTheDeeperRecordsAfterIt) {
  OutlineBuilder()
      .Item("A", 0)       // 0
      .Syncbase("S1", 1)  // 1
      .Item("c", 2)       // 2
      .Item("d", 3)       // 3
      .Item("e", 1)       // 4: a sibling ends S1
      .Syncbase("S2", 0)  // 5
      .Item("f", 1)       // 6
      .Syncbase("S3", 1)  // 7: nested in S2
      .Item("g", 2)       // 8, then the header record
      .InstallInto(Handheld());
  struct Case {
    std::uint16_t start;
    bool found;
    std::uint16_t first, count;
  };
  // A start on a root finds that root (1), and a start inside a syncbase finds the next root: from
  // 2 the search passes 3 and 4 and stops at 5, whose deeper records 6 to 8 make the count 4.
  // Index 8 is an ordinary item, 9 is the header record and 500 lies past the end.
  for (const Case& c :
       {Case{0, true, 1, 3}, Case{1, true, 1, 3}, Case{2, true, 5, 4}, Case{6, true, 7, 2},
        Case{8, false, 0, 0}, Case{9, false, 0, 0}, Case{500, false, 0, 0}}) {
    Remote remote;
    ASSERT_EQ(remote.FindSyncbase(c.start), 0) << c.start;
    EXPECT_EQ(remote.result[0], 0);
    EXPECT_EQ(remote.result[1], c.found ? 1 : 0) << c.start;
    if (c.found) {
      EXPECT_EQ(remote.Word(2), c.first) << c.start;
      EXPECT_EQ(remote.Word(4), c.count) << c.start;
    }
  }
}

// The two situations are told apart by the return code: no outline is a normal answer with the
// found byte 0, while an open outline fails the call.
TEST_F(HandheldApplication, FindSyncbaseWithoutAnOutlineFindsNothingAndRefusesWhileItIsOpen) {
  Remote remote;
  ASSERT_EQ(remote.FindSyncbase(0), 0);
  EXPECT_EQ(remote.result[1], 0);
  OutlineBuilder().Syncbase("S", 0).InstallInto(Handheld());
  std::uint8_t handle = 0;
  ASSERT_EQ(SyncOpenDatabase(kOutlineDbName, 0, &handle, kSyncOpenModeExclusive), 0);
  EXPECT_EQ(remote.FindSyncbase(0), kSimErrAlreadyOpen);
}

TEST_F(HandheldApplication, ContinuationRoundsEndInTheFinalAnswerWhenTheStateComesBack) {
  OutlineBuilder().Item("x", 0).Syncbase("S", 0).Item("c", 1).InstallInto(Handheld());
  Handheld().Put(MakeSyncDb({SyncbaseItem("S", 0)}));
  SyncSimSetContinuationRounds(3);

  Remote find;
  ASSERT_EQ(find.FindSyncbase(0), 0);
  // Three intermediate answers and the final one.
  EXPECT_EQ(find.calls, 4);
  EXPECT_EQ(find.result[1], 1);
  EXPECT_EQ(find.Word(2), 1);
  EXPECT_EQ(find.Word(4), 2);

  Remote info;
  // The index 1 must survive the rounds: the outline's first record is not a syncbase root, so a
  // lost index would fail the call.
  ASSERT_EQ(info.GetSyncbaseInfo(1, 2, 12), 0);
  EXPECT_EQ(info.calls, 4);
  const SimSyncbaseInfo expected = SimHandheldApp::DefaultSyncbaseInfo("S");
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(info.Long(4 + 4 * k), expected.values[k]) << k;
  EXPECT_EQ(info.result[1], 0);

  Remote insert;
  ASSERT_EQ(insert.InsertSyncedTree(1, 2), 0);
  EXPECT_EQ(insert.calls, 4);
  EXPECT_EQ(insert.result[0], 1);
  EXPECT_EQ(insert.result[1], 1);
  // Three actions with three continuations each. The insertion count below is 1 because the tree
  // is replaced only with the final answer, not in each round.
  EXPECT_EQ(HandheldApp().ContinuationsAccepted(), 9);
  EXPECT_EQ(HandheldApp().Insertions(), 1);
}

// Starts each action anew for every byte its continuation must carry or repeat, and spoils just
// that byte. For FindSyncbase these are bytes 1 to 9.
TEST_F(HandheldApplication, AContinuationWithAnyStateByteWrongFailsTheCall) {
  OutlineBuilder().Syncbase("S", 0).Item("c", 1).InstallInto(Handheld());
  Handheld().Put(MakeSyncDb({SyncbaseItem("S", 0)}));
  // With one round the second call would be the final one, so a spoiled byte that went unnoticed
  // would give a complete answer.
  SyncSimSetContinuationRounds(1);
  struct Action {
    std::uint16_t code;
    std::vector<Carry> carry;
    std::vector<std::size_t> repeated;  // first-call parameters a continuation repeats
  };
  const Action actions[] = {{kActionFindSyncbase, kFind, {}},
                            {kActionInsertSyncedTree, kInsert, {2, 3, 4, 5}},
                            {kActionGetSyncbaseInfo, kInfo, {2, 3, 4, 5, 8, 9, 10, 11}}};
  for (const Action& action : actions) {
    // (Byte 0 set to 1 again is a new first call, which starts the action over.)
    std::vector<std::size_t> checked = action.repeated;
    for (const Carry& c : action.carry) {
      for (std::size_t i = 0; i < c.width; ++i) checked.push_back(c.param + i);
    }
    for (std::size_t offset : checked) {
      Remote remote;
      StoreBE16(&remote.param[4], 2);  // syncbase "S": first record 0, two records
      remote.param[0] = 1;
      ASSERT_EQ(remote.Call(action.code), 0);
      ASSERT_EQ(remote.result[0], 1) << "asks to be called again";
      remote.Continue(action.carry);
      // Flipping a bit makes the byte wrong whatever value the application chose for it.
      remote.param[offset] ^= 0x01;
      EXPECT_EQ(remote.Call(action.code), kSimErrRemoteCall)
          << "action " << action.code << ", parameter byte " << offset;
    }
  }
  // The refused continuations of InsertSyncedTree never got as far as changing the outline.
  EXPECT_EQ(HandheldApp().Insertions(), 0);

  Remote orphan;
  // The last refusal in the loop dropped the pending action, so this continuation belongs to
  // nothing.
  orphan.param[0] = 0;
  EXPECT_EQ(orphan.Call(kActionFindSyncbase), kSimErrRemoteCall) << "nothing to continue";
  Remote fresh;
  EXPECT_EQ(fresh.FindSyncbase(0), 0) << "a first call starts over after a refusal";
  EXPECT_EQ(fresh.result[1], 1);
}

TEST_F(HandheldApplication, GetSyncbaseInfoAnswersPerSyncbaseAndRemembersTheDesktopId) {
  OutlineBuilder().Syncbase("One", 0).Syncbase("Two", 0).Item("plain", 0).InstallInto(Handheld());
  // The values are stored under the root's caption, so "One" keeps its defaults.
  SyncSimSetSyncbaseInfo("Two", 10, 20, 30, 40, 1);
  Remote remote;
  ASSERT_EQ(remote.GetSyncbaseInfo(0, 1, 0x0C), 0);
  const auto one = SimHandheldApp::DefaultSyncbaseInfo("One");
  // The values must differ from each other, or a client that mixed up their positions would go
  // unnoticed.
  EXPECT_EQ(std::set<std::uint32_t>(one.values.begin(), one.values.end()).size(), 4u);
  EXPECT_EQ(remote.Long(4), one.values[0]);
  EXPECT_EQ(remote.Long(16), one.values[3]);
  EXPECT_EQ(HandheldApp().LastDesktopId(), 12u);

  ASSERT_EQ(remote.GetSyncbaseInfo(1, 1, 77), 0);
  EXPECT_EQ(remote.result[1], 1);
  EXPECT_EQ((std::vector<std::uint32_t>{remote.Long(4), remote.Long(8), remote.Long(12),
                                        remote.Long(16)}),
            (std::vector<std::uint32_t>{10, 20, 30, 40}));

  // Index 2 exists but lacks the syncbase flag; index 3 is the last of the four records and fails
  // the range check before its flag is looked at.
  EXPECT_EQ(remote.GetSyncbaseInfo(2, 1, 77), kSimErrRemoteCall) << "not a syncbase root";
  EXPECT_EQ(remote.GetSyncbaseInfo(3, 1, 77), kSimErrRemoteCall) << "the header record";
}

// Replaces S, x and y (records 1 to 3) by four synchronized records. The root keeps level 2, and
// the others get 2 added: 1, 2, 1 become 3, 4, 3. "Top" and "after" lie outside the range and must
// not change.
TEST_F(HandheldApplication, InsertSyncedTreeReplacesTheSyncbaseWithLevelsMadeAbsolute) {
  OutlineBuilder()
      .Item("Top", 0)
      .Syncbase("S", 2, {{1, 1}})
      .Item("x", 3)
      .Item("y", 4)
      .Item("after", 1)
      .Header(11, 0x77)
      .InstallInto(Handheld());
  // A copy, not a reference, because the insertion moves the records of the outline.
  const SimRecord header = Handheld().Find(kOutlineDbName)->records.back();
  const SimItem root = SyncbaseItem("S", 2, {{1, 2}});
  Handheld().Put(
      MakeSyncDb({root, PlainItem("n1", 1), PlainItem("n2", 2, "t"), PlainItem("n3", 1)}));
  Remote remote;
  ASSERT_EQ(remote.InsertSyncedTree(1, 3), 0);
  EXPECT_EQ(remote.result[0], 1);
  EXPECT_EQ(remote.result[1], 1);

  const std::vector<SimItem> items = Outline();
  std::vector<std::pair<std::string, std::uint16_t>> shape;
  for (const SimItem& item : items) shape.emplace_back(item.caption, item.level);
  EXPECT_EQ(shape, (std::vector<std::pair<std::string, std::uint16_t>>{
                       {"Top", 0}, {"S", 2}, {"n1", 3}, {"n2", 4}, {"n3", 3}, {"after", 1}}));
  // The history is the synchronized root's {1, 2}, not the {1, 1} of the root it replaced.
  EXPECT_EQ(items[1].history, root.history);
  EXPECT_EQ(items[3].text, "t");
  const SimDatabase& outline = *Handheld().Find(kOutlineDbName);
  EXPECT_EQ(outline.records.back().data, header.data) << "the header record stays last";
  std::set<std::uint32_t> ids;
  for (const SimRecord& record : outline.records) ids.insert(record.uniqueId);
  EXPECT_EQ(ids.size(), outline.records.size()) << "unique IDs stay unique";
  // Fresh IDs above the outline's seven, in record order.
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(outline.records[1 + i].uniqueId, 7 + i);
}

TEST_F(HandheldApplication, InsertSyncedTreeRefusesWhatItCannotDoAndLeavesTheOutlineAlone) {
  OutlineBuilder().Syncbase("S", 0).Item("c", 1).InstallInto(Handheld());
  // Copied by value, so that it outlives the resets below and can be put back for each case.
  const SimDatabase before = *Handheld().Find(kOutlineDbName);
  struct Case {
    const char* what;
    std::uint16_t first, count;
    bool withSyncDb;
    std::vector<std::vector<std::uint8_t>> syncRecords;
  };
  const Case cases[] = {
      {"range past the items", 1, 2, true, {}},
      {"empty range", 0, 0, true, {}},
      {"no sync database", 0, 2, false, {}},
      {"sync record too short for a level", 0, 2, true, {{1, 2, 3}}},
  };
  for (const Case& c : cases) {
    ResetSyncManager();
    Handheld().Put(before);
    if (c.withSyncDb) {
      SimDatabase sync = MakeSyncDb({SyncbaseItem("S", 0)});
      // The short record follows a valid root, so the refusal comes only after one record has
      // passed. The outline must still be untouched then.
      for (const auto& data : c.syncRecords) sync.records.push_back({99, 0, 0, data});
      Handheld().Put(sync);
    }
    Remote remote;
    // The call itself succeeds; the refusal is in result byte 0.
    ASSERT_EQ(remote.InsertSyncedTree(c.first, c.count), 0) << c.what;
    EXPECT_EQ(remote.result[0], 0) << c.what;
    EXPECT_EQ(*Handheld().Find(kOutlineDbName), before) << c.what;
  }

  ResetSyncManager();
  Handheld().Put(before);
  // An empty sync database counts as done, unlike a missing one, which is refused above.
  Handheld().Put(MakeSyncDb({}));
  Remote remote;
  ASSERT_EQ(remote.InsertSyncedTree(0, 2), 0);
  EXPECT_EQ(remote.result[1], 1) << "nothing to insert: done, and the syncbase stays";
  EXPECT_EQ(Handheld().Find(kOutlineDbName)->records, before.records);

  std::uint8_t handle = 0;
  // The outline is closed here, so an open sync database is enough to fail the call.
  ASSERT_EQ(SyncOpenDatabase(kSyncDbName, 0, &handle, kSyncOpenModeExclusive), 0);
  EXPECT_EQ(remote.InsertSyncedTree(0, 2), kSimErrAlreadyOpen);
}

TEST_F(HandheldApplication, AReplacementHandlerTakesOverTheRemoteCalls) {
  std::uint16_t seen = 0xFFFF;
  // The lambda refers to the local variable seen, so it has to be removed before the test ends.
  // Passing nullptr below brings the application's own answers back.
  SetRemoteCallHandler([&](SyncRemoteCallBlock& call) {
    seen = call.actionCode;
    return 0x77;
  });
  Remote remote;
  EXPECT_EQ(remote.Call(kActionGetHandheldState), 0x77);
  EXPECT_EQ(seen, kActionGetHandheldState);
  SetRemoteCallHandler(nullptr);
  EXPECT_EQ(remote.Call(kActionGetHandheldState), 0);
  EXPECT_EQ(remote.result[0], 1);
  // The count starts here: calls made earlier in the test do not matter, and the next one fails
  // with the given code.
  SyncFaults().FailNth("SyncCallRemoteModule", 1, 0x42);
  EXPECT_EQ(remote.Call(kActionGetHandheldState), 0x42);
}

}  // namespace
}  // namespace tes::sim

/*
 * Checks the remote calls against a simulated Sync Manager, byte by byte. A test queues answers in
 * the script, runs a method of hh, and then compares the recorded parameter blocks, the outputs
 * and the HotSync log with what it expects. The fixture's handler takes one answer per call and
 * records the request first, so a call beyond the script is still seen. The last test swaps that
 * handler for one that never finishes.
 */
#include "TY_Conduit/handheld_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "TY_Conduit/hotsync_messages.h"
#include "platform/palm/hotsync_log.h"
#include "standins/hslog/hotsync_log_recorder.h"
#include "standins/syncmgr/sync_manager_sim.h"

namespace tes {
namespace {

using Block = std::array<std::uint8_t, kRemoteBlockSize>;
using sim::HotSyncLogEntry;

// One request as the application saw it. The parameter block is copied, since hh reuses the same
// memory for the next round.
struct SeenCall {
  std::uint16_t action;
  Block param;
  bool resultWasClear;
  bool descriptorOk;
};

// Scripted handheld application: answers each call with the next block of
// the script (a nonzero result fails the call) and records what it was sent.
class HandheldCallTest : public ::testing::Test {
 protected:
  struct Answer {
    Block result{};
    std::int32_t callResult = 0;
  };

  void SetUp() override {
    sim::ResetSyncManager();
    HsLogSimClear();
    // The handler captures the fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    sim::SetRemoteCallHandler([this](SyncRemoteCallBlock& call) {
      SeenCall seen{};
      seen.action = call.actionCode;
      std::memcpy(seen.param.data(), call.param, kRemoteBlockSize);
      const auto* result = static_cast<const std::uint8_t*>(call.result);
      // This has to be looked at before the answer is copied in below; it shows that Prepare
      // cleared the block in every round, not just the first.
      seen.resultWasClear =
          std::all_of(result, result + kRemoteBlockSize, [](std::uint8_t b) { return b == 0; });
      seen.descriptorOk = call.creator == 0x54737279 && call.type == 0x6170706C &&
                          call.paramSize == 64 && call.resultBufferSize == 64 && call.reserved == 0;
      calls.push_back(seen);
      // With no answer left the call fails, so a method that makes one round too many ends in an
      // error instead of looping.
      if (script.empty()) return std::int32_t{-99};
      Answer answer = script.front();
      script.pop_front();
      // The bytes are delivered even when callResult reports failure, which lets tests prove that
      // a failed call's result is ignored.
      std::memcpy(call.result, answer.result.data(), kRemoteBlockSize);
      // A careless application may scribble over the result before failing.
      return answer.callResult;
    });
  }
  void TearDown() override { sim::SetRemoteCallHandler(nullptr); }

  // Adding to the end of a deque leaves references to its elements valid, so an answer can still
  // be filled in after others are queued. The reference dies once the handler pops that answer.
  Answer& Queue() { return script.emplace_back(); }
  void QueueFailure() { Queue().callResult = 0x1234; }

  static void PutWord(Block& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
  }
  static void PutLong(Block& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  static std::uint16_t GetWord(const Block& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
  }
  static std::uint32_t GetLong(const Block& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  }
  // Distinct, recognisable bytes so a misplaced copy shows.
  static Block Pattern(std::uint8_t seed) {
    Block b{};
    // The step of 3 reaches at most 189 over 64 bytes, so no value repeats within a block, even
    // when the sum wraps past 255.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed + 3 * i);
    return b;
  }

  // An empty list passes, so a test that depends on the number of rounds checks calls.size()
  // itself.
  void ExpectEveryCall(std::uint16_t action) {
    for (const SeenCall& c : calls) {
      EXPECT_EQ(c.action, action);
      EXPECT_TRUE(c.resultWasClear);
      EXPECT_TRUE(c.descriptorOk);
    }
  }

  std::deque<Answer> script;
  std::vector<SeenCall> calls;
  // The same object serves all calls of a test, so its blocks carry over from one call to the
  // next.
  CHandheldCall hh;
};

TEST_F(HandheldCallTest, FindSyncbaseThreeContinuationRoundsThenFound) {
  // The seeds are 10, 50 and 90, giving each round different state; a continuation that sent back
  // an older answer would show.
  for (std::uint8_t round = 0; round < 3; ++round) {
    Answer& a = Queue();
    a.result = Pattern(static_cast<std::uint8_t>(10 + 40 * round));
    a.result[0] = 1;  // call again
  }
  // Byte 0 stays zero, which ends the rounds, and byte 1 set to 1 reports a find.
  Answer& last = Queue();
  last.result[1] = 1;
  PutWord(last.result, 2, 412);
  PutWord(last.result, 4, 9);

  std::uint16_t first = 0, count = 0;
  ASSERT_TRUE(hh.FindSyncbase(7, &first, &count));
  EXPECT_EQ(first, 412);
  EXPECT_EQ(count, 9);
  ASSERT_EQ(calls.size(), 4u);
  ExpectEveryCall(0);
  EXPECT_EQ(calls[0].param[0], 1);
  EXPECT_EQ(GetWord(calls[0].param, 2), 7);
  for (std::size_t i = 1; i < 4; ++i) {
    const Block& p = calls[i].param;
    // Call i must carry the state of answer i - 1. For i = 1 the seed is 10, so bytes 6 and 7 of
    // the answer, 28 and 31, must turn up at offsets 2 and 3 of the request.
    const Block prev = Pattern(static_cast<std::uint8_t>(10 + 40 * (i - 1)));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], prev[1]);
    EXPECT_EQ(GetWord(p, 2), GetWord(prev, 6));
    EXPECT_EQ(GetWord(p, 4), GetWord(prev, 8));
    EXPECT_EQ(GetWord(p, 6), GetWord(prev, 4));
    EXPECT_EQ(GetWord(p, 8), GetWord(prev, 2));
  }
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
}

// Separates the end of a walk from a failed call. The end is logged only for start 0, a failure
// for any start, and in the failing cases byte 1 claims a find that must not count.
TEST_F(HandheldCallTest, FindSyncbaseNothingFound) {
  struct Case {
    std::uint16_t start;
    std::uint8_t byte1;
    bool failCall;
    FindResult expected;
    std::vector<HotSyncLogEntry> log;
  };
  const std::vector<Case> cases = {
      {0, 0, false, FindResult::kNotFound, {{msg::kNoSyncbase, kLogError}}},
      {5, 0, false, FindResult::kNotFound, {}},
      {5, 2, false, FindResult::kNotFound, {}},  // only 1 means found
      {0, 2, false, FindResult::kNotFound, {{msg::kNoSyncbase, kLogError}}},
      {0, 1, true, FindResult::kCallFailed, {{msg::kSearchSyncbaseFailed, kLogConduitFailed}}},
      {5, 1, true, FindResult::kCallFailed, {{msg::kSearchSyncbaseFailed, kLogConduitFailed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " byte1 " << int{c.byte1});
    HsLogSimClear();
    Answer& a = Queue();
    a.result[1] = c.byte1;
    // A plausible index is placed in the answer so that copying it out without a find would change
    // the 77 below.
    PutWord(a.result, 2, 3);
    if (c.failCall) a.callResult = 5;
    std::uint16_t first = 77, count = 77;
    EXPECT_EQ(hh.FindSyncbaseEx(c.start, &first, &count), c.expected);
    EXPECT_EQ(sim::HotSyncLogEntries(), c.log);
    EXPECT_EQ(first, 77);  // outputs untouched unless found
  }
}

TEST_F(HandheldCallTest, CheckHandheldVersionAcceptsOnly218) {
  struct Case {
    std::uint16_t version;
    bool failCall;
    bool expected;
  };
  // Tries both neighbours of 218, and a failed call whose block does hold 218.
  for (const Case& c : {Case{218, false, true}, Case{217, false, false}, Case{219, false, false},
                        Case{218, true, false}}) {
    SCOPED_TRACE(c.version);
    // Drops the earlier cases' calls, so the check below covers this case alone.
    calls.clear();
    Answer& a = Queue();
    PutWord(a.result, 0, c.version);
    if (c.failCall) a.callResult = 1;
    EXPECT_EQ(hh.CheckHandheldVersion(), c.expected);
    ExpectEveryCall(2);
  }
  // 218 in PC byte order is not 218.
  Queue().result[0] = 218;
  // The bytes 218, 0 read as a big-endian word give 0xDA00, which is 55808.
  EXPECT_FALSE(hh.CheckHandheldVersion());
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
}

TEST_F(HandheldCallTest, GetHandheldStateReadsThreeBytesOrZerosOnFailure) {
  Answer& a = Queue();
  a.result[0] = 1;
  a.result[1] = 2;
  a.result[2] = 3;
  HandheldState state;
  ASSERT_TRUE(hh.GetHandheldState(&state));
  EXPECT_EQ(state.byte0, 1);
  EXPECT_EQ(state.byte1, 2);
  EXPECT_EQ(state.byte2, 3);
  ExpectEveryCall(4);

  // state still holds 1, 2, 3 and the failed answer is full of nines, so zeros can come only from
  // the method resetting it.
  Answer& failed = Queue();
  failed.result.fill(9);
  failed.callResult = 3;
  EXPECT_FALSE(hh.GetHandheldState(&state));
  EXPECT_EQ(state.byte0, 0);
  EXPECT_EQ(state.byte1, 0);
  EXPECT_EQ(state.byte2, 0);
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
}

TEST_F(HandheldCallTest, GetSyncbaseInfoCarriesArgumentsAndStateThroughContinuations) {
  for (std::uint8_t round = 0; round < 2; ++round) {
    Answer& a = Queue();
    a.result = Pattern(static_cast<std::uint8_t>(5 + 70 * round));
    a.result[0] = 1;
  }
  Answer& last = Queue();
  last.result[1] = 1;
  // As a signed value this is -2, which shows that the sign survives the conversion.
  PutLong(last.result, 4, 0xFFFFFFFE);
  PutLong(last.result, 8, 100);
  PutLong(last.result, 12, 0x01020304);
  PutLong(last.result, 16, 7);

  SyncbaseInfo info;
  // The four bytes of the two words all differ, so a swapped byte order or a swapped pair of
  // arguments would be noticed.
  ASSERT_TRUE(hh.GetSyncbaseInfo(0x0102, 0x0304, 12, &info));
  EXPECT_EQ(info.values[0], -2);
  EXPECT_EQ(info.values[1], 100);
  EXPECT_EQ(info.values[2], 0x01020304);
  EXPECT_EQ(info.values[3], 7);
  EXPECT_EQ(info.flag, 1);
  ASSERT_EQ(calls.size(), 3u);
  ExpectEveryCall(3);
  EXPECT_EQ(calls[0].param[0], 1);
  // The arguments are checked in every round, including the opening one; the returned state exists
  // only from the second call on.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Block& p = calls[i].param;
    SCOPED_TRACE(i);
    EXPECT_EQ(GetWord(p, 2), 0x0102);
    EXPECT_EQ(GetWord(p, 4), 0x0304);
    EXPECT_EQ(p[8], 0);
    EXPECT_EQ(p[9], 0);
    EXPECT_EQ(p[10], 0);
    EXPECT_EQ(p[11], 0x0C);
    if (i == 0) continue;
    // With seed 5, bytes 2 and 3 of the first answer are 11 and 14, and they must appear at
    // offsets 6 and 7 of the second request.
    const Block prev = Pattern(static_cast<std::uint8_t>(5 + 70 * (i - 1)));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], prev[1]);
    EXPECT_EQ(GetWord(p, 6), GetWord(prev, 2));
    EXPECT_EQ(GetLong(p, 12), GetLong(prev, 8));
    EXPECT_EQ(GetLong(p, 16), GetLong(prev, 12));
    EXPECT_EQ(GetLong(p, 20), GetLong(prev, 16));
    EXPECT_EQ(GetLong(p, 24), GetLong(prev, 4));
  }
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
}

TEST_F(HandheldCallTest, GetSyncbaseInfoFailureInAnyRoundIsLogged) {
  // The first answer asks for another round and the second fails, so the error arises in the
  // middle of a continuation.
  Queue().result[0] = 1;
  QueueFailure();
  SyncbaseInfo info;
  EXPECT_FALSE(hh.GetSyncbaseInfo(1, 2, 12, &info));
  // Two calls and no more: a failed round is not tried again.
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(sim::HotSyncLogEntries(),
            (std::vector<HotSyncLogEntry>{{msg::kSyncbaseInfoFailed, kLogError}}));
}

TEST_F(HandheldCallTest, InsertSyncedTreeContinuesUntilComplete) {
  for (std::uint8_t round = 0; round < 2; ++round) {
    Answer& a = Queue();
    a.result = Pattern(static_cast<std::uint8_t>(1 + 50 * round));
    // Both bytes override the pattern, because here byte 0 must be nonzero for the insertion to go
    // on and byte 1 must be zero for it to be unfinished.
    a.result[0] = 1;
    a.result[1] = 0;  // not complete yet
  }
  Answer& last = Queue();
  last.result[0] = 1;
  last.result[1] = 1;
  ASSERT_TRUE(hh.InsertSyncedTree(300, 12));
  ASSERT_EQ(calls.size(), 3u);
  ExpectEveryCall(1);
  EXPECT_EQ(calls[0].param[0], 1);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const Block& p = calls[i].param;
    EXPECT_EQ(GetWord(p, 2), 300);
    EXPECT_EQ(GetWord(p, 4), 12);
    if (i == 0) continue;
    Block prev = Pattern(static_cast<std::uint8_t>(1 + 50 * (i - 1)));
    EXPECT_EQ(p[0], 0);
    // The state byte comes from offset 2, not 1 as in the other methods; for seed 1 it is 7.
    EXPECT_EQ(p[1], prev[2]);
    EXPECT_EQ(GetWord(p, 6), GetWord(prev, 6));
    EXPECT_EQ(GetWord(p, 8), GetWord(prev, 4));
    EXPECT_EQ(GetWord(p, 10), GetWord(prev, 8));
  }
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
}

TEST_F(HandheldCallTest, InsertSyncedTreeFailures) {
  struct Case {
    const char* name;
    std::uint8_t byte0;
    std::uint8_t byte1;
    std::int32_t callResult;
  };
  // In the first case the call itself succeeds and byte 1 reports completion, yet the zero in byte
  // 0 alone must make it fail. In the second only the call's return value is bad.
  for (const Case& c :
       {Case{"byte0 zero although complete", 0, 1, 0}, Case{"call failed", 1, 1, 0x4001}}) {
    SCOPED_TRACE(c.name);
    HsLogSimClear();
    Answer& a = Queue();
    a.result[0] = c.byte0;
    a.result[1] = c.byte1;
    a.callResult = c.callResult;
    EXPECT_FALSE(hh.InsertSyncedTree(1, 1));
    EXPECT_EQ(sim::HotSyncLogEntries(),
              (std::vector<HotSyncLogEntry>{{msg::kInsertFailed, kLogError}}));
  }
}

// An application that asks to be called again on every round cannot hold the
// HotSync forever: each loop gives up after its cap of calls and logs why.
TEST_F(HandheldCallTest, EndlessContinuationStopsAtTheRoundCap) {
  struct Case {
    const char* name;
    // A common signature lets one loop drive three methods with different parameters and result
    // types.
    std::function<bool(CHandheldCall&)> run;
    HotSyncLogEntry logged;
  };
  const Case cases[] = {
      {"FindSyncbase",
       [](CHandheldCall& h) {
         std::uint16_t first = 0, count = 0;
         return h.FindSyncbaseEx(0, &first, &count) == FindResult::kFound;
       },
       {msg::kSearchSyncbaseFailed, kLogConduitFailed}},
      {"GetSyncbaseInfo",
       [](CHandheldCall& h) {
         SyncbaseInfo info{};
         return h.GetSyncbaseInfo(0, 1, 7, &info);
       },
       {msg::kSyncbaseInfoFailed, kLogError}},
      {"InsertSyncedTree",
       [](CHandheldCall& h) { return h.InsertSyncedTree(0, 1); },
       {msg::kInsertFailed, kLogError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HsLogSimClear();
    std::uint32_t made = 0;
    // Replaces the scripted handler; the counter belongs to this pass of the loop, and the next
    // pass installs a handler with its own.
    sim::SetRemoteCallHandler([&made](SyncRemoteCallBlock& call) {
      ++made;
      auto* result = static_cast<std::uint8_t*>(call.result);
      // This pair keeps all three loops running: the search and the information call look only at
      // byte 0, while the insertion needs byte 0 nonzero and byte 1 zero.
      result[0] = 1;  // call me again
      result[1] = 0;  // not done
      return std::int32_t{0};
    });
    EXPECT_FALSE(c.run(hh));
    // The count is exactly 65536, because the round after that gives up before calling.
    EXPECT_EQ(made, kMaxContinuationRounds);
    EXPECT_EQ(sim::HotSyncLogEntries(), std::vector<HotSyncLogEntry>{c.logged});
  }
}

}  // namespace
}  // namespace tes

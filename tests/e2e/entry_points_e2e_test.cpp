// The conduit's exported functions as the HotSync Manager calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TY_Conduit/conduit_exports.h"
#include "TY_Conduit/hotsync_messages.h"
#include "TY_Conduit/hotsync_records.h"
#include "platform/palm/hotsync_log.h"
#include "platform/sim/env_var.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_modules.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tests/e2e/hotsync_fixture.h"

namespace tes::e2e {
namespace {

// Calls the conduit's exports directly and checks their return values together with what they
// leave in the caller's memory. The name, info and dialog tests are tables whose buffers are
// filled with a marker byte beforehand, so bytes that must stay untouched are checked too. The
// OpenConduit tests go through the fixture's RunHotSync or call the export themselves, then look
// at the Sync Manager calls, the HotSync log and the conduit's own log to see how far the run got.
TEST(ConduitIdentity, NameIsCopiedAsStrncpyWould) {
  struct Case {
    std::uint16_t length;
    std::vector<char> expected;  // the first `length` bytes; the rest stays as it was
  };
  // The name has seven characters. Lengths 4 and 7 therefore get no terminating null, 8 gets
  // exactly one, and 20 is padded with thirteen.
  const std::vector<Case> cases = {
      {0, {}},
      {4, {'T', 'e', 's', 's'}},
      {7, {'T', 'e', 's', 's', 'a', 'r', 'y'}},
      {8, {'T', 'e', 's', 's', 'a', 'r', 'y', 0}},
      {20, {'T', 'e', 's', 's', 'a', 'r', 'y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Four bytes longer than the largest length tested, so a write past `length` damages a '#' in
    // every case.
    std::vector<char> buffer(24, '#');
    EXPECT_EQ(GetConduitName(buffer.data(), c.length), 0);
    EXPECT_EQ(std::vector<char>(buffer.begin(), buffer.begin() + c.length), c.expected);
    EXPECT_TRUE(
        std::all_of(buffer.begin() + c.length, buffer.end(), [](char b) { return b == '#'; }));
  }
  // A null buffer is accepted and still reports success.
  EXPECT_EQ(GetConduitName(nullptr, 20), 0);
  EXPECT_EQ(GetConduitVersion(), 7);
}

TEST(ConduitIdentity, InfoDecisionTable) {
  struct Case {
    const char* name;
    std::int32_t kind;
    bool request;
    std::uint32_t word0, word1;
    bool output;
    bool size;
    std::uint32_t sizeValue;
    std::int32_t result;
    std::vector<std::uint8_t> written;  // the output's first bytes afterwards
  };
  const std::vector<std::uint8_t> untouched = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // The rows also fix which error wins: a missing output gives 4209 even when the size is missing
  // and the kind unknown. The name may be cut to the size given, as "Tes" for 3, but version and
  // default action are refused with 4211 unless the size is 4. The version bytes 00 05 00 00 are
  // 0x0500, low byte first.
  const std::vector<Case> cases = {
      {"no output, any kind", 1, true, 1, 80, false, true, 4, 4209, {}},
      {"no output, unknown kind", 9, true, 1, 80, false, false, 4, 4209, {}},
      {"no size", 0, true, 1, 80, true, false, 4, 4215, untouched},
      {"name without request", 0, false, 1, 80, true, true, 8, 4212, untouched},
      {"name, request word 0 not 1", 0, true, 2, 80, true, true, 8, 4213, untouched},
      {"name, request word 1 not 80", 0, true, 1, 81, true, true, 8, 4213, untouched},
      {"name into 8", 0, true, 1, 80, true, true, 8, 0, {'T', 'e', 's', 's', 'a', 'r', 'y', 0}},
      {"name into 3",
       0,
       true,
       1,
       80,
       true,
       true,
       3,
       0,
       {'T', 'e', 's', 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"version, size 8", 1, false, 0, 0, true, true, 8, 4211, untouched},
      {"version", 1, false, 0, 0, true, true, 4, 0, {0x00, 0x05, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"default action", 2, false, 0, 0, true, true, 4, 0, {0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"default action, size 2", 2, false, 0, 0, true, true, 2, 4211, untouched},
      {"unknown kind", 5, false, 0, 0, true, true, 4, 4208, untouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two 32-bit words, written low byte first whatever the host's byte order: 80 becomes 50 00 00
    // 00 in bytes 4 to 7.
    std::uint8_t request[8];
    for (int i = 0; i < 4; ++i) {
      request[i] = static_cast<std::uint8_t>(c.word0 >> (8 * i));
      request[4 + i] = static_cast<std::uint8_t>(c.word1 >> (8 * i));
    }
    std::vector<std::uint8_t> output(untouched);
    std::uint32_t size = c.sizeValue;
    EXPECT_EQ(GetConduitInfo(c.kind, c.request ? request : nullptr,
                             c.output ? output.data() : nullptr, c.size ? &size : nullptr),
              c.result);
    EXPECT_EQ(size, c.sizeValue);  // never changed
    // Rows without an output have an empty `written`, which would not equal the eight marker
    // bytes.
    if (c.output) {
      EXPECT_EQ(output, c.written);
    }
  }
}

TEST(ConfigureConduit, DialogChoiceIsWrittenBack) {
  struct Case {
    const char* script;
    std::int32_t syncTypeBefore;
    std::int32_t result;
    std::int32_t kind;
    std::int32_t syncType;
  };
  // Each row is script, type before, result, kind and type after. "sync,default,ok" from 6 gives
  // kind 1 and type 0, and a plain "ok" keeps type 3 but turns 1 into 0. Both cancel rows return
  // -1 with kind 0 and the old type, and "nothing2" accepts the dialog without an ok.
  for (const Case& c :
       {Case{"cancel", 0, -1, 0, 0}, Case{"nothing,default,cancel", 1, -1, 0, 1},
        Case{"ok", 1, 0, 2, 0}, Case{"ok", 3, 0, 2, 3}, Case{"nothing,ok", 3, 0, 2, 6},
        Case{"sync,default,ok", 6, 0, 1, 0}, Case{"nothing2", 0, 0, 2, 6}}) {
    SCOPED_TRACE(testing::Message() << c.script << " from " << c.syncTypeBefore);
    sim::SetEnvVar("TES_ACTION_DIALOG", c.script);
    // With this filling the kind starts as 0xCCCCCCCC, so even an expected kind of 0 must really
    // have been written.
    std::vector<std::uint8_t> prefs(kSyncPreferenceSize, 0xCC);
    WritePrefsInt(prefs.data(), kPrefsSyncTypeOffset, c.syncTypeBefore);
    EXPECT_EQ(ConfigureConduit(prefs.data()), c.result);
    EXPECT_EQ(ReadPrefsInt(prefs.data(), kPrefsKindOffset), c.kind);
    EXPECT_EQ(ReadPrefsInt(prefs.data(), kPrefsSyncTypeOffset), c.syncType);
    EXPECT_EQ(prefs[0], 0xCC);  // nothing else touched
  }
  // The variable belongs to the whole process and would otherwise script dialogs in later tests.
  sim::UnsetEnvVar("TES_ACTION_DIALOG");
  EXPECT_EQ(ConfigureConduit(nullptr), -1);
}

using OpenConduitTest = HotSyncTest;

// Sync type 6 returns success before registering with the Sync Manager. The conduit's log gets its
// start line but no finish line, unlike the failing runs below.
TEST_F(OpenConduitTest, DoNothingTypeStopsAfterTheStartLine) {
  EXPECT_EQ(RunHotSync(6), 0);
  EXPECT_EQ(SyncCalls("SyncRegister"), 0);
  EXPECT_TRUE(HotSyncLog().empty());
  const std::string log = ConduitLogText();
  EXPECT_NE(log.find("\r\n TY Conduit started : "), std::string::npos);
  EXPECT_EQ(log.find("finished"), std::string::npos);
}

TEST_F(OpenConduitTest, NoProgressFunctionRunsNothing) {
  // Gives the run something to synchronize, so that stopping early is not due to an empty
  // handheld.
  InstallOutline(sim::OutlineBuilder().Syncbase("Work", 0));
  EXPECT_EQ(RunHotSync(0, /*withProgress=*/false), -1);
  EXPECT_EQ(SyncCalls("SyncRegister"), 0);
  EXPECT_TRUE(HotSyncLog().empty());
  const std::string log = ConduitLogText();
  const auto started = log.find("TY Conduit started");
  ASSERT_NE(started, std::string::npos);
  // Searching from the start line checks the order too: the finish line must come after it, even
  // though the run failed.
  EXPECT_NE(log.find("TY Conduit finished", started), std::string::npos);
}

TEST_F(OpenConduitTest, NoPropertiesRecordFailsCleanly) {
  // The function's address serves only as a non-null first argument, leaving the null second one
  // as the reason for the failure.
  EXPECT_EQ(OpenConduit(reinterpret_cast<void*>(&GetConduitVersion), nullptr), -1);
  EXPECT_EQ(SyncCalls("SyncRegister"), 0);
  EXPECT_NE(ConduitLogText().find("TY Conduit finished"), std::string::npos);
}

// Two start lines show that the second run appends; a log rewritten by each run would hold one.
TEST_F(OpenConduitTest, EachHotSyncWritesItsLinesToTheLogBesideTheLibrary) {
  EXPECT_EQ(RunHotSync(3), 0);
  EXPECT_EQ(RunHotSync(3), 0);
  const std::string log = ConduitLogText();
  std::size_t starts = 0;
  // Resumes one character after each match, so every occurrence is counted once.
  for (auto at = log.find("started"); at != std::string::npos; at = log.find("started", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 2u);
}

TEST_F(OpenConduitTest, LibraryPathsUpTo519CharactersKeepTheLogBesideTheLibrary) {
  // A deep installation directory: the library path is longer than MAX_PATH
  // but fits the 520 characters the conduit asks for.
  const std::filesystem::path deep = dir / std::string(200, 'd') / std::string(200, 'e');
  std::filesystem::create_directories(deep);
  const std::string library = sim::SimFiles::WindowsPath((deep / "tessync.so").string());
  // These bounds keep the case meaningful wherever the temporary directory lies: well over
  // MAX_PATH (260), yet at most 519 characters, which leaves room for the terminating null in 520.
  ASSERT_GT(library.size(), 400u);
  ASSERT_LT(library.size(), 520u);
  sim::SimModules::Default().SetModulePath(library);
  // Type 6 is enough here, since it already writes the start line that is looked for.
  EXPECT_EQ(RunHotSync(6), 0);
  // Read from the deep directory itself, so a log placed according to a shortened library path
  // would not be found.
  std::ifstream in(deep / "TYCND.LOG", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("TY Conduit started"), std::string::npos);
}

}  // namespace
}  // namespace tes::e2e

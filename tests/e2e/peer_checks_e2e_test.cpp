// What the two peers hand the conduit is checked before anything reaches the
// handheld: the extent the handheld application reports, the records it
// holds, the exchange file and the tree Tessary for Windows sends back, its
// answer and its sync log. Each row is a peer that misbehaves one way; the
// user is told, nothing is lost, and the next HotSync works again where the
// peer behaves.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_coding.h"
#include "standins/handheld/big_endian.h"
#include "standins/handheld/handheld_app.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tests/e2e/hotsync_fixture.h"

namespace tes::e2e {
namespace {

LogEntry Error(const std::string& text) { return {text, 22}; }

const LogEntry kReadStorageFailed = Error("An error occurred while reading data storage file.");
const LogEntry kReadItemFailed = Error("An error occurred when reading item from Palm database.");
const LogEntry kExtentDamaged = Error(
    "Tessary for Palm reported a Syncbase that lies outside its database. Current process "
    "canceled. Please restart the Palm Organizer and perform HotSync again.");

LogEntry TreeRefused(const std::string& item, const std::string& reason) {
  return Error(
      "Syncbase \"Work\" was not synchronized: Tessary for Windows sent back an outline that does "
      "not fit on Palm Organizer, at item \"" +
      item + "\" (" + reason +
      "). The Syncbase was left unchanged on Palm Organizer. Please check the Syncbase in "
      "Tessary for Windows and perform HotSync again.");
}

LogEntry SyncFileDeclined(int answer) {
  return Error("Syncbase \"Work\" was not synchronized: Tessary for Windows answered " +
               std::to_string(answer) +
               " to its exchange file. The Syncbase was left unchanged on both sides. Please "
               "check the Syncbase in Tessary for Windows and perform HotSync again.");
}

const std::string kCutMark =
    " [...] (line cut: the whole line is in the sync log of Tessary for Windows)";
const LogEntry kLinesLeftOut = Error(
    "Tessary for Windows wrote more lines to its sync log than the HotSync log takes; the "
    "rest were left out here. They are in the sync log of Tessary for Windows.");

// The exchange file's count (bytes 4-7) replaced, the rest as the merge left it.
void PatchCount(HotSyncTest& t, std::int32_t count) {
  t.desktop.rewrite = [&t, count](const std::filesystem::path& file) {
    CPPDataStorage storage;
    LoadExchangeFile(storage, t.ExchangePath());
    StoreExchangeFile(storage, t.ExchangePath());
    std::vector<char> bytes;
    {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    StoreLE32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4, static_cast<std::uint32_t>(count));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
}

// The desktop's merge changes the returned tree of "Work" (as sent: Work, a, b).
void Merge(HotSyncTest& t, std::function<void(CPPDataStorage&)> edit) {
  t.desktop.merge = [edit](const std::string& syncbase, CPPDataStorage& storage) {
    if (syncbase == "Work" && storage.Count() == 3) edit(storage);
  };
}

// The handheld application reports this extent for the search from record 0
// and its own answers for every other call.
void ReportExtent(std::uint16_t first, std::uint16_t count) {
  sim::SetRemoteCallHandler([first, count](SyncRemoteCallBlock& call) -> std::int32_t {
    const auto* param = static_cast<const std::uint8_t*>(call.param);
    if (call.actionCode != 0 || LoadBE16(param + 2) != 0) {
      return sim::HandheldApp().Call(sim::Handheld(), call);
    }
    auto* result = static_cast<std::uint8_t*>(call.result);
    std::memset(result, 0, call.resultBufferSize);
    result[1] = 1;  // found
    StoreBE16(result + 2, first);
    StoreBE16(result + 4, count);
    call.actualResultSize = call.resultBufferSize;
    return 0;
  });
}

void ClearSyncbaseFlag(CPPItem& item) {
  SyncBlock block = item.syncInfo->GetBlock();
  StoreLE32(&block[kBlockYearWord], LoadLE32(&block[kBlockYearWord]) & ~kSyncbaseFlagBit);
  item.syncInfo.emplace(block);
}

struct Case {
  const char* name;
  std::function<void(HotSyncTest&)> arrange;
  Log middle;
  std::int32_t endType;
  // The outline after the run; unset: as it was before.
  std::optional<std::vector<std::string>> outlineAfter = std::nullopt;
  bool nextRunWorks = true;  // once the peers behave again
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kMerged = {"Work@0", "a@1", "b@2", "New@1"};

std::vector<Case> Cases() {
  return {
      // 1. A count that announces fewer items than the file holds, or none
      // with items after it: the rest of the merge would be lost.
      {"FileAnnouncesFewerItemsThanItHolds",
       [](HotSyncTest& t) { PatchCount(t, 2); },
       {kReadStorageFailed},
       21},
      {"FileAnnouncesNoItemsButHoldsSome",
       [](HotSyncTest& t) { PatchCount(t, -1); },
       {kReadStorageFailed},
       21},
      // 2. A tree that does not fit where the syncbase lies.
      {"RootMovedDeeper",
       [](HotSyncTest& t) { Merge(t, [](CPPDataStorage& s) { s.GetAt(0)->level = 3; }); },
       {TreeRefused("Work", "the first item is not the Syncbase as it was sent")},
       21},
      {"RootAtTheLastLevel",
       [](HotSyncTest& t) { Merge(t, [](CPPDataStorage& s) { s.GetAt(0)->level = 65535; }); },
       {TreeRefused("Work", "the first item is not the Syncbase as it was sent")},
       21},
      {"RootLostItsSyncbaseFlag",
       [](HotSyncTest& t) { Merge(t, [](CPPDataStorage& s) { ClearSyncbaseFlag(*s.GetAt(0)); }); },
       {TreeRefused("Work", "the first item is not the Syncbase as it was sent")},
       21},
      {"RootLostItsCaption",
       [](HotSyncTest& t) { Merge(t, [](CPPDataStorage& s) { s.GetAt(0)->caption.clear(); }); },
       {TreeRefused("", "the first item is not the Syncbase as it was sent")},
       21},
      {"ChildAtTheRootsLevel",
       [](HotSyncTest& t) { Merge(t, [](CPPDataStorage& s) { s.GetAt(1)->level = 0; }); },
       {TreeRefused("a", "the item is not below the Syncbase")},
       21},
      {"ChildJumpsFromOneToSeven",
       [](HotSyncTest& t) { Merge(t, [](CPPDataStorage& s) { s.GetAt(2)->level = 7; }); },
       {TreeRefused("b", "the item is more than one level deeper than the item before it")},
       21},
      {"ChildGivenASyncbaseBlock",
       [](HotSyncTest& t) {
         Merge(t, [](CPPDataStorage& s) { s.GetAt(1)->syncInfo = s.GetAt(0)->syncInfo; });
       },
       {TreeRefused("a", "the item is marked as a Syncbase inside the Syncbase")},
       21},
      // 3-5. An extent that reaches the header record, holds a 0-byte
      // record, or holds no record at all.
      {"ExtentReachesTheHeaderRecord",
       [](HotSyncTest&) { ReportExtent(0, 4); },
       {kExtentDamaged},
       21},
      {"ZeroByteRecordInTheExtent",
       [](HotSyncTest&) {
         sim::Handheld().Find(sim::kOutlineDbName)->records[2].data.clear();
         ReportExtent(0, 3);
       },
       {kReadItemFailed},
       21,
       std::nullopt,
       false},
      {"ExtentOfNoRecords", [](HotSyncTest&) { ReportExtent(0, 0); }, {kExtentDamaged}, 21},
      // 6. The desktop did not merge: the syncbase is left, the run fails,
      // and the conduit speaks where the desktop did not.
      {"SyncFileAnswered5WithTheDesktopsReason",
       [](HotSyncTest& t) {
         t.desktop.syncFileAnswer = 5;
         t.desktop.syncLogLines = {"Cannot read the Syncbase file"};
       },
       {Error("Cannot read the Syncbase file")},
       21},
      {"SyncFileAnswered7Silently",
       [](HotSyncTest& t) { t.desktop.syncFileAnswer = 7; },
       {SyncFileDeclined(7)},
       21},
      {"SyncFileAnswered3Silently",
       [](HotSyncTest& t) { t.desktop.syncFileAnswer = 3; },
       {SyncFileDeclined(3)},
       21},
      // 7. The desktop's sync log is copied within bounds.
      {"SyncLogLineOf4MiB",
       [](HotSyncTest& t) { t.desktop.syncLogLines = {std::string(4 << 20, 'x')}; },
       {Error(std::string(1000, 'x') + kCutMark)},
       20,
       kMerged},
      {"SyncLogOf200000Lines",
       [](HotSyncTest& t) { t.desktop.syncLogLines.assign(200000, "merged"); },
       [] {
         Log log(200, Error("merged"));
         log.push_back(kLinesLeftOut);
         return log;
       }(),
       20, kMerged},
  };
}

class PeerChecksTest : public HotSyncTest, public ::testing::WithParamInterface<Case> {};

TEST_P(PeerChecksTest, NothingUncheckedReachesTheHandheld) {
  const Case& c = GetParam();
  InstallOutline(sim::OutlineBuilder().Syncbase("Work", 0, {{1, 100}}).Item("a", 1).Item("b", 2));
  const auto addNew = [](const std::string&, CPPDataStorage& storage) {
    auto added = std::make_unique<CPPItem>();
    added->caption = "New";
    added->level = 1;
    storage.Add(std::move(added));
  };
  desktop.merge = addNew;
  c.arrange(*this);
  const std::vector<std::string> before = OutlineItems();

  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(MiddleOfLog(), c.middle);
  EXPECT_EQ(EndType(), c.endType);
  EXPECT_EQ(OutlineItems(), c.outlineAfter.value_or(before));
  EXPECT_EQ(sim::HandheldApp().Insertions(), c.outlineAfter ? 1 : 0);
  if (!c.outlineAfter) {
    // Nothing of this syncbase was written to "TY Sync DB" either.
    EXPECT_EQ(SyncDbItems(), std::vector<std::string>{});
  }
  EXPECT_EQ(sim::Handheld().LeftOpenAtUnregister(), 0);

  if (!c.nextRunWorks) return;
  HsLogSimClear();
  sim::SetRemoteCallHandler(nullptr);
  desktop = DesktopScript{};
  desktop.merge = addNew;
  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(MiddleOfLog(), Log{});
  EXPECT_EQ(EndType(), 20);
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerChecksTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The tree is checked in the levels the file carries: a syncbase whose root
// sits deep in the outline comes back with its root at that level and its
// children relative to it, and is taken.
TEST_F(HotSyncTest, ADeepSyncbaseComesBackAndIsInserted) {
  InstallOutline(
      sim::OutlineBuilder().Item("Top", 0).Item("Mid", 1).Syncbase("Work", 2).Item("a", 3).Item("b",
                                                                                                4));
  desktop.merge = [](const std::string&, CPPDataStorage& storage) {
    EXPECT_EQ(storage.GetAt(0)->level, 2);
    EXPECT_EQ(storage.GetAt(2)->level, 2);
    auto added = std::make_unique<CPPItem>();
    added->caption = "New";
    added->level = 1;
    storage.Add(std::move(added));
  };
  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(MiddleOfLog(), Log{});
  EXPECT_EQ(EndType(), 20);
  EXPECT_EQ(OutlineItems(),
            (std::vector<std::string>{"Top@0", "Mid@1", "Work@2", "a@3", "b@4", "New@3"}));
}

namespace sequences {

// What the desktop does with one syncbase in one run.
enum class Desktop { kMerges, kMovesTheRoot, kLetsAChildJump, kNestsASyncbase, kHidesItems };
constexpr Desktop kBehaviours[] = {Desktop::kMerges, Desktop::kMovesTheRoot,
                                   Desktop::kLetsAChildJump, Desktop::kNestsASyncbase,
                                   Desktop::kHidesItems};

// The syncbase's subtree as "caption@level", its root first.
std::vector<std::string> Subtree(const std::vector<std::string>& outline, const std::string& root) {
  std::vector<std::string> tree;
  const auto levelOf = [](const std::string& item) {
    return std::stoi(item.substr(item.rfind('@') + 1));
  };
  for (std::size_t i = 0; i < outline.size(); ++i) {
    if (outline[i].substr(0, outline[i].rfind('@')) != root) continue;
    tree.push_back(outline[i]);
    for (std::size_t j = i + 1; j < outline.size() && levelOf(outline[j]) > levelOf(outline[i]);
         ++j) {
      tree.push_back(outline[j]);
    }
    break;
  }
  return tree;
}

// A depth-first outline: it starts at level 0 and no item is more than one
// level deeper than the item before it.
bool WellFormed(const std::vector<std::string>& outline) {
  int previous = -1;
  for (const std::string& item : outline) {
    const int level = std::stoi(item.substr(item.rfind('@') + 1));
    if (level > previous + 1) return false;
    previous = level;
  }
  return true;
}

void Apply(Desktop behaviour, CPPDataStorage& storage, int run) {
  auto added = std::make_unique<CPPItem>();
  added->caption = "New " + std::to_string(run);
  added->level = 1;
  storage.Add(std::move(added));
  switch (behaviour) {
    case Desktop::kMovesTheRoot:
      storage.GetAt(0)->level = static_cast<std::uint16_t>(storage.GetAt(0)->level + 1);
      break;
    case Desktop::kLetsAChildJump:
      storage.GetAt(storage.Count() - 1)->level = 3;
      break;
    case Desktop::kNestsASyncbase:
      storage.GetAt(storage.Count() - 1)->syncInfo = storage.GetAt(0)->syncInfo;
      break;
    default:
      break;
  }
}

// Generated sequences of HotSyncs in which the desktop behaves or misbehaves
// per syncbase. After every run: the outline is well formed and still holds
// both syncbases; a syncbase the desktop spoiled is as it was, one it merged
// gained its new child; a run ends failed exactly when something was
// spoiled; a file that hides items stops the run there. The last run, with a
// desktop that behaves, ends well.
TEST_F(HotSyncTest, GeneratedRunsNeverPutAnUncheckedTreeOnTheHandheld) {
  std::mt19937 random(20270104);
  for (int sequence = 0; sequence < 30; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    SetUp();
    InstallOutline(sim::OutlineBuilder()
                       .Item("Inbox", 0)
                       .Syncbase("Work", 0)
                       .Item("a", 1)
                       .Item("Misc", 0)
                       .Syncbase("Home", 1)
                       .Item("b", 2));
    const int runs = 2 + static_cast<int>(random() % 4);
    for (int run = 0; run < runs; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const bool last = run + 1 == runs;
      std::map<std::string, Desktop> plan;
      for (const char* name : {"Work", "Home"}) {
        plan[name] = last ? Desktop::kMerges : kBehaviours[random() % std::size(kBehaviours)];
      }
      desktop.merge = nullptr;
      desktop.rewrite = [this, &plan, run](const std::filesystem::path&) {
        CPPDataStorage storage;
        LoadExchangeFile(storage, ExchangePath());
        const Desktop behaviour = plan.at(storage.GetAt(0)->caption);
        Apply(behaviour, storage, run);
        StoreExchangeFile(storage, ExchangePath());
        if (behaviour == Desktop::kHidesItems) {
          std::fstream file(ExchangeHostPath(), std::ios::binary | std::ios::in | std::ios::out);
          file.seekp(4);
          const char one[4] = {1, 0, 0, 0};
          file.write(one, 4);
        }
      };
      const std::vector<std::string> before = OutlineItems();
      HsLogSimClear();
      EXPECT_EQ(RunHotSync(), 0);

      const std::vector<std::string> after = OutlineItems();
      EXPECT_TRUE(WellFormed(after));
      bool stopped = false;
      bool spoiled = false;
      for (const char* name : {"Work", "Home"}) {
        std::vector<std::string> expected = Subtree(before, name);
        ASSERT_FALSE(expected.empty());
        const Desktop behaviour = plan[name];
        if (!stopped && behaviour == Desktop::kMerges) {
          expected.push_back("New " + std::to_string(run) + "@" +
                             std::to_string(std::stoi(expected[0].substr(5)) + 1));
        }
        spoiled = spoiled || (!stopped && behaviour != Desktop::kMerges);
        stopped = stopped || behaviour == Desktop::kHidesItems;
        EXPECT_EQ(Subtree(after, name), expected) << name;
      }
      EXPECT_EQ(EndType(), spoiled ? 21 : 20);
    }
    TearDown();
  }
}

}  // namespace sequences

}  // namespace
}  // namespace tes::e2e

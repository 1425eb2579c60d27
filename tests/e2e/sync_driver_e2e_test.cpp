// Whole HotSyncs: what the user sees in the HotSync log, the result of
// OpenConduit, the outline on the handheld, "TY Sync DB" and the exchange file.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "Shared/desktop_channel.h"
#include "Shared/desktop_message.h"
#include "TY_Conduit/hotsync_messages.h"
#include "platform/palm/hotsync_log.h"
#include "platform/services.h"
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_files.h"
#include "standins/handheld/handheld_app.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tests/e2e/hotsync_fixture.h"

namespace tes::e2e {
namespace {

// Two syncbases, one of them nested, among items that are not synchronized.
sim::OutlineBuilder StandardOutline() {
  return sim::OutlineBuilder()
      .Item("Inbox", 0)
      .Syncbase("Work", 0, {{1, 100}, {2, 200}})
      .Item("Plan", 1, "step 1\nstep 2")
      .Item("Budget", 2)
      .Item("Misc", 0)
      .Item("Home", 1)  // an ordinary item that happens to share a name
      .Syncbase("Home", 1)
      .Item("Garden", 2)
      .Header(11, 0x5A);
}

const std::vector<std::string> kStandardItems = {"Inbox@0", "Work@0", "Plan@1", "Budget@2",
                                                 "Misc@0",  "Home@1", "Home@1", "Garden@2"};

// The desktop adds one child under each syncbase root.
void AddChild(const std::string& syncbase, CPPDataStorage& storage) {
  auto item = std::make_unique<CPPItem>();
  item->caption = syncbase == "Work" ? "Call Ann" : "Paint fence";
  item->text = "from the desktop\rsecond line";
  item->level = 1;
  storage.Add(std::move(item));
}

LogEntry Error(const std::string& text) { return {text, kLogError}; }

LogEntry NoDesktopAnswer(const std::string& syncbase) {
  return Error("Syncbase \"" + syncbase +
               "\" was not synchronized: Tessary for Windows did not answer. Please restart "
               "Tessary for Windows and perform HotSync again.");
}

LogEntry SyncFileDeclined(const std::string& syncbase, int answer) {
  return Error("Syncbase \"" + syncbase + "\" was not synchronized: Tessary for Windows answered " +
               std::to_string(answer) +
               " to its exchange file. The Syncbase was left unchanged on both sides. Please "
               "check the Syncbase in Tessary for Windows and perform HotSync again.");
}

class SyncDriverTest : public HotSyncTest {};

class FullSyncTest : public HotSyncTest, public ::testing::WithParamInterface<int> {};

TEST_P(FullSyncTest, TwoSyncbasesTravelToTheDesktopAndBack) {
  sim::HandheldApp().SetContinuationRounds(GetParam());
  InstallOutline(StandardOutline());
  desktop.merge = AddChild;
  desktop.syncLogLines = {"Syncbase merged", ""};

  EXPECT_EQ(RunHotSync(), 0);

  EXPECT_EQ(HotSyncLog(), (Log{{"", 19},
                               {msg::kSynchronizing, -1},
                               Error("Syncbase merged"),
                               Error(""),
                               Error("Syncbase merged"),
                               Error(""),
                               {"Tessary", 20}}));
  EXPECT_EQ(OutlineItems(),
            (std::vector<std::string>{"Inbox@0", "Work@0", "Plan@1", "Budget@2", "Call Ann@1",
                                      "Misc@0", "Home@1", "Home@1", "Garden@2", "Paint fence@2"}));
  // "TY Sync DB" keeps the last syncbase as written, levels relative to its root.
  EXPECT_EQ(SyncDbItems(), (std::vector<std::string>{"Home@1", "Garden@1", "Paint fence@1"}));

  // Messages in order; the syncbase values are the handheld's own.
  const auto info = [](const char* name) {
    const auto v = sim::SimHandheldApp::DefaultSyncbaseInfo(name).values;
    return ComposeDesktopText(static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
                              static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3]),
                              name);
  };
  ASSERT_EQ(received.size(), 7u);
  const std::vector<std::pair<std::int32_t, std::string>> expected = {
      {kMsgVersion, "#1#7#70031#70031"}, {kMsgFindSyncbase, "Work"},
      {kMsgSyncbaseInfo, info("Work")},  {kMsgSyncFile, ExchangePath()},
      {kMsgFindSyncbase, "Home"},        {kMsgSyncbaseInfo, info("Home")},
      {kMsgSyncFile, ExchangePath()}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(received[i].kind, expected[i].first) << i;
    EXPECT_EQ(received[i].text, expected[i].second) << i;
  }

  // The exchange file stays on disk with the last syncbase; its trailer is
  // the header's preference byte.
  CPPDataStorage left;
  LoadExchangeFile(left, ExchangePath());
  ASSERT_EQ(left.Count(), 3);
  EXPECT_EQ(left.GetAt(0)->caption, "Home");
  EXPECT_EQ(left.Trailer(), 0x5Au);

  // Round trips at the floor: the header, then per syncbase its name and its
  // records; one write per synchronized item.
  EXPECT_EQ(SyncCalls("SyncReadRecordByIndex"), 1 + (1 + 3) + (1 + 2));
  EXPECT_EQ(SyncCalls("SyncWriteRecord"), 4 + 3);
  // Everything else is a constant per run and per syncbase. Per run: register
  // and unregister, the header's open, count and close, the version and state
  // calls, the last search. Per syncbase: the search, info and insert calls,
  // open, count (its extent checked) and close for its name and for its
  // items, open, purge and close of "TY Sync DB" (created once). Each
  // resumable call asks r times more.
  const int r = GetParam();
  const int perRun = 2 + 3 + 2 + (1 + r);
  const int perSyncbase = 3 * (1 + r) + 3 + 3 + 3;
  EXPECT_EQ(SyncSimAllCalls(), (8 + 7) + perRun + 2 * perSyncbase + 1 /*create*/);
  EXPECT_EQ(sim::Handheld().OpenCount(), 0);
  EXPECT_EQ(sim::Handheld().LeftOpenAtUnregister(), 0);
  EXPECT_EQ(sim::HandheldApp().ContinuationsAccepted(), GetParam() * 7);

  const std::string conduitLog = ConduitLogText();
  EXPECT_NE(conduitLog.find("TY Conduit started"), std::string::npos);
  EXPECT_NE(conduitLog.find("TY Conduit finished"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ContinuationRounds, FullSyncTest, ::testing::Values(0, 3));

// One row per way a run can fail.
struct FailureCase {
  const char* name;
  std::function<void(HotSyncTest&)> arrange;
  Log middle;  // the entries between the run's first entries and its end entry
  std::int32_t endType;
  std::function<void(HotSyncTest&)> check = nullptr;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class DriverFailureTest : public HotSyncTest, public ::testing::WithParamInterface<FailureCase> {};

void FailSync(const char* kind, int nth, std::int32_t result = 0x4005) {
  sim::SyncFaults().FailNth(kind, nth, result);
}

const std::vector<FailureCase>& FailureCases() {
  const auto unchanged = [](HotSyncTest& t) { EXPECT_EQ(t.OutlineItems(), kStandardItems); };
  // An exchange file that cannot be read back: "TY Sync DB" is created but
  // nothing is written to it or inserted from it.
  const auto syncDbCreatedOnly = [](HotSyncTest& t) {
    EXPECT_EQ(t.OutlineItems(), kStandardItems);
    EXPECT_EQ(t.SyncDbItems(), std::vector<std::string>{});
    EXPECT_EQ(sim::HandheldApp().Insertions(), 0);
  };
  static const std::vector<FailureCase> cases = {
      {"DesktopNotInstalled",
       [](HotSyncTest& t) { t.RemoveDesktopInstallation(); },
       {Error(UnableToFindDesktopText())},
       21,
       [](HotSyncTest& t) { EXPECT_EQ(t.SyncCalls("SyncCallRemoteModule"), 0); }},
      {"DesktopNotRunning",
       [](HotSyncTest& t) { t.StopDesktop(); },
       {Error(UnableToFindDesktopText())},
       21},
      {"HandheldVersionWrong",
       [](HotSyncTest&) { sim::HandheldApp().SetInterfaceVersion(217); },
       {Error(msg::kNotAppropriate)},
       21},
      {"HandheldVersionUnanswered",
       [](HotSyncTest&) { FailSync("SyncCallRemoteModule", 1); },
       {Error(msg::kNotAppropriate)},
       21},
      {"HandheldStateUnanswered",
       [](HotSyncTest&) { FailSync("SyncCallRemoteModule", 2); },
       {Error(msg::kStateFailed)},
       21},
      {"NewInstallation",
       [](HotSyncTest&) { sim::HandheldApp().SetState(1, 1, 0); },
       {Error(msg::kNewInstallation)},
       21},
      {"NothingToDo",
       [](HotSyncTest&) { sim::HandheldApp().SetState(0, 1, 1); },
       {},
       20,
       [](HotSyncTest& t) { EXPECT_EQ(t.SyncCalls("SyncOpenDatabase"), 0); }},
      {"HeaderVersionNewer",
       [](HotSyncTest& t) { t.InstallOutline(StandardOutline().Header(12, 0)); },
       {Error(msg::kInstallNewerConduit), Error(msg::kReadPreferencesFailed),
        Error(msg::kHeaderFailed)},
       21},
      {"DesktopVersionAnswer7", [](HotSyncTest& t) { t.desktop.versionAnswer = 7; }, {}, 21},
      {"DesktopTooOld",
       [](HotSyncTest& t) { t.desktop.versionAnswer = 3; },
       {Error(msg::kNewerDesktopRequired)},
       21},
      {"SyncbaseNameUnreadable",
       [](HotSyncTest&) { FailSync("SyncReadRecordByIndex", 2); },
       {Error(msg::kReadFromPalmFailed)},
       21,
       unchanged},
      {"SyncbaseUnknownToDesktop",
       [](HotSyncTest& t) { t.desktop.findAnswers["Work"] = 8; },
       {Error(std::string(msg::kNotFoundPrefix) + "Work" + msg::kNotFoundSuffix)},
       20,
       [](HotSyncTest& t) {
         EXPECT_EQ(t.OutlineItems(),
                   (std::vector<std::string>{"Inbox@0", "Work@0", "Plan@1", "Budget@2", "Misc@0",
                                             "Home@1", "Home@1", "Garden@2", "Paint fence@2"}));
       }},
      {"SyncbaseNegativeAnswer",
       [](HotSyncTest& t) { t.desktop.findAnswers["Work"] = -3; },
       {Error(std::string(msg::kNotFoundPrefix) + "Work" + msg::kNotFoundSuffix)},
       20},
      {"SyncbaseSkippedByDesktop",
       [](HotSyncTest& t) { t.desktop.findAnswers["Work"] = 9; },
       {},
       20},
      {"SyncbaseInfoUnanswered",
       [](HotSyncTest&) { FailSync("SyncCallRemoteModule", 4); },
       {Error(msg::kSyncbaseInfoFailed)},
       21,
       unchanged},
      {"DesktopStopsAtSyncbaseInfo",
       [](HotSyncTest& t) { t.desktop.syncbaseInfoAnswer = 4; },
       {},
       21,
       unchanged},
      // Tessary for Windows hung, ended or could not load the file: every
      // delivery answered 0. The run stops; nothing reached the handheld.
      {"DesktopSilentAtSyncbaseInfo",
       [](HotSyncTest& t) { t.desktop.syncbaseInfoAnswer = 0; },
       {NoDesktopAnswer("Work")},
       21,
       [](HotSyncTest& t) {
         EXPECT_EQ(t.OutlineItems(), kStandardItems);
         EXPECT_EQ(t.ReceivedKinds(),
                   (std::vector<std::int32_t>{kMsgVersion, kMsgFindSyncbase, kMsgSyncbaseInfo,
                                              kMsgSyncbaseInfo, kMsgSyncbaseInfo, kMsgSyncbaseInfo,
                                              kMsgSyncbaseInfo}));
       }},
      // Every delivery of the search for the syncbase answered 0: the desktop
      // is silent, not saying it lacks the syncbase. The run stops there
      // rather than reporting each syncbase as missing and ending as a success.
      {"DesktopSilentAtFindSyncbase",
       [](HotSyncTest& t) { t.desktop.findAnswers["Work"] = 0; },
       {NoDesktopAnswer("Work")},
       21,
       [](HotSyncTest& t) {
         EXPECT_EQ(t.OutlineItems(), kStandardItems);
         EXPECT_EQ(sim::Handheld().Find("TY Sync DB"), nullptr);
         EXPECT_EQ(sim::HandheldApp().Insertions(), 0);
         EXPECT_FALSE(sim::HandheldApp().LastDesktopId().has_value());
         // Five deliveries a second apart, then nothing more: "Home" was not tried.
         EXPECT_EQ(t.ReceivedKinds(), (std::vector<std::int32_t>{
                                          kMsgVersion, kMsgFindSyncbase, kMsgFindSyncbase,
                                          kMsgFindSyncbase, kMsgFindSyncbase, kMsgFindSyncbase}));
         EXPECT_EQ(sim::TheDesktopWindows().Sleeps(), std::vector<std::uint32_t>(4, 1000));
       }},
      {"DesktopSilentAtSyncFile",
       [](HotSyncTest& t) { t.desktop.syncFileAnswer = 0; },
       {NoDesktopAnswer("Work")},
       21,
       [](HotSyncTest& t) {
         EXPECT_EQ(t.OutlineItems(), kStandardItems);
         EXPECT_EQ(sim::Handheld().Find("TY Sync DB"), nullptr);
         EXPECT_EQ(sim::HandheldApp().Insertions(), 0);
         EXPECT_EQ(t.ReceivedKinds().back(), kMsgSyncFile);  // "Home" was not tried
         EXPECT_EQ(sim::TheDesktopWindows().Sleeps(), std::vector<std::uint32_t>(4, 1000));
       }},
      {"DesktopDeclinesSyncbases",
       [](HotSyncTest& t) { t.desktop.syncbaseInfoAnswer = 5; },
       {},
       20,
       [](HotSyncTest& t) {
         EXPECT_EQ(t.OutlineItems(), kStandardItems);
         EXPECT_EQ(sim::Handheld().Find("TY Sync DB"), nullptr);
       }},
      {"SyncbaseRecordUnreadable",
       [](HotSyncTest&) { FailSync("SyncReadRecordByIndex", 4); },
       {Error(msg::kReadItemFailed)},
       21,
       unchanged},
      {"ExchangeFileNotWritable",
       [](HotSyncTest& t) { std::filesystem::create_directory(t.ExchangeHostPath()); },
       {Error(msg::kWriteStorageFailed)},
       21,
       unchanged},
      {"ExchangeFileGone",
       [](HotSyncTest& t) {
         t.desktop.rewrite = [](const std::filesystem::path& file) {
           std::filesystem::remove(file);
         };
       },
       {Error(msg::kReadStorageFailed)},
       21,
       unchanged},
      {"ExchangeFileCutShort",
       [](HotSyncTest& t) {
         t.desktop.rewrite = [](const std::filesystem::path& file) {
           std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
         };
       },
       {Error(msg::kReadStorageFailed)},
       21,
       syncDbCreatedOnly},
      {"ExchangeFileEmptied",
       [](HotSyncTest& t) {
         t.desktop.rewrite = [](const std::filesystem::path& file) {
           std::filesystem::resize_file(file, 0);
         };
       },
       {Error(msg::kReadStorageFailed)},
       21,
       syncDbCreatedOnly},
      {"ExchangeFileNoise",
       [](HotSyncTest& t) {
         // The right version, then noise: the counts and lengths it holds run
         // past the end of the file.
         t.desktop.rewrite = [](const std::filesystem::path& file) {
           const unsigned char noise[] = {0x04, 0x00, 0x00, 0x00, 0x9B, 0x41, 0xFF, 0x3C, 0xFF,
                                          0xFE, 0xFF, 0x80, 0x25, 0x73, 0x0D, 0x0A, 0x00, 0xC3};
           std::ofstream(file, std::ios::binary | std::ios::trunc)
               .write(reinterpret_cast<const char*>(noise), sizeof noise);
         };
       },
       {Error(msg::kReadStorageFailed)},
       21,
       syncDbCreatedOnly},
      {"HandheldFull",
       [](HotSyncTest&) { FailSync("SyncWriteRecord", 2, 0x4014); },
       {Error(std::string(msg::kInsufficientMemoryPrefix) + "Work" +
              msg::kInsufficientMemorySuffix)},
       21,
       [](HotSyncTest& t) {
         EXPECT_EQ(t.SyncDbItems(), std::vector<std::string>{});
         EXPECT_EQ(t.OutlineItems(), kStandardItems);
       }},
      {"SyncDbWriteRefused",
       [](HotSyncTest&) { FailSync("SyncWriteRecord", 1); },
       {Error(msg::kSaveToPalmFailed)},
       21,
       unchanged},
      {"SyncDbUnopenable",
       [](HotSyncTest&) { FailSync("SyncCreateDatabase", 1); },
       {Error(msg::kOpenRemoteDbFailed)},
       21,
       unchanged},
      {"InsertRefused",
       [](HotSyncTest&) { FailSync("SyncCallRemoteModule", 5); },
       {Error(msg::kInsertFailed)},
       21,
       unchanged},
      {"SearchUnanswered",
       [](HotSyncTest&) { FailSync("SyncCallRemoteModule", 3); },
       {{msg::kSearchSyncbaseFailed, 21}},
       21,
       unchanged},
      {"SecondSearchUnanswered",
       [](HotSyncTest&) { FailSync("SyncCallRemoteModule", 6); },
       {{msg::kSearchSyncbaseFailed, 21}},
       21},
      {"NoSyncbase",
       [](HotSyncTest& t) { t.InstallOutline(sim::OutlineBuilder().Item("Only", 0)); },
       {Error(msg::kNoSyncbase)},
       20},
  };
  return cases;
}

TEST_P(DriverFailureTest, UserSeesTheReasonAndTheRunEndsInOrder) {
  const FailureCase& c = GetParam();
  InstallOutline(StandardOutline());
  desktop.merge = AddChild;
  c.arrange(*this);

  EXPECT_EQ(RunHotSync(), 0);  // the result of ending the registration

  const Log log = HotSyncLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), (LogEntry{"", 19}));
  EXPECT_EQ(MiddleOfLog(), c.middle);
  EXPECT_EQ(EndType(), c.endType);
  EXPECT_EQ(sim::Handheld().OpenCount(), 0);
  EXPECT_EQ(sim::Handheld().LeftOpenAtUnregister(), 0);
  EXPECT_EQ(SyncCalls("SyncUnregister"), 1);
  EXPECT_NE(ConduitLogText().find("TY Conduit finished"), std::string::npos);
  if (c.check) c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Rows, DriverFailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncDriverTest, RefusedRegistrationIsReturnedWithNothingLogged) {
  InstallOutline(StandardOutline());
  sim::SyncFaults().FailNth("SyncRegister", 1, 0x4009);
  EXPECT_EQ(RunHotSync(), 0x4009);
  EXPECT_TRUE(HotSyncLog().empty());
  EXPECT_EQ(SyncCalls("SyncUnregister"), 0);
  EXPECT_TRUE(received.empty());
}

TEST_F(SyncDriverTest, UnregisterResultIsTheResultOfTheRun) {
  InstallOutline(StandardOutline());
  sim::SyncFaults().FailNth("SyncUnregister", 1, 0x400B);
  EXPECT_EQ(RunHotSync(), 0x400B);
  EXPECT_EQ(EndType(), 20);
}

TEST_F(SyncDriverTest, SyncTypesWithoutSynchronization) {
  for (std::int32_t type : {2, 3, 4, 7, -1}) {
    SCOPED_TRACE(type);
    SetUp();
    InstallOutline(StandardOutline());
    EXPECT_EQ(RunHotSync(type), 0);
    EXPECT_EQ(HotSyncLog(), (Log{{"", 19}, {"Tessary", 20}}));
    EXPECT_EQ(SyncCalls("SyncRegister"), 1);
    EXPECT_EQ(SyncCalls("SyncCallRemoteModule"), 0);
    EXPECT_TRUE(received.empty());
    EXPECT_NE(ConduitLogText().find("TY Conduit finished"), std::string::npos);
    TearDown();
  }
}

TEST_F(SyncDriverTest, AlwaysSyncNameAndQuietSkips) {
  struct Case {
    std::int32_t findAnswer;
    Log middle;
  };
  const std::string popcNotFound =
      std::string(msg::kNotFoundPrefix) + "popc" + msg::kNotFoundSuffix;
  for (const Case& c : {Case{3, {Error(popcNotFound)}}, Case{9, {}}}) {
    SCOPED_TRACE(c.findAnswer);
    SetUp();
    InstallOutline(sim::OutlineBuilder().Syncbase("POPC", 0).Item("a", 1).Syncbase("popc", 0));
    desktop.findAnswers = {{"POPC", c.findAnswer}, {"popc", c.findAnswer}};
    desktop.merge = AddChild;
    EXPECT_EQ(RunHotSync(), 0);
    EXPECT_EQ(MiddleOfLog(), c.middle);
    EXPECT_EQ(EndType(), 20);
    // "POPC" is synchronized without asking the handheld or the desktop more.
    EXPECT_EQ(ReceivedKinds(), (std::vector<std::int32_t>{kMsgVersion, kMsgFindSyncbase,
                                                          kMsgSyncFile, kMsgFindSyncbase}));
    EXPECT_FALSE(sim::HandheldApp().LastDesktopId().has_value());
    EXPECT_EQ(OutlineItems(),
              (std::vector<std::string>{"POPC@0", "a@1", "Paint fence@1", "popc@0"}));
    TearDown();
  }
}

// "POPC" goes to the desktop whatever its search was answered, even nothing:
// a desktop that then takes the file synchronizes it. Any other name meets
// the silence and stops the run.
TEST_F(SyncDriverTest, AlwaysSyncNameGoesOnAfterAnUnansweredSearch) {
  InstallOutline(sim::OutlineBuilder().Syncbase("POPC", 0).Item("a", 1).Syncbase("popc", 0));
  desktop.findAnswers = {{"POPC", 0}, {"popc", 0}};
  desktop.merge = AddChild;
  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(MiddleOfLog(), (Log{NoDesktopAnswer("popc")}));
  EXPECT_EQ(EndType(), 21);
  const std::vector<std::int32_t> fiveFinds(5, kMsgFindSyncbase);
  std::vector<std::int32_t> expected = {kMsgVersion};
  expected.insert(expected.end(), fiveFinds.begin(), fiveFinds.end());
  expected.push_back(kMsgSyncFile);
  expected.insert(expected.end(), fiveFinds.begin(), fiveFinds.end());
  EXPECT_EQ(ReceivedKinds(), expected);
  EXPECT_EQ(OutlineItems(), (std::vector<std::string>{"POPC@0", "a@1", "Paint fence@1", "popc@0"}));
}

TEST_F(SyncDriverTest, HandheldFlagSynchronizesWithoutAskingTheDesktop) {
  InstallOutline(StandardOutline());
  sim::HandheldApp().SetSyncbaseInfo("Work", {{1, 2, 3, 4}, 1});
  desktop.syncbaseInfoAnswer = 5;  // would skip; must not be asked for Work
  desktop.merge = AddChild;
  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(ReceivedKinds(), (std::vector<std::int32_t>{kMsgVersion, kMsgFindSyncbase, kMsgSyncFile,
                                                        kMsgFindSyncbase, kMsgSyncbaseInfo}));
  EXPECT_EQ(OutlineItems()[4], "Call Ann@1");
}

TEST_F(SyncDriverTest, DesktopIdentifierReachesTheHandheld) {
  InstallOutline(sim::OutlineBuilder().Syncbase("Work", 0));
  desktop.findAnswers["Work"] = 12;
  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(sim::HandheldApp().LastDesktopId(), 12u);
}

// Any answer but 2 leaves the syncbase unsynchronized: the walk goes on, and
// the run ends as failed, with the conduit's own word where the desktop gave none.
TEST_F(SyncDriverTest, SyncFileNotAcceptedLeavesBothSidesAndTheSearchGoesOn) {
  InstallOutline(StandardOutline());
  desktop.syncFileAnswer = 5;
  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(MiddleOfLog(), (Log{SyncFileDeclined("Work", 5), SyncFileDeclined("Home", 5)}));
  EXPECT_EQ(EndType(), 21);
  EXPECT_EQ(ReceivedKinds(), (std::vector<std::int32_t>{
                                 kMsgVersion, kMsgFindSyncbase, kMsgSyncbaseInfo, kMsgSyncFile,
                                 kMsgFindSyncbase, kMsgSyncbaseInfo, kMsgSyncFile}));
  EXPECT_EQ(sim::Handheld().Find("TY Sync DB"), nullptr);
  EXPECT_EQ(sim::HandheldApp().Insertions(), 0);
  EXPECT_EQ(OutlineItems(), kStandardItems);
}

TEST_F(SyncDriverTest, EmptyOrNewerExchangeFileLeavesSyncbaseAsItWas) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    Log middle;
  };
  const std::vector<Case> cases = {
      // version 4, no items, trailer 0
      {"no items", {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
      // version 5: the conduit cannot read it and says so
      {"newer format", {5, 0, 0, 0, 1, 0, 0, 0}, {{msg::kNewExchangeFormat, 17}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    InstallOutline(sim::OutlineBuilder().Syncbase("Work", 0).Item("a", 1));
    const std::vector<std::string> outline = OutlineItems();
    sim::SimItem old;
    old.caption = "Previous";
    sim::Handheld().Put(sim::MakeSyncDb({old}));
    desktop.rewrite = [&c](const std::filesystem::path& file) {
      std::ofstream(file, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(c.file.data()),
                 static_cast<std::streamsize>(c.file.size()));
    };
    EXPECT_EQ(RunHotSync(), 0);
    EXPECT_EQ(MiddleOfLog(), c.middle);
    EXPECT_EQ(EndType(), 20);
    EXPECT_EQ(SyncDbItems(), std::vector<std::string>{"Previous@0"});
    // The stale "Previous" tree must not replace the syncbase.
    EXPECT_EQ(sim::HandheldApp().Insertions(), 0);
    EXPECT_EQ(OutlineItems(), outline);
    TearDown();
  }
}

TEST_F(SyncDriverTest, OutsideTextIsCarriedAsData) {
  const std::string name = "50% #1 %s%n \"quoted\"";
  InstallOutline(sim::OutlineBuilder().Syncbase(name, 0));
  desktop.findAnswers[name] = 8;
  desktop.syncLogLines = {"%s%n%x"};
  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(MiddleOfLog(), (Log{Error(msg::kNotFoundPrefix + name + msg::kNotFoundSuffix)}));
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[1].text, name);
}

TEST_F(SyncDriverTest, DesktopStartedByTheConduitIsToldTheEnd) {
  InstallOutline(StandardOutline());
  sim::SimDesktopWindows& windows = sim::TheDesktopWindows();
  const auto window = windows.Windows().front();
  const sim::SimDesktopWindows::WindowSpec running = *windows.FindWindow(window);
  windows.RemoveWindow(window);
  windows.InstallProgram(
      sim::SimFiles::WindowsPath((dir / "ty.exe").string()),
      [running](sim::SimDesktopWindows& desktop, const sim::SimDesktopWindows::Launch& launch) {
        sim::SimDesktopWindows::WindowSpec relaunched = running;
        relaunched.processId = launch.processId;
        desktop.AddWindow(relaunched);
      });
  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(EndType(), 20);
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front().kind, kMsgVersion);
  EXPECT_EQ(received.back().kind, kMsgSyncEnd);
  EXPECT_EQ(windows.Starts().size(), 1u);
}

// A handheld application that keeps reporting a syncbase behind the search
// index would send the walk round forever: the run stops and says so.
TEST_F(SyncDriverTest, SearchThatGoesBackwardsEnds) {
  InstallOutline(StandardOutline());
  desktop.syncFileAnswer = 5;
  int searches = 0;
  sim::SetRemoteCallHandler([&searches](SyncRemoteCallBlock& call) -> std::int32_t {
    if (call.actionCode != 0) return sim::HandheldApp().Call(sim::Handheld(), call);
    auto* result = static_cast<std::uint8_t*>(call.result);
    result[1] = 1;  // found: records 1 and 2, whatever the start
    result[3] = 1;
    result[5] = 2;
    ++searches;
    return 0;
  });
  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(searches, 2);
  EXPECT_EQ(MiddleOfLog(), (Log{SyncFileDeclined("Work", 5), {msg::kSearchSyncbaseFailed, 21}}));
  EXPECT_EQ(EndType(), 21);
}

TEST_F(SyncDriverTest, SecondHotSyncOfAnUnchangedOutlineChangesNothing) {
  InstallOutline(StandardOutline());
  EXPECT_EQ(RunHotSync(), 0);
  const auto afterFirst = OutlineItems();
  EXPECT_EQ(afterFirst, kStandardItems);
  HsLogSimClear();
  EXPECT_EQ(RunHotSync(), 0);
  EXPECT_EQ(OutlineItems(), afterFirst);
  EXPECT_EQ(HotSyncLog(), (Log{{"", 19}, {msg::kSynchronizing, -1}, {"Tessary", 20}}));
}

// The simulated files, except that writing the exchange file throws: stands
// for anything unexpected (memory exhausted) in the middle of a run, while the
// outline database is open.
class FilesThrowingOnExport : public Files {
 public:
  explicit FilesThrowingOnExport(std::function<void()> raise) : raise_(std::move(raise)) {}
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, OpenError* error) override {
    if (mode == OpenMode::kCreateWrite && path.ends_with(".ppd")) raise_();
    return sim::SimFiles::Default().Open(path, mode, error);
  }
  bool Exists(const std::string& path) override { return sim::SimFiles::Default().Exists(path); }
  bool Copy(const std::string& from, const std::string& to) override {
    return sim::SimFiles::Default().Copy(from, to);
  }
  bool Delete(const std::string& path) override { return sim::SimFiles::Default().Delete(path); }
  bool Rename(const std::string& from, const std::string& to) override {
    return sim::SimFiles::Default().Rename(from, to);
  }

 private:
  std::function<void()> raise_;
};

TEST_F(SyncDriverTest, AnUnexpectedErrorEndsTheRunInOrder) {
  const struct {
    const char* name;
    std::function<void()> raise;
    const char* message;
  } cases[] = {
      // Writing the exchange file handles every standard exception itself.
      {"standard exception", [] { throw std::bad_alloc(); }, msg::kWriteStorageFailed},
      // Anything else reaches the run's own last resort.
      {"anything else", [] { throw 42; }, msg::kUnexpectedError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ResetSyncManager();
    HsLogSimClear();
    InstallOutline(StandardOutline());
    FilesThrowingOnExport files(c.raise);
    Services services;
    services.files = &files;
    ScopedServices scoped(services);
    EXPECT_EQ(RunHotSync(), 0);  // the run itself ended in order
    EXPECT_EQ(MiddleOfLog(), (Log{Error(c.message)}));
    EXPECT_EQ(EndType(), kLogConduitFailed);
    EXPECT_EQ(SyncCalls("SyncUnregister"), 1);
    EXPECT_EQ(sim::Handheld().OpenCount(), 0);
    EXPECT_EQ(OutlineItems(), kStandardItems);
  }
  EXPECT_NE(ConduitLogText().find("TY Conduit finished"), std::string::npos);
}

// "TY Sync DB" is created and filled on the card the HotSync Manager names.
TEST_F(SyncDriverTest, SyncDatabaseLivesOnTheCardOfTheProperties) {
  InstallOutline(StandardOutline());
  props.cardNumber = 1;
  EXPECT_EQ(RunHotSync(), 0);
  const sim::SimDatabase* syncDb = sim::Handheld().Find("TY Sync DB");
  ASSERT_NE(syncDb, nullptr);
  EXPECT_EQ(syncDb->card, 1);
  EXPECT_EQ(EndType(), kLogConduitOk);
  EXPECT_EQ(OutlineItems(), kStandardItems);
}

}  // namespace
}  // namespace tes::e2e

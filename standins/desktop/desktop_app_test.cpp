/*
 * Sends messages with the conduit's own calls (MSG_VERSION, MSG_SYNC_FILE and the like) to the
 * simulated desktop application and checks the answers, the sync log, the files and the journal.
 * The fixture lays a temporary folder under drive C, so the paths the tests pass and the files
 * they inspect under root_ are the same. A message leaves conduit_, reaches app_ through desktop_,
 * and the sync log lines it causes come back into log_. Tests install or run app_ before the first
 * message, since that decides whether the conduit finds, starts or misses it. Tests with a bare
 * DesktopAppCore skip the windows and the channel.
 */
#include "standins/desktop/desktop_app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "Shared/desktop_channel.h"
#include "TY_Conduit/data_storage.h"
#include "platform/services.h"
#include "platform/sim/sim_files.h"

namespace tes::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Collects what the channel reports to the HotSync log, so that a test can compare the lines and
// their order. Lines pile up over several messages until a test clears them.
class RecordingReporter : public HotSyncReporter {
 public:
  void Add(const std::string& text, std::int32_t type) override {
    // A wrong type fails the test without stopping it, so the line below is still recorded and
    // later comparisons of the lines stay meaningful.
    EXPECT_EQ(type, 22);
    lines.push_back(text);
  }
  std::vector<std::string> lines;
};

// The members are built before SetUp runs and outlive TearDown, so the drive mapping and the
// channel state are set and undone while app_ and conduit_ exist.
class DesktopAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test processes that run at the same time out of each other's folder.
    root_ = std::filesystem::temp_directory_path() /
            ("tes_desktop_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root_ / "Program Files" / "Tessary");
    std::filesystem::create_directories(root_ / "Sync");
    SimFiles::MapDrive('C', root_.string());
    // The channel's state is not held by conduit_ (DesktopAppLaunchedByUs() takes no argument), so
    // it would carry over from one test to the next. It is reset on both sides of each test.
    ResetDesktopChannelState();
  }
  void TearDown() override {
    ResetDesktopChannelState();
    SimFiles::MapDrive('C', "");
    std::filesystem::remove_all(root_);
  }

  // An exchange file holding a syncbase root and its children.
  void WriteExchange(const std::string& path,
                     const std::vector<std::pair<std::string, int>>& items) {
    // The first pair must be the root at level 0, because its caption names the syncbase. Each
    // text is made from the caption, so {"Agenda", 2} is stored with the text "Agenda text".
    CPPDataStorage storage;
    // ReadExchange expects this same trailer, so a merge that loses or changes it fails each test
    // that reads the file back.
    storage.SetTrailer(0x5A);
    for (const auto& [caption, level] : items) {
      auto item = std::make_unique<CPPItem>();
      item->caption = caption;
      item->text = caption + " text";
      item->level = static_cast<std::uint16_t>(level);
      storage.Add(std::move(item));
    }
    StoreExchangeFile(storage, path);
  }
  // (caption, text, level) of each item of an exchange file.
  std::vector<std::string> ReadExchange(const std::string& path) {
    CPPDataStorage storage;
    LoadExchangeFile(storage, path);
    EXPECT_EQ(storage.Trailer(), 0x5Au);
    std::vector<std::string> items;
    for (int i = 0; i < storage.Count(); ++i) {
      const CPPItem* item = storage.GetAt(i);
      // Joined with bars so that one string shows the whole item: "Agenda|1. Budget|2" is caption,
      // text and level.
      items.push_back(item->caption + "|" + item->text + "|" + std::to_string(item->level));
    }
    return items;
  }
  std::string SyncLogText() {
    // Opened as binary so that the CR LF line ends reach the comparison unchanged. A log that does
    // not exist also reads as an empty string.
    std::ifstream in(root_ / "Program Files" / "Tessary" / "sync.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path root_;
  SimRegistry registry_;
  SimDesktopWindows desktop_;
  // Holds pointers to registry_ and desktop_, so it must be declared after them: it is then
  // destroyed first. log_ stands before conduit_ for the same reason.
  ScopedServices services_{Services{.registry = &registry_, .desktop = &desktop_}};
  DesktopApp app_{registry_, desktop_};
  RecordingReporter log_;
  DesktopCaller conduit_{true, &log_};
};

TEST_F(DesktopAppTest, InstalledApplicationIsStartedAndAnswersTheVersion) {
  DesktopInstallation installation;
  // The window does not come up at once, so MSG_VERSION has to keep looking for it after starting
  // the program.
  installation.windowAfterWaits = 3;
  app_.Install(installation);
  EXPECT_EQ(registry_.GetString(kDesktopAppGeneralKey, "ExeFileName"),
            "C:\\Program Files\\Tessary\\ty.exe");
  EXPECT_TRUE(std::filesystem::exists(root_ / "Program Files" / "Tessary" / "ty.exe"));

  // Run() is not called here: the message itself must get the program started, which the next line
  // confirms.
  EXPECT_EQ(MSG_VERSION(conduit_), 2);
  EXPECT_TRUE(DesktopAppLaunchedByUs());
  ASSERT_EQ(app_.Windows().size(), 1u);
  // 0x96 is the en dash in Windows code page 1252. The space after it also ends the hex escape.
  EXPECT_EQ(desktop_.FindWindow(app_.Windows()[0])->title, "Tessary \x96 Untitled");
  // Starting the program and waiting for its window must not deliver the message more than once.
  ASSERT_EQ(app_.Core().Journal().size(), 1u);
  EXPECT_EQ(app_.Core().Journal()[0].kind, kMsgVersion);
  EXPECT_EQ(app_.Core().Journal()[0].text, "#1#7#70031#70031");
  EXPECT_THAT(log_.lines, IsEmpty());  // the version leaves the sync log empty
}

TEST_F(DesktopAppTest, StartedWithTheLastDocumentTitlesItsWindowAfterIt) {
  std::ofstream(root_ / "Sync" / "Plan.wd2") << "x";
  DesktopInstallation installation;
  installation.lastDocument = "C:\\Sync\\Plan.wd2";
  app_.Install(installation);
  EXPECT_EQ(MSG_VERSION(conduit_), 2);
  ASSERT_EQ(app_.Windows().size(), 1u);
  // The title shows the document's file name without its folder.
  EXPECT_EQ(desktop_.FindWindow(app_.Windows()[0])->title, "Tessary \x96 Plan.wd2");
}

TEST_F(DesktopAppTest, NotInstalledLeavesNoTrace) {
  DesktopInstallation installation;
  installation.installed = false;
  app_.Install(installation);
  EXPECT_FALSE(registry_.KeyExists("Software\\Lark Field\\Tessary"));
  // No application is there to answer, so both the 7 and the reported line come from the conduit's
  // side of the channel.
  EXPECT_EQ(MSG_VERSION(conduit_), 7);
  EXPECT_THAT(log_.lines, ElementsAre(UnableToFindDesktopText()));
}

TEST_F(DesktopAppTest, SyncbaseIdentifiersAndScriptedAnswers) {
  app_.Run("Plan.wd2");
  EXPECT_EQ(MSG_FIND_SYNCBASE("Work", conduit_), 10);
  EXPECT_EQ(MSG_FIND_SYNCBASE("Home", conduit_), 11);
  EXPECT_EQ(MSG_FIND_SYNCBASE("Work", conduit_), 10);
  EXPECT_EQ(MSG_SYNCBASE_INFO(1, 2, 3, 4, "Work", conduit_), 6);
  EXPECT_EQ(MSG_SYNC_END(conduit_), 0);  // running before us: not told
  EXPECT_EQ(MSG_USER_NOTIFY(3, conduit_), 1);
  // The user number travels in the first four bytes of the message text, not in its words.
  EXPECT_EQ(app_.Core().Journal().back().firstWord, 3u);

  // Names are compared with their case: "popc" below misses this rule. It then gets 12, the next
  // after 10 and 11, which also shows that the scripted answer used up no identifier for "POPC".
  app_.Core().Script(kMsgFindSyncbase, 3, -1, "POPC");
  app_.Core().Script(kMsgSyncbaseInfo, 4, 1, "Home");
  app_.Core().Script(kMsgVersion, 0, 4);
  EXPECT_EQ(MSG_FIND_SYNCBASE("POPC", conduit_), 3);
  EXPECT_EQ(MSG_FIND_SYNCBASE("popc", conduit_), 12);
  EXPECT_EQ(MSG_SYNCBASE_INFO(1, 2, 3, 4, "Home", conduit_), 4);
  EXPECT_EQ(MSG_SYNCBASE_INFO(1, 2, 3, 4, "Home", conduit_), 6);  // scripted once
  // Starts the counts below from zero. The version call repeats after each answer of 0: four
  // scripted zeros and then the normal 2 make five deliveries, with four sleeps of 1000 ms between
  // them.
  desktop_.ClearJournal();
  EXPECT_EQ(MSG_VERSION(conduit_), 2);
  EXPECT_EQ(desktop_.Deliveries().size(), 5u);
  EXPECT_EQ(desktop_.Sleeps(), (std::vector<std::uint32_t>(4, 1000)));
}

TEST_F(DesktopAppTest, SyncFileMergesTheDesktopEditsAndLogsIt) {
  app_.Install({});
  app_.Run("Plan.wd2");
  const std::string path = "C:\\Sync\\Tessary.ppd";
  WriteExchange(path, {{"Work", 0}, {"Call Ann", 1}, {"Agenda", 2}});
  // Of the four edits for "Work", two add items, one changes "Agenda" and one finds no target,
  // hence "2 items added, 1 item changed" in the log. The edit for "Home" stays out of this merge.
  app_.Core().QueueEdit("Work", DesktopEdit::AddItem("Buy paper", "A4"));
  app_.Core().QueueEdit("Work", DesktopEdit::AddItem("Book room"));
  app_.Core().QueueEdit("Work", DesktopEdit::SetText("Agenda", "1. Budget"));
  app_.Core().QueueEdit("Work", DesktopEdit::SetCaption("Nobody", "x"));
  app_.Core().QueueEdit("Home", DesktopEdit::AddItem("Not here"));

  EXPECT_EQ(MSG_SYNC_FILE(path, conduit_), 2);
  // Added items go in at level 1 even when the item before them, here "Agenda", is at level 2.
  EXPECT_THAT(ReadExchange(path),
              ElementsAre("Work|Work text|0", "Call Ann|Call Ann text|1", "Agenda|1. Budget|2",
                          "Buy paper|A4|1", "Book room||1"));
  EXPECT_THAT(
      log_.lines,
      ElementsAre("Syncbase \"Work\" synchronized: 2 items added, 1 item changed on the desktop"));
  ASSERT_NE(app_.Core().DesktopCopy("Work"), nullptr);
  EXPECT_EQ(app_.Core().DesktopCopy("Work")->Count(), 5);
  // Kept in the desktop's own folder, under the syncbase's identifier.
  EXPECT_TRUE(std::filesystem::exists(root_ / "Program Files" / "Tessary" / "syncbase-10.ppd"));
  // A queued edit alone makes no copy: "Home" has not been synchronized.
  EXPECT_EQ(app_.Core().DesktopCopy("Home"), nullptr);

  // The edits were applied once; the next message empties the sync log, so
  // its answer is not turned into 7.
  log_.lines.clear();
  EXPECT_EQ(MSG_FIND_SYNCBASE("Work", conduit_), 10);
  EXPECT_THAT(log_.lines, IsEmpty());
  EXPECT_EQ(SyncLogText(), "");
  // Sends the merged file again. With the edits used up, it must come back with the same five
  // items and not seven.
  EXPECT_EQ(MSG_SYNC_FILE(path, conduit_), 2);
  EXPECT_THAT(log_.lines, ElementsAre("Syncbase \"Work\" synchronized: no changes on the desktop"));
  EXPECT_EQ(ReadExchange(path).size(), 5u);
}

TEST_F(DesktopAppTest, EachEditFindsTheFirstItemCarryingItsTargetAfterTheEditsBeforeIt) {
  app_.Install({});
  app_.Run();
  const std::string path = "C:\\Sync\\Tessary.ppd";
  WriteExchange(path, {{"Work", 0}, {"A", 1}, {"B", 1}, {"A", 1}});
  // The captions below the root go from A, B, A to B, B, A, then B, B, C, then B, B, C, A with the
  // added item, and end as B, B, A, A. Applying the edits in another order, or looking up all
  // targets beforehand, would give a different file.
  const DesktopEdit edits[] = {
      DesktopEdit::SetCaption("A", "B"),  // the first A
      DesktopEdit::SetText("B", "x1"),    // the renamed one comes before the old B
      DesktopEdit::SetCaption("A", "C"),  // the A that is left
      DesktopEdit::SetText("A", "none"),  // no A any more: dropped
      DesktopEdit::AddItem("A", "added"),
      DesktopEdit::SetText("A", "t"),  // the added item
      DesktopEdit::SetCaption("C", "A"),
      DesktopEdit::SetText("A", "u"),  // the renamed item now comes first
  };
  for (const DesktopEdit& edit : edits) app_.Core().QueueEdit("Work", edit);
  EXPECT_EQ(MSG_SYNC_FILE(path, conduit_), 2);
  EXPECT_THAT(ReadExchange(path),
              ElementsAre("Work|Work text|0", "B|x1|1", "B|B text|1", "A|u|1", "A|t|1"));
  // Edits are counted, not items: eight edits less one addition and one dropped edit give 6,
  // though only three items were touched.
  EXPECT_THAT(log_.lines, ElementsAre("Syncbase \"Work\" synchronized: 1 item added, 6 items "
                                      "changed on the desktop"));
}

TEST_F(DesktopAppTest, SyncFileRefusalsLeaveTheFileAlone) {
  app_.Install({});
  app_.Run();
  const std::string path = "C:\\Sync\\Tessary.ppd";
  WriteExchange(path, {{"Work", 0}, {"Item", 1}});
  // The write time also catches a file rewritten with the same content, which the item count would
  // miss.
  const auto before = std::filesystem::last_write_time(root_ / "Sync" / "Tessary.ppd");
  app_.Core().QueueEdit("Work", DesktopEdit::AddItem("New"));
  // The rule is tied to a name, so the root caption has to be read from the file before the answer
  // can be chosen.
  app_.Core().Script(kMsgSyncFile, 5, 1, "Work");
  EXPECT_EQ(MSG_SYNC_FILE(path, conduit_), 5);
  EXPECT_EQ(ReadExchange(path).size(), 2u);
  EXPECT_EQ(std::filesystem::last_write_time(root_ / "Sync" / "Tessary.ppd"), before);

  // A file it cannot read: answered 5 with a sync log line, which the
  // channel turns into 7.
  std::ofstream(root_ / "Sync" / "Broken.ppd", std::ios::binary) << std::string("\x04\x00", 2);
  EXPECT_EQ(MSG_SYNC_FILE("C:\\Sync\\Broken.ppd", conduit_), 7);
  // The journal keeps the answer as the application gave it, before the channel made it 7.
  EXPECT_EQ(app_.Core().Journal().back().answer, 5);
  EXPECT_THAT(log_.lines, ElementsAre("Cannot read the Syncbase file C:\\Sync\\Broken.ppd"));
}

// The merge is written beside the file and moved over it only when whole.
TEST_F(DesktopAppTest, AMergeThatCannotBeWrittenLeavesTheFileAndTheCopyAsTheyWere) {
  app_.Install({});
  app_.Run();
  const std::string path = "C:\\Sync\\Tessary.ppd";
  for (const char* fault : {"FileWrite", "FileRename"}) {
    SCOPED_TRACE(fault);
    log_.lines.clear();
    WriteExchange(path, {{"Work", 0}, {"Item", 1}});
    const std::vector<std::string> before = ReadExchange(path);
    app_.Core().QueueEdit("Work", DesktopEdit::AddItem("New"));
    // Armed only after WriteExchange and ReadExchange have run, so that the fault strikes the
    // merge and not the preparation. It is cleared before the file is read back.
    SimFiles::Default().Faults().FailNth(fault, 1, 0);
    EXPECT_EQ(MSG_SYNC_FILE(path, conduit_), 7);
    SimFiles::Default().Faults().Clear();
    EXPECT_EQ(app_.Core().Journal().back().answer, 5);
    EXPECT_THAT(log_.lines, ElementsAre("Cannot write the Syncbase file " + path));
    EXPECT_EQ(ReadExchange(path), before);
    // The folder may hold nothing but the exchange file: the partly written merge must not be left
    // beside it.
    EXPECT_THAT(
        std::vector<std::filesystem::path>(std::filesystem::directory_iterator(root_ / "Sync"), {}),
        ElementsAre(root_ / "Sync" / "Tessary.ppd"));
    EXPECT_EQ(app_.Core().DesktopCopy("Work"), nullptr);
  }
}

// The syncbase's name is the handheld's text: it never names a file.
TEST_F(DesktopAppTest, TheDesktopCopyIsNotPlacedByTheSyncbaseName) {
  app_.Install({});
  app_.Run();
  const std::string path = "C:\\Sync\\Tessary.ppd";
  // Taken as a path from the data folder C:\Program Files\Tessary, this name would climb to
  // C:\Sync\Evil, which is why that place is checked below with and without the extension.
  WriteExchange(path, {{"..\\..\\Sync\\Evil", 0}});
  EXPECT_EQ(MSG_SYNC_FILE(path, conduit_), 2);
  ASSERT_NE(app_.Core().DesktopCopy("..\\..\\Sync\\Evil"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(root_ / "Program Files" / "Tessary" / "syncbase-10.ppd"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "Sync" / "Evil.ppd"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "Sync" / "Evil"));
}

TEST_F(DesktopAppTest, ScriptedSyncLogLinesTurnTheAnswerInto7) {
  app_.Install({});
  app_.Run();
  app_.Core().Script(kMsgVersion, 3, 1);
  app_.Core().ScriptSyncLogLines(kMsgVersion, {"Upgrade needed", ""});
  EXPECT_EQ(MSG_VERSION(conduit_), 7);
  // An empty line counts as a line: it is reported, and it stands in the file as a bare CR LF.
  EXPECT_THAT(log_.lines, ElementsAre("Upgrade needed", ""));
  EXPECT_EQ(SyncLogText(), "Upgrade needed\r\n\r\n");
}

TEST_F(DesktopAppTest, FirstSyncLogLinesGoWithTheFirstMessageOnly) {
  app_.Install({});
  app_.Run();
  app_.Core().AppendFirstSyncLogLine("ty_scenario.txt:2: not a scenario line");
  // The version is still compatible (2): the line is shown and the HotSync goes on.
  EXPECT_EQ(MSG_VERSION(conduit_), 2);
  // Unlike the scripted 3 in the test above, a version answer of 2 is not turned into 7 by a line
  // in the log.
  EXPECT_THAT(log_.lines, ElementsAre("ty_scenario.txt:2: not a scenario line"));
  log_.lines.clear();
  EXPECT_EQ(MSG_VERSION(conduit_), 2);
  EXPECT_THAT(log_.lines, IsEmpty());
}

TEST_F(DesktopAppTest, OnlyWellFormedCopyDataIsHandled) {
  DesktopAppCore core;
  const auto bytes = CDesktopMessage(kMsgVersion, "#1#7#70031#70031").Encode();
  // One condition is broken at a time: the data word, then the size by one byte, then the pointer
  // with the right size. None of them may reach the journal.
  EXPECT_EQ(core.HandleCopyData(2, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(core.HandleCopyData(1, bytes.data(), bytes.size() - 1), 0);
  EXPECT_EQ(core.HandleCopyData(1, nullptr, 276), 0);
  EXPECT_THAT(core.Journal(), IsEmpty());
  EXPECT_EQ(core.HandleCopyData(1, bytes.data(), bytes.size()), 2);
  EXPECT_EQ(core.Journal().size(), 1u);
}

}  // namespace
}  // namespace tes::sim

namespace tes::sim {
namespace {

TEST(DesktopScenario, LinesScriptAnswersEditsAndLogLines) {
  DesktopAppCore core;
  std::string error;
  // These cover empty lines, comments, a trailing CR, an empty log text and optional fields left
  // out. For the edits only acceptance is checked, since no merge follows.
  for (const char* line :
       {"", "# a comment", "answer\t7\t3\t-1\tPOPC", "answer\t6\t0\t2", "answer\t8\t4\r",
        "logline\t6\tFirst line", "logline\t6\t", "add\tWork\tNew item\tIts text",
        "add\tWork\tBare", "settext\tWork\tAgenda\tT", "setcaption\tWork\tAgenda\tC"}) {
    EXPECT_TRUE(core.ApplyScenarioLine(line, &error)) << line << ": " << error;
  }
  for (const char* line :
       {"answer\t7", "answer\tx\t3", "answer\t7\t3\tmany", "answer\t7\t99999999999", "logline\t6",
        "add\tWork", "settext\tWork\tAgenda", "rename\ta\tb", "answer 7 3"}) {
    // Emptied each time so that the reason for an earlier line cannot satisfy the check for this
    // one.
    error.clear();
    EXPECT_FALSE(core.ApplyScenarioLine(line, &error)) << line;
    EXPECT_NE(error.find("not a scenario line"), std::string::npos) << line;
  }
  EXPECT_EQ(core.Handle(CDesktopMessage(kMsgFindSyncbase, "POPC")), 3);
  EXPECT_EQ(core.Handle(CDesktopMessage(kMsgFindSyncbase, "Work")), 10);
  // "answer 6 0 2" above covers two messages of kind 6, so the third gets the normal 2 again.
  EXPECT_EQ(core.Handle(CDesktopMessage(kMsgVersion)), 0);
  EXPECT_EQ(core.Handle(CDesktopMessage(kMsgVersion)), 0);
  EXPECT_EQ(core.Handle(CDesktopMessage(kMsgVersion)), 2);
  // The rule for kind 8 was given without a name, so it holds for "Work" as for any other
  // syncbase.
  EXPECT_EQ(core.Handle(CDesktopMessage(kMsgSyncbaseInfo, "#1#0#0#0#0#Work")), 4);
}

TEST(DesktopScenario, RefusalsNameWhatIsAcceptedAndHintAtTabsOnlyWhereThereAreNone) {
  struct Row {
    const char* line;
    const char* reason;  // a fragment of the error
    bool tabHint;        // whether it ends with the note about TABs
  };
  const Row rows[] = {
      {"answer\t5\t3",
       "answer: Tessary for Windows never receives a message of kind 5 "
       "(the kinds it receives: 4, 6, 7, 8, 9, 14)",
       false},
      {"answer\t-1\t3\t1\tWork", "never receives a message of kind -1", false},
      {"logline\t10\tA line", "logline: Tessary for Windows never receives a message of kind 10",
       false},
      {"settext\tWork\tAgenda", "settext with 2 fields after it", false},
      {"rename\tWork\tx", "unknown verb \"rename\"", false},
      {"answer 7 3", "\"answer 7 3\" has spaces where answer<TAB>kind", true},
      {"frobnicate", "unknown verb \"frobnicate\"", true},
  };
  constexpr char kHint[] = "; fields are separated by TAB characters";
  for (const Row& row : rows) {
    DesktopAppCore core;
    std::string error;
    EXPECT_FALSE(core.ApplyScenarioLine(row.line, &error)) << row.line;
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.line << ": " << error;
    // std::size counts the closing zero of kHint, hence the - 1. The length is tested first
    // because the subtraction in the next line would wrap for a shorter error.
    const bool hinted =
        error.size() >= std::size(kHint) - 1 &&
        error.compare(error.size() - (std::size(kHint) - 1), std::string::npos, kHint) == 0;
    EXPECT_EQ(hinted, row.tabHint) << row.line << ": " << error;
  }
  // Every kind it receives may be scripted.
  for (const char* line : {"answer\t4\t5", "answer\t6\t2", "answer\t7\t10", "answer\t8\t6",
                           "answer\t9\t1", "answer\t14\t1", "logline\t14\tx"}) {
    DesktopAppCore core;
    std::string error;
    EXPECT_TRUE(core.ApplyScenarioLine(line, &error)) << line << ": " << error;
  }
}

TEST(DesktopScenario, JournalLinesShowEveryMessage) {
  DesktopAppCore core;
  core.Handle(CDesktopMessage(kMsgVersion, "#1#7#70031#70031"));
  CDesktopMessage notify(kMsgUserNotify);
  notify.text[0] = 3;
  core.Handle(notify);
  core.Handle(CDesktopMessage(kMsgFindSyncbase, "C:\\x\xe9"));
  // The first word is the first four text bytes, lowest first: "#1#7" is 0x37233123, or 925053219.
  // A backslash is itself written as \x5C, so an escape cannot be confused with text.
  EXPECT_EQ(core.JournalText(),
            "kind=6 answer=2 first=925053219 words=0,0,0 text=#1#7#70031#70031\r\n"
            "kind=14 answer=1 first=3 words=0,0,0 text=\\x03\r\n"
            "kind=7 answer=10 first=2019310147 words=0,0,0 text=C:\\x5Cx\\xE9\r\n");
}

}  // namespace
}  // namespace tes::sim

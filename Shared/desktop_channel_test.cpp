/*
 * Checks the desktop channel against a simulated registry, simulated windows and a simulated
 * drive. The fixture plugs the simulators in, and scripted windows decode, record and answer what
 * they receive. Tests send through a conduit or notifier caller, then compare the result with the
 * recorded messages, waits, program starts and HotSync log entries. The channel's remembered state
 * outlives a test, so the fixture resets it before and after each one, and tests that loop over
 * cases clear what would carry over.
 */
#include "Shared/desktop_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "Shared/desktop_channel_messages.h"
#include "Shared/product_config.h"
#include "platform/services.h"
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_registry.h"

namespace tes {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Window = DesktopWindows::Window;

// One hour is 3,600 seconds of 10,000,000 units each, which gives 36,000,000,000.
constexpr std::uint64_t kHour = 36000000000ull;  // in 100 ns units
// Process creation times. A process made at kNine is one hour older than one made at kTen, and the
// channel prefers the older.
constexpr std::uint64_t kNine = sim::SimDesktopWindows::kClockBase + 9 * kHour;
constexpr std::uint64_t kTen = sim::SimDesktopWindows::kClockBase + 10 * kHour;
// The title begins with the prefix the channel looks for. The space after \x96 ends the escape: a
// hex digit there would be taken into it.
constexpr char kTitle[] = "Tessary \x96 Plan.wd2";

// One HotSync log entry as the channel reported it. The defaulted comparison lets tests compare
// whole vectors, so text, type and order are checked at once.
struct Entry {
  std::string text;
  std::int32_t type;
  bool operator==(const Entry&) const = default;
};
// GoogleTest finds this function by argument-dependent lookup and uses it to print an entry when a
// comparison fails, so it must stay in the namespace of Entry.
void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.type << ":" << entry.text; }

// Keeps the entries in the order they were added. They pile up over several sends, so a test that
// compares the whole list clears it before the next send.
class RecordingReporter : public HotSyncReporter {
 public:
  void Add(const std::string& text, std::int32_t type) override { entries.push_back({text, type}); }
  std::vector<Entry> entries;
};

// A desktop window whose answers are scripted: the i-th message gets
// answers[i], later ones the last answer.
struct ScriptedWindow {
  Window window = 0;
  std::uint32_t processId = 0;
  // Shared between this struct and the handler installed in the simulator, so copies of the struct
  // still see messages that arrive later.
  std::shared_ptr<std::vector<CDesktopMessage>> received =
      std::make_shared<std::vector<CDesktopMessage>>();
};

// The members are declared in the order they depend on each other: the simulators come before
// services_, which points to them, and so are destroyed after it.
class DesktopChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number gives each test its own folder, so tests running at the same time do not
    // meet in one drive image.
    root_ = std::filesystem::temp_directory_path() /
            ("tes_channel_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(root_);
    // The drive mapping is set by a static call and not tied to this object, so TearDown has to
    // undo it.
    sim::SimFiles::MapDrive('C', root_.string());
    ResetDesktopChannelState();
  }
  void TearDown() override {
    // The state may still name a window of desktop_, which is about to be destroyed with the
    // fixture.
    ResetDesktopChannelState();
    sim::SimFiles::MapDrive('C', "");
    std::filesystem::remove_all(root_);
  }

  // A file (and its folders) under the simulated drive C:.
  void MakeFile(const std::string& path, const std::string& content = "") {
    const std::filesystem::path host = sim::SimFiles::HostPath(path);
    std::filesystem::create_directories(host.parent_path());
    // Binary mode keeps CR and LF exactly as given; text mode on Windows would add a CR before
    // each LF and spoil the line end cases. The temporary stream closes at the end of this
    // statement, so the content is on disk before the caller goes on.
    std::ofstream(host, std::ios::binary) << content;
  }
  void MakeDir(const std::string& path) {
    std::filesystem::create_directories(sim::SimFiles::HostPath(path));
  }

  // Adds a window with a process of its own, so two calls make two instances. A creation time of
  // nullopt stands for a process whose time cannot be read.
  ScriptedWindow AddWindow(std::vector<std::intptr_t> answers,
                           std::optional<std::uint64_t> created = kTen,
                           const std::string& title = kTitle,
                           const std::string& className = "tyMainFrame") {
    ScriptedWindow scripted;
    scripted.processId = desktop_.AddProcess(created);
    scripted.window = desktop_.AddWindow(
        {title, className, scripted.processId, Answering(std::move(answers), scripted.received)});
    return scripted;
  }

  // Builds the handler that records a message and then picks its answer. The answers must not be
  // empty, because the index is taken from their count.
  static sim::SimDesktopWindows::CopyDataHandler Answering(
      std::vector<std::intptr_t> answers, std::shared_ptr<std::vector<CDesktopMessage>> received) {
    return [answers, received](std::uint32_t word, const std::vector<std::uint8_t>& data) {
      EXPECT_EQ(word, 1u);
      auto message = CDesktopMessage::Decode(data.data(), data.size());
      // EXPECT and not ASSERT: the ASSERT macros return without a value, which a handler that
      // returns an answer does not allow.
      EXPECT_TRUE(message.has_value());
      if (message) received->push_back(*message);
      // The message just recorded is already counted. With answers {0, 3} the first message gives
      // min(1, 2) - 1 = 0, the second min(2, 2) - 1 = 1, and the third min(3, 2) - 1 = 1 again.
      const std::size_t i = std::min(received->size(), answers.size()) - 1;
      return answers[i];
    };
  }

  // Tessary for Windows installed at C:\Tessary with its sync log.
  void InstallDesktopApp() {
    // The program file must exist, or the channel passes over ExeFileName and searches the
    // registered folders. The sync log is only registered, not created: a test that wants lines
    // writes the file itself.
    MakeFile("C:\\Tessary\\ty.exe");
    registry_.SetString(kDesktopAppGeneralKey, "ExeFileName", "C:\\Tessary\\ty.exe");
    registry_.SetString(kDesktopAppGeneralKey, "SyncLogFileName", "C:\\Tessary\\sync.log");
  }

  // The version message needs no argument, so it serves wherever a test is about delivery and not
  // about content.
  std::int32_t SendVersion(const DesktopCaller& caller) { return MSG_VERSION(caller); }

  std::filesystem::path root_;
  sim::SimRegistry registry_;
  sim::SimDesktopWindows desktop_;
  ScopedServices services_{Services{.registry = &registry_, .desktop = &desktop_}};
  RecordingReporter log_;
  // Both callers work on the same remembered state here: a window found for the notifier is known
  // to a later send by the conduit, and the other way round.
  DesktopCaller conduit_{true, &log_};
  DesktopCaller notifier_{};
};

// Among matching windows the one whose process was created first gets the message. A tie keeps the
// window met first, and a process with an unreadable time loses to a readable one wherever it
// stands: for {kTen, unreadable, kNine} the third window is chosen.
TEST_F(DesktopChannelTest, OldestInstanceReceivesTheMessage) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::uint64_t>> created;
    std::size_t chosen;
  };
  const Case cases[] = {
      {"earlier second", {kTen, kNine}, 1},
      {"equal times keep the first", {kNine, kNine}, 0},
      {"later second", {kNine, kTen}, 0},
      {"unreadable second", {kTen, std::nullopt}, 0},
      {"unreadable first", {std::nullopt, kNine}, 0},
      {"unreadable middle", {kTen, std::nullopt, kNine}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The windows of the last case would otherwise still compete, and the remembered window could
    // stand in for a match.
    desktop_.Clear();
    ResetDesktopChannelState();
    std::vector<ScriptedWindow> windows;
    for (const auto& created : c.created) windows.push_back(AddWindow({2}, created));
    EXPECT_EQ(SendVersion(notifier_), 2);
    // Looks at the windows not chosen too, so a message sent to more than one instance fails the
    // test.
    for (std::size_t i = 0; i < windows.size(); ++i) {
      EXPECT_EQ(windows[i].received->size(), i == c.chosen ? 1u : 0u) << i;
    }
    EXPECT_EQ(RememberedDesktopState().window, windows[c.chosen].window);
  }
}

// Title and class must both match, from the first character and with the same case; whatever
// follows the prefix is ignored. A title or class that cannot be read counts as no match. The
// notifier starts nothing, so without a match the result is 7.
TEST_F(DesktopChannelTest, TitleAndClassMatchByPrefix) {
  struct Case {
    std::string title;
    std::string className;
    bool titleUnreadable;
    bool classUnreadable;
    bool matches;
  };
  const Case cases[] = {
      {"Tessary \x96 Work.wd2", "tyMainFrame", false, false, true},
      {"Tessary", "tyMainFrame", false, false, true},
      {"TessaryX", "tyMainFrameWnd", false, false, true},
      {"Tessar", "tyMainFrame", false, false, false},
      {"tessary", "tyMainFrame", false, false, false},
      {" Tessary", "tyMainFrame", false, false, false},
      {"Tessary", "tyMainFram", false, false, false},
      {"Tessary", "TYMAINFRAME", false, false, false},
      {"Tessary", "tyMainFrame", true, false, false},
      {"Tessary", "tyMainFrame", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " / " + c.className);
    desktop_.Clear();
    ResetDesktopChannelState();
    auto received = std::make_shared<std::vector<CDesktopMessage>>();
    desktop_.AddWindow({c.title, c.className, desktop_.AddProcess(kNine), Answering({2}, received),
                        c.titleUnreadable, c.classUnreadable});
    EXPECT_EQ(SendVersion(notifier_), c.matches ? 2 : 7);
    EXPECT_EQ(received->size(), c.matches ? 1u : 0u);
  }
  // The names are read into buffers just long enough for them.
  EXPECT_THAT(desktop_.Journal(), ::testing::Contains(::testing::StartsWith("Title ")));
  // The number that ends each line is the buffer size: 7 letters of the title prefix plus the
  // terminator make 8, and 11 letters of the class plus the terminator make 12. Longer names
  // arrive cut to the prefix. The check above makes sure the loop has title lines to look at.
  for (const std::string& line : desktop_.Journal()) {
    if (line.starts_with("Title ")) {
      EXPECT_TRUE(line.ends_with(" 8")) << line;
    }
    if (line.starts_with("Class ")) {
      EXPECT_TRUE(line.ends_with(" 12")) << line;
    }
  }
}

// Only 0 leads to another try; any other answer, -1 included, ends the sending at once.
TEST_F(DesktopChannelTest, ZeroAnswersAreRetriedFiveTimesOneSecondApart) {
  struct Case {
    std::vector<std::intptr_t> answers;
    std::int32_t result;
    std::size_t sends;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 2}, 2, 5},
      {{0, 0, 0, 0, 0}, 0, 5},
      {{0, 3}, 3, 2},
      {{-1}, -1, 1},
  };
  for (const Case& c : cases) {
    desktop_.Clear();
    ResetDesktopChannelState();
    auto window = AddWindow(c.answers);
    EXPECT_EQ(SendVersion(conduit_), c.result);
    EXPECT_EQ(window.received->size(), c.sends);
    // The waits lie between deliveries, so there is one fewer than sends: {0, 3} takes two sends
    // and one wait of 1000 ms, five zeros take five sends and four waits.
    EXPECT_EQ(desktop_.Sleeps(), std::vector<std::uint32_t>(c.sends - 1, 1000));
    EXPECT_THAT(log_.entries, IsEmpty());
  }
}

// A line ends at LF, and one CR directly before it is dropped; any other CR stays in the text. An
// empty line still makes an entry, so a file of just CR LF gives one empty entry and turns answer
// 6 into 7. An empty file gives no entry and leaves the answer alone, and answer 2 is kept even
// when lines were copied.
TEST_F(DesktopChannelTest, SyncLogLinesReachTheHotSyncLog) {
  InstallDesktopApp();
  struct Case {
    const char* log;
    std::intptr_t answer;
    std::int32_t result;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Syncbase \"Work\" synchronized\r\nSecond line\r\n",
       3,
       7,
       {"Syncbase \"Work\" synchronized", "Second line"}},
      {"Syncbase \"Work\" synchronized\r\nSecond line\r\n",
       2,
       2,
       {"Syncbase \"Work\" synchronized", "Second line"}},
      {"one\n\nthree", 3, 7, {"one", "", "three"}},
      {"\r\n", 6, 7, {""}},
      {"lone\rcarriage\r\n", 6, 7, {"lone\rcarriage"}},
      {"", 3, 3, {}},
      // noise: carried as it stands, nothing in it is read as a format
      {"\x80\xFF\x01%n%s\x1B[2J\r\r\n\t\xFE", 3, 7, {"\x80\xFF\x01%n%s\x1B[2J\r", "\t\xFE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    desktop_.Clear();
    log_.entries.clear();
    MakeFile("C:\\Tessary\\sync.log", c.log);
    AddWindow({c.answer});
    EXPECT_EQ(SendVersion(conduit_), c.result);
    std::vector<Entry> expected;
    for (const std::string& line : c.lines) expected.push_back({line, 22});
    EXPECT_EQ(log_.entries, expected);
  }
  // A log of many read chunks is copied whole; the file is left as it was.
  std::string longLog;
  // Together 13,890 bytes: 10 lines of 68, 90 of 69 and 100 of 70. The count of 200 is just within
  // the cap on entries, so no entry about left out lines is expected.
  for (int i = 0; i < 200; ++i)
    longLog += "line " + std::to_string(i) + std::string(60, '.') + "\r\n";
  MakeFile("C:\\Tessary\\sync.log", longLog);
  log_.entries.clear();
  // The window of the last case is still there and answers 3, which the copied lines turn into 7.
  EXPECT_EQ(SendVersion(conduit_), 7);
  ASSERT_EQ(log_.entries.size(), 200u);
  EXPECT_EQ(log_.entries[199].text, "line 199" + std::string(60, '.'));
  EXPECT_EQ(std::filesystem::file_size(sim::SimFiles::HostPath("C:\\Tessary\\sync.log")),
            longLog.size());

  // Tessary for Windows may answer while it still holds its log open for writing.
  std::ofstream held(sim::SimFiles::HostPath("C:\\Tessary\\sync.log"), std::ios::binary);
  // The flush brings the line into the file while the stream stays open; without it the text could
  // still sit in the stream's buffer when the channel reads.
  held << "still open\r\n" << std::flush;
  log_.entries.clear();
  EXPECT_EQ(SendVersion(conduit_), 7);
  EXPECT_EQ(log_.entries, (std::vector<Entry>{{"still open", 22}}));
}

// A runaway sync log must not flood the HotSync log or the conduit's memory:
// at most 200 entries of at most 1,000 characters each reach it, and what was
// cut or left out is said.
TEST_F(DesktopChannelTest, SyncLogIsCopiedWithinBounds) {
  InstallDesktopApp();
  // The conversion to std::string is needed because two character arrays cannot be added. The mark
  // follows the first 1,000 characters of a cut line.
  const std::string cutMark = std::string(msg::kSyncLogLineCutPrefix) + msg::kSyncLogLineCutSuffix;
  const std::string full(1000, 'x');
  std::string manyLines;
  for (int i = 0; i < 200000; ++i) manyLines += "l" + std::to_string(i) + "\n";
  std::vector<Entry> firstTwoHundred;
  for (int i = 0; i < 200; ++i) firstTwoHundred.push_back({"l" + std::to_string(i), 22});
  // The entry about left out lines comes on top of the 200 copied ones, so a flooded log makes 201
  // entries.
  std::vector<Entry> leftOut = firstTwoHundred;
  leftOut.push_back({msg::kSyncLogLinesLeftOut, 22});
  struct Case {
    const char* name;
    std::string log;
    std::vector<Entry> entries;
  };
  // The CR of a CR LF does not count towards the limit: 1,000 characters and CR LF pass uncut.
  // With CR CR LF, or a last CR without LF, one CR belongs to the line, which makes 1,001
  // characters and a cut. The last case ends before "l200", so it holds l0 to l199 and shows that
  // exactly 200 lines bring no entry about left out ones.
  const Case cases[] = {
      {"a line of exactly the limit, CR LF",
       full + "\r\n" + "next\r\n",
       {{full, 22}, {"next", 22}}},
      {"one character over", full + "y\r\nnext\n", {{full + cutMark, 22}, {"next", 22}}},
      {"a CR more than the line end", full + "\r\r\n", {{full + cutMark, 22}}},
      {"a CR at the end of the file is no line end", full + "\r", {{full + cutMark, 22}}},
      {"a 4 MiB line without an end",
       std::string(4 << 20, 'z'),
       {{std::string(1000, 'z') + cutMark, 22}}},
      {"200,000 lines", manyLines, leftOut},
      {"exactly 200 lines", manyLines.substr(0, manyLines.find("l200\n")), firstTwoHundred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_.Clear();
    log_.entries.clear();
    MakeFile("C:\\Tessary\\sync.log", c.log);
    AddWindow({3});
    EXPECT_EQ(SendVersion(conduit_), 7);
    EXPECT_EQ(log_.entries, c.entries);
  }
}

// Without copied lines the desktop's own answer 3 comes back unchanged, whether the file is
// missing, the caller has no reporter, or reading fails.
TEST_F(DesktopChannelTest, SyncLogIsSkippedWhenMissingOrNotReporting) {
  InstallDesktopApp();
  auto window = AddWindow({3});
  EXPECT_EQ(SendVersion(conduit_), 3);  // no sync log file
  EXPECT_THAT(log_.entries, IsEmpty());

  MakeFile("C:\\Tessary\\sync.log", "a line\n");
  EXPECT_EQ(SendVersion(notifier_), 3);  // the notifier reports nothing
  EXPECT_THAT(log_.entries, IsEmpty());

  auto& files = sim::SimFiles::Default();
  files.Faults().Clear();
  // Makes the first file read fail. The files simulator is one shared object, so the fault is
  // cleared after the send and cannot reach another test.
  files.Faults().FailNth("FileRead", 1, 0);
  EXPECT_EQ(SendVersion(conduit_), 3);  // unreadable: passed over silently
  files.Faults().Clear();
  EXPECT_THAT(log_.entries, IsEmpty());
  // The failed read does not make the channel forget the path, so a later send can try the file
  // again.
  EXPECT_EQ(RememberedDesktopState().syncLogPath, "C:\\Tessary\\sync.log");
}

// If the file in ExeFileName exists, the registered sync log path is taken unchecked and the
// document only if its file exists. Otherwise ty.exe is looked for in InstallDir, then in
// StartUpDir, and no document is given. The sync log then comes from StartUpDir, even when the
// program was found in InstallDir, and a registered SyncLogFileName is not used.
TEST_F(DesktopChannelTest, ReadDesktopAppPathsRules) {
  // Two folders hold the program and one exists without it. C:\Gone and C:\Nowhere are
  // deliberately not made, so paths into them name missing files.
  MakeFile("C:\\Prog\\ty.exe");
  MakeFile("C:\\Start\\ty.exe");
  MakeDir("C:\\Empty");
  MakeFile("C:\\Docs\\plan.wd2");
  struct Case {
    const char* name;
    const char* key;
    std::map<std::string, std::string> values;
    std::string program, syncLog, document;
  };
  // A marker that no case expects from the registry. It tells an output left untouched, when no
  // key opens, from one set to empty.
  const std::string keep = "(kept)";
  // The overlong value has 8 characters of folder and 252 of name, 260 in all. With its terminator
  // it needs 261 bytes, one more than the buffer, so it is treated as missing and the search
  // through the folders begins.
  const Case cases[] = {
      {"exe present",
       kDesktopAppGeneralKey,
       {{"ExeFileName", "C:\\Prog\\ty.exe"},
        {"SyncLogFileName", "C:\\Nowhere\\sync.log"},
        {"LastOpenedWd2FileName", "C:\\Docs\\plan.wd2"},
        {"StartUpDir", "C:\\Start"}},
       "C:\\Prog\\ty.exe",
       "C:\\Nowhere\\sync.log",
       "C:\\Docs\\plan.wd2"},
      {"exe present, document gone",
       kDesktopAppGeneralKey,
       {{"ExeFileName", "C:\\Prog\\ty.exe"}, {"LastOpenedWd2FileName", "C:\\Docs\\gone.wd2"}},
       "C:\\Prog\\ty.exe",
       "",
       ""},
      {"exe missing, start-up dir holds the program",
       kDesktopAppGeneralKey,
       {{"ExeFileName", "C:\\Gone\\ty.exe"},
        {"InstallDir", ""},
        {"StartUpDir", "C:\\Start"},
        {"SyncLogFileName", "C:\\Other\\sync.log"},
        {"LastOpenedWd2FileName", "C:\\Docs\\plan.wd2"}},
       "C:\\Start\\ty.exe",
       "C:\\Start\\sync.log",
       ""},
      {"install dir first",
       kDesktopAppGeneralKey,
       {{"InstallDir", "C:\\Prog"}, {"StartUpDir", "C:\\Start"}},
       "C:\\Prog\\ty.exe",
       "C:\\Start\\sync.log",
       ""},
      {"install dir without start-up dir",
       kDesktopAppGeneralKey,
       {{"InstallDir", "C:\\Prog"}, {"StartUpDir", "C:\\Gone"}},
       "C:\\Prog\\ty.exe",
       "",
       ""},
      {"install dir without the program",
       kDesktopAppGeneralKey,
       {{"InstallDir", "C:\\Empty"}, {"StartUpDir", "C:\\Start"}},
       "C:\\Start\\ty.exe",
       "C:\\Start\\sync.log",
       ""},
      {"no program anywhere",
       kDesktopAppGeneralKey,
       {{"InstallDir", "C:\\Empty"}, {"StartUpDir", "C:\\Empty"}},
       "",
       "",
       ""},
      {"value of 260 bytes is too long",
       kDesktopAppGeneralKey,
       {{"ExeFileName", "C:\\Prog\\" + std::string(252, 'x')}, {"StartUpDir", "C:\\Start"}},
       "C:\\Start\\ty.exe",
       "C:\\Start\\sync.log",
       ""},
      {"older key spelling",
       kDesktopAppGeneralKeyOld,
       {{"ExeFileName", "C:\\Prog\\ty.exe"}},
       "C:\\Prog\\ty.exe",
       "",
       ""},
      {"no key", "Software\\Elsewhere", {{"ExeFileName", "C:\\Prog\\ty.exe"}}, keep, keep, keep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Most cases share one key, so values of the last case would otherwise mix with the new ones.
    registry_.Clear();
    for (const auto& [name, value] : c.values) registry_.SetString(c.key, name, value);
    std::string program = keep, syncLog = keep, document = keep;
    ReadDesktopAppPaths(&program, &syncLog, &document);
    EXPECT_EQ(program, c.program);
    EXPECT_EQ(syncLog, c.syncLog);
    EXPECT_EQ(document, c.document);
    // Checked in each case, so a path through the search that leaves a registry key open is
    // noticed.
    EXPECT_EQ(registry_.OpenHandleCount(), 0u);
  }
}

// Installs the program so that starting it opens its window after `steps` waits.
sim::SimDesktopWindows::Launcher OpensWindow(std::shared_ptr<std::vector<CDesktopMessage>> received,
                                             std::intptr_t answer) {
  // Captures by value, as the launcher runs later, when the program is started; the shared pointer
  // keeps the list alive for the window's handler.
  return [received, answer](sim::SimDesktopWindows& desktop,
                            const sim::SimDesktopWindows::Launch& launch) {
    // The window belongs to the started process. That is how the channel tells its own instance
    // from another one that opens meanwhile.
    desktop.AddWindow({kTitle, "tyMainFrame", launch.processId,
                       [received, answer](std::uint32_t, const std::vector<std::uint8_t>& data) {
                         received->push_back(*CDesktopMessage::Decode(data.data(), data.size()));
                         return answer;
                       }});
  };
}

TEST_F(DesktopChannelTest, StartsTheProgramFromTheStartUpDirectory) {
  MakeFile("C:\\Start\\ty.exe");
  MakeFile("C:\\Docs\\plan.wd2");
  // Names a missing file, so the program has to come from StartUpDir.
  registry_.SetString(kDesktopAppGeneralKey, "ExeFileName", "C:\\Gone\\ty.exe");
  registry_.SetString(kDesktopAppGeneralKey, "InstallDir", "");
  registry_.SetString(kDesktopAppGeneralKey, "StartUpDir", "C:\\Start");
  registry_.SetString(kDesktopAppGeneralKey, "LastOpenedWd2FileName", "C:\\Docs\\plan.wd2");
  auto received = std::make_shared<std::vector<CDesktopMessage>>();
  // The window appears after the idle wait, the 6 s wait and two more waits.
  desktop_.InstallProgram("c:\\start\\TY.EXE", OpensWindow(received, 2), 4);

  EXPECT_EQ(SendVersion(conduit_), 2);
  ASSERT_EQ(desktop_.Starts().size(), 1u);
  EXPECT_EQ(desktop_.Starts()[0].program, "C:\\Start\\ty.exe");
  // The last document exists, yet it is not passed on: when the program is found through a folder,
  // no document is read.
  EXPECT_EQ(desktop_.Starts()[0].commandLine, "");
  EXPECT_EQ(desktop_.Starts()[0].workingDirectory, "C:\\Start\\");
  EXPECT_THAT(desktop_.Journal(), ::testing::Contains(::testing::EndsWith(" 120000")));
  EXPECT_EQ(desktop_.Sleeps(), (std::vector<std::uint32_t>{6000, 1000, 1000}));
  EXPECT_EQ(received->size(), 1u);
  EXPECT_EQ(desktop_.OpenProcessHandles(), 0u);
  EXPECT_TRUE(DesktopAppLaunchedByUs());
  EXPECT_THAT(log_.entries, IsEmpty());
  // Remembered from the start-up folder although no such file exists; the missing log adds no
  // entry.
  EXPECT_EQ(RememberedDesktopState().syncLogPath, "C:\\Start\\sync.log");

  // The run's end is announced to the instance we started.
  EXPECT_EQ(MSG_SYNC_END(conduit_), 2);
  ASSERT_EQ(received->size(), 2u);
  EXPECT_EQ(received->back().kind, kMsgSyncEnd);
  EXPECT_EQ(received->back().Text(), "");
  EXPECT_EQ(desktop_.Starts().size(), 1u);  // found running, not started again
}

TEST_F(DesktopChannelTest, StartsWithTheLastDocumentInItsFolder) {
  InstallDesktopApp();
  MakeFile("C:\\My Docs\\plan.wd2");
  registry_.SetString(kDesktopAppGeneralKey, "LastOpenedWd2FileName", "C:\\My Docs\\plan.wd2");
  auto received = std::make_shared<std::vector<CDesktopMessage>>();
  desktop_.InstallProgram("C:\\Tessary\\ty.exe", OpensWindow(received, 2));

  EXPECT_EQ(SendVersion(conduit_), 2);
  ASSERT_EQ(desktop_.Starts().size(), 1u);
  // The quotes keep a path with a space together as one argument. The document's folder, not the
  // program's, becomes the working directory.
  EXPECT_EQ(desktop_.Starts()[0].commandLine, " /O:\"C:\\My Docs\\plan.wd2\"");
  EXPECT_EQ(desktop_.Starts()[0].workingDirectory, "C:\\My Docs\\");
  // The window is there after the first long wait, so none of the one second waits follow.
  EXPECT_EQ(desktop_.Sleeps(), (std::vector<std::uint32_t>{6000}));
}

TEST_F(DesktopChannelTest, DocumentPathWithAQuoteIsNotPassedOn) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows file names cannot hold a quote: such a document never exists there";
#endif
  InstallDesktopApp();
  // Put between quotes, this path would read /O:"C:\Docs\a" /X "b.wd2", which is a shorter path
  // followed by a separate switch. The channel therefore drops the document altogether and starts
  // the program in its own folder.
  const std::string odd = "C:\\Docs\\a\" /X \"b.wd2";
  MakeFile(odd);
  registry_.SetString(kDesktopAppGeneralKey, "LastOpenedWd2FileName", odd);
  auto received = std::make_shared<std::vector<CDesktopMessage>>();
  desktop_.InstallProgram("C:\\Tessary\\ty.exe", OpensWindow(received, 2));
  EXPECT_EQ(SendVersion(conduit_), 2);
  ASSERT_EQ(desktop_.Starts().size(), 1u);
  EXPECT_EQ(desktop_.Starts()[0].commandLine, "");
  EXPECT_EQ(desktop_.Starts()[0].workingDirectory, "C:\\Tessary\\");
}

TEST_F(DesktopChannelTest, StartedProgramWithoutItsWindowIsReportedNotFound) {
  InstallDesktopApp();
  // Another instance's window turns up meanwhile: it is not the one we started.
  desktop_.InstallProgram("C:\\Tessary\\ty.exe", [this](sim::SimDesktopWindows&,
                                                        const sim::SimDesktopWindows::Launch&) {
    // Title and class match and the process is older, so only its process identifier keeps this
    // window from being taken for the started one.
    desktop_.AddWindow({kTitle, "tyMainFrame", desktop_.AddProcess(kNine), {}});
  });
  EXPECT_EQ(SendVersion(conduit_), 7);
  // The channel gives up after 6 + 4 x 1 = 10 seconds of waiting.
  EXPECT_EQ(desktop_.Sleeps(), (std::vector<std::uint32_t>{6000, 1000, 1000, 1000, 1000}));
  EXPECT_EQ(desktop_.OpenProcessHandles(), 0u);
  // Starting the process is not enough to count as launched: its window must have been found. That
  // is why the end of the run is not sent below.
  EXPECT_FALSE(DesktopAppLaunchedByUs());
  EXPECT_EQ(log_.entries, (std::vector<Entry>{{UnableToFindDesktopText(), 22}}));
  EXPECT_TRUE(desktop_.Deliveries().empty());
  EXPECT_EQ(MSG_SYNC_END(conduit_), 0);  // not ours: nothing sent
  EXPECT_TRUE(desktop_.Deliveries().empty());
}

TEST_F(DesktopChannelTest, NotFoundAndNotStartable) {
  // Written out in full and not built from the message constants, so that an accidental change of
  // the wording shows up; only the web address is taken from its constant.
  const std::string expected =
      "Unable to find Tessary for Windows.If it is not running, please launch it manually and "
      "perform HotSync again.If this doesn't help you may need to upgrade to a newer Tessary for "
      "Windows version.Please visit " +
      std::string(kMakerWebAddress) + " for information about the latest versions of our products.";
  EXPECT_EQ(UnableToFindDesktopText(), expected);

  struct Case {
    const char* name;
    bool installed;
    bool startFails;
  };
  // The last case has the program file and its registry values, but the simulator has no program
  // installed under that path, so the start fails by itself.
  for (const Case c : {Case{"not installed", false, false}, Case{"start refused", true, true},
                       Case{"program not startable", true, false}}) {
    SCOPED_TRACE(c.name);
    registry_.Clear();
    desktop_.Clear();
    log_.entries.clear();
    if (c.installed) InstallDesktopApp();
    if (c.startFails) {
      desktop_.InstallProgram("C:\\Tessary\\ty.exe", {});
      desktop_.Faults().FailNth("StartProcess", 1, 0);
    }
    EXPECT_EQ(SendVersion(conduit_), 7);
    EXPECT_EQ(log_.entries, (std::vector<Entry>{{expected, 22}}));
    // When nothing was started there is no window to wait for, so the failure is reported at once.
    EXPECT_TRUE(desktop_.Sleeps().empty());
  }
}

TEST_F(DesktopChannelTest, NotifierNeitherStartsNorReports) {
  InstallDesktopApp();
  auto received = std::make_shared<std::vector<CDesktopMessage>>();
  // The program could be started here, so the absence of a start comes from the caller's settings
  // and not from a failed attempt.
  desktop_.InstallProgram("C:\\Tessary\\ty.exe", OpensWindow(received, 2));
  EXPECT_EQ(MSG_USER_NOTIFY(3, notifier_), 7);
  EXPECT_TRUE(desktop_.Starts().empty());
  EXPECT_THAT(log_.entries, IsEmpty());
  EXPECT_EQ(registry_.Faults().Calls("RegOpenKey"), 0);  // the registry is not even read
}

TEST_F(DesktopChannelTest, RememberedWindowIsUsedWhenNoneMatches) {
  auto first = AddWindow({5});
  EXPECT_EQ(SendVersion(notifier_), 5);
  // The window loses its title: the remembered one still gets the messages.
  desktop_.FindWindow(first.window)->title = "Closing";
  // The window still exists and still belongs to the same process; that is enough for the
  // remembered one, even though its title no longer matches.
  EXPECT_EQ(SendVersion(notifier_), 5);
  EXPECT_EQ(first.received->size(), 2u);
  // So it does when the enumeration fails.
  desktop_.Faults().FailNth("EnumWindows", 1, 0);
  EXPECT_EQ(SendVersion(notifier_), 5);
  EXPECT_EQ(first.received->size(), 3u);
  // A matching window replaces the remembered one.
  auto second = AddWindow({2});
  // The first window has lost its title, so the second is the only match, and a match goes before
  // the remembered window.
  EXPECT_EQ(SendVersion(conduit_), 2);
  EXPECT_EQ(RememberedDesktopState().window, second.window);
}

// A remembered window whose program has ended is not sent to (five answers of
// 0, four seconds lost): the conduit starts the program again, the notifier
// finds nothing.
TEST_F(DesktopChannelTest, RememberedWindowOfAnEndedProgramIsForgotten) {
  struct Case {
    const char* name;
    std::function<void(sim::SimDesktopWindows&, Window)> end;
  };
  const Case cases[] = {
      {"window closed", [](sim::SimDesktopWindows& d, Window w) { d.RemoveWindow(w); }},
      {"handle given to another program's window",
       [](sim::SimDesktopWindows& d, Window w) {
         // The new title keeps the window from matching. The new process shows that a handle that
         // still exists is not enough: the remembered process has to own it.
         d.FindWindow(w)->title = "Notepad";
         d.FindWindow(w)->processId = d.AddProcess(kTen);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool conduit : {true, false}) {
      SCOPED_TRACE(conduit ? "conduit" : "notifier");
      ResetDesktopChannelState();
      desktop_.Clear();
      log_.entries.clear();
      InstallDesktopApp();
      auto started = std::make_shared<std::vector<CDesktopMessage>>();
      desktop_.InstallProgram("C:\\Tessary\\ty.exe", OpensWindow(started, 2));
      auto first = AddWindow({5});
      // This first send is what makes the channel remember the window, so the rest of the case is
      // pointless if it fails.
      ASSERT_EQ(SendVersion(conduit ? conduit_ : notifier_), 5);
      c.end(desktop_, first.window);
      // From here on the recorded starts and deliveries belong to the second send alone.
      desktop_.ClearJournal();

      if (conduit) {
        EXPECT_EQ(SendVersion(conduit_), 2);
        EXPECT_EQ(desktop_.Starts().size(), 1u);
        EXPECT_EQ(started->size(), 1u);
        EXPECT_TRUE(DesktopAppLaunchedByUs());
      } else {
        EXPECT_EQ(SendVersion(notifier_), 7);
        EXPECT_TRUE(desktop_.Starts().empty());
      }
      // The conduit makes one delivery, to the program it started; the notifier makes none.
      ASSERT_LE(desktop_.Deliveries().size(), 1u);  // nothing sent to the ended one
      for (const auto& delivery : desktop_.Deliveries()) EXPECT_NE(delivery.window, first.window);
      EXPECT_EQ(first.received->size(), 1u);
      EXPECT_THAT(log_.entries, IsEmpty());
    }
  }
}

// The end of a run is told to the instance the conduit started, while it
// runs; never to one the user started, and nothing is started to be told.
TEST_F(DesktopChannelTest, EndOfRunGoesOnlyToTheInstanceWeStarted) {
  InstallDesktopApp();
  auto ours = std::make_shared<std::vector<CDesktopMessage>>();
  desktop_.InstallProgram("C:\\Tessary\\ty.exe", OpensWindow(ours, 2));
  ASSERT_EQ(SendVersion(conduit_), 2);
  // Taken now, because later sends may remember a different window.
  const Window oursWindow = RememberedDesktopState().window;
  ASSERT_TRUE(DesktopAppLaunchedByUs());

  // The user starts a second instance: the end still goes to ours.
  auto user = AddWindow({2}, sim::SimDesktopWindows::kClockBase + 20 * kHour);
  EXPECT_EQ(MSG_SYNC_END(conduit_), 2);
  ASSERT_EQ(ours->size(), 2u);
  EXPECT_EQ(ours->back().kind, kMsgSyncEnd);

  // Ours quits; the user's instance takes the messages and is never told the end.
  desktop_.RemoveWindow(oursWindow);
  // With its window gone the launched instance is forgotten during this send, and the user's
  // window becomes the remembered one.
  EXPECT_EQ(SendVersion(conduit_), 2);
  EXPECT_EQ(RememberedDesktopState().window, user.window);
  EXPECT_FALSE(DesktopAppLaunchedByUs());
  EXPECT_EQ(MSG_SYNC_END(conduit_), 0);
  // Only the version message arrived, so the end of the run was not passed to the user's instance
  // in place of ours.
  ASSERT_EQ(user.received->size(), 1u);
  EXPECT_EQ(user.received->front().kind, kMsgVersion);

  // Ours ended during a run with no other instance: nothing is started to be told.
  ResetDesktopChannelState();
  desktop_.RemoveWindow(user.window);
  // The program is still installed in the simulator, so the channel can start it a second time.
  ASSERT_EQ(SendVersion(conduit_), 2);
  ASSERT_TRUE(DesktopAppLaunchedByUs());
  desktop_.RemoveWindow(RememberedDesktopState().window);
  desktop_.ClearJournal();
  // Unlike the other senders, this one does not report a missing window: the result is 0, not 7,
  // and the log stays empty.
  EXPECT_EQ(MSG_SYNC_END(conduit_), 0);
  EXPECT_TRUE(desktop_.Starts().empty());
  EXPECT_TRUE(desktop_.Deliveries().empty());
  EXPECT_THAT(log_.entries, IsEmpty());
}

TEST_F(DesktopChannelTest, SendersComposeTheirMessages) {
  auto window = AddWindow({2});
  // An empty path is refused before any delivery, so the window must have received nothing.
  EXPECT_EQ(MSG_SYNC_FILE("", conduit_), 4);
  EXPECT_TRUE(window.received->empty());
  EXPECT_EQ(MSG_SYNC_FILE("C:\\Users\\Ann\\Tessary\\Tessary.ppd", conduit_), 2);
  EXPECT_EQ(MSG_VERSION(conduit_), 2);
  EXPECT_EQ(MSG_FIND_SYNCBASE("Work #1", conduit_), 2);
  // The name comes last and is not escaped: a "#" in it stays as it is, as in "#1#1#-2#300#0#A#B".
  EXPECT_EQ(MSG_SYNCBASE_INFO(1, -2, 300, 0, "A#B", conduit_), 2);
  // The lowest byte goes first, so 0x01020304 is sent as 04 03 02 01. None of these bytes is zero,
  // so Text() shows all four.
  EXPECT_EQ(MSG_USER_NOTIFY(0x01020304, conduit_), 2);
  EXPECT_EQ(MSG_SYNC_END(conduit_), 0);  // we did not start it: not sent
  // Seven calls but five messages: the empty path and the end of the run are not sent.
  ASSERT_EQ(window.received->size(), 5u);
  std::vector<std::pair<std::int32_t, std::string>> got;
  for (const auto& m : *window.received) got.emplace_back(m.kind, m.Text());
  EXPECT_THAT(got,
              ElementsAre(std::pair(4, "C:\\Users\\Ann\\Tessary\\Tessary.ppd"),
                          std::pair(6, "#1#7#70031#70031"), std::pair(7, "Work #1"),
                          std::pair(8, "#1#1#-2#300#0#A#B"), std::pair(14, "\x04\x03\x02\x01")));
}

TEST_F(DesktopChannelTest, VersionMessageBytesOnTheWire) {
  AddWindow({2});
  ASSERT_EQ(MSG_VERSION(conduit_), 2);
  ASSERT_EQ(desktop_.Deliveries().size(), 1u);
  const auto& delivery = desktop_.Deliveries()[0];
  EXPECT_EQ(delivery.dataWord, 1u);
  // The 16 characters of text start at byte 0 and the kind, 6, stands at byte 260 with its lowest
  // byte first. Comparing all 276 bytes also proves that the unused ones are zero.
  std::vector<std::uint8_t> expected(276, 0);
  const std::string text = "#1#7#70031#70031";
  std::copy(text.begin(), text.end(), expected.begin());
  expected[260] = 6;
  EXPECT_EQ(delivery.data, expected);
}

}  // namespace
}  // namespace tes

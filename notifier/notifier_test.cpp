/*
 * Tests the notifier's two exports and CopyOutlineBackup against simulated user data, windows and
 * registry, with real files in a temporary folder. The fixture sets up one user with a fresh
 * backup and an older copy, and tests then look at which text the copy holds, how many messages
 * reached a window and whether anything was logged or started. The simulators are global, so they
 * are reset before and after each test, and loops restore whatever an earlier round changed. Two
 * tests replace the file service, one to record the copies asked for and one to throw.
 */
#include "notifier/notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Shared/desktop_channel.h"
#include "platform/services.h"
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_registry.h"
#include "standins/hslog/hotsync_log_recorder.h"
#include "standins/userdata/user_data_sim.h"

namespace tes {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, which matches neither of the texts used
// for the backup and the copy.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const fs::path& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next line runs.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A HotSync data folder with user 3's folder "JonesP": a fresh backup of the
// outline database and an older copy in the product's folder. Tessary for
// Windows is installed (a program the simulated system could start) but not
// running.
class NotifierTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The clock count in the name keeps folders of different tests and runs apart.
    root_ = fs::temp_directory_path() /
            ("tes_notifier_" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    user_ = root_ / "Palm" / "JonesP";
    fs::create_directories(user_ / "Backup");
    fs::create_directories(user_ / "Tessary");
    WriteText(user_ / "Backup" / "Tessary_Outline_DB.PDB", "fresh backup");
    WriteText(user_ / "Tessary" / "Tessary_Outline_DB.PDB", "older copy");

    UdSimReset();
    // The data folder must end in a backslash, because the user folder is appended to it directly
    // to form a path such as "...\Palm\JonesP".
    UdSimSetDataFolder((Win(root_ / "Palm") + "\\").c_str());
    UdSimSetUserFolder(3, "JonesP");

    sim::TheDesktopWindows().Clear();
    ResetDesktopChannelState();
    HsLogSimClear();
    sim::TheRegistry().Clear();
    // The program is registered and startable so that an empty Starts() shows that the notifier
    // chose not to start it, not that it could not.
    const fs::path program = root_ / "ty.exe";
    WriteText(program, "program");
    sim::TheRegistry().SetString(kDesktopAppGeneralKey, "ExeFileName", Win(program));
    sim::TheDesktopWindows().InstallProgram(
        Win(program), [](sim::SimDesktopWindows& desktop, const auto& launch) {
          desktop.AddWindow({"Tessary - Outline", "tyMainFrame", launch.processId, nullptr});
        });
  }

  void TearDown() override {
    UdSimReset();
    sim::TheDesktopWindows().Clear();
    sim::TheRegistry().Clear();
    ResetDesktopChannelState();
    // Passing an error code keeps a failed clean-up from throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static std::string Win(const fs::path& path) { return sim::SimFiles::WindowsPath(path.string()); }

  // Tessary for Windows running, answering every message with `answer`.
  void RunDesktop(std::intptr_t answer = 1) {
    const std::uint32_t process = sim::TheDesktopWindows().AddProcess(1);
    sim::TheDesktopWindows().AddWindow(
        {"Tessary - Outline", "tyMainFrame", process,
         [answer](std::uint32_t, const std::vector<std::uint8_t>&) { return answer; }});
  }

  std::string Copy() const { return ReadText(user_ / "Tessary" / "Tessary_Outline_DB.PDB"); }
  // Counts every delivery since the windows were last cleared, so tests with several events
  // compare running totals.
  std::size_t Sent() const { return sim::TheDesktopWindows().Deliveries().size(); }

  fs::path root_;
  fs::path user_;
};

TEST_F(NotifierTest, VersionIsZero) { EXPECT_EQ(GetNotifierVersion(), 0); }

TEST_F(NotifierTest, AnyEventRefreshesTheCopyButOnlyEventTwoTellsTheDesktop) {
  RunDesktop();
  for (std::int32_t event : {1, 0, 3, -1}) {
    // Puts the old text back each round; otherwise the first event's copy would satisfy the check
    // for the later ones.
    WriteText(user_ / "Tessary" / "Tessary_Outline_DB.PDB", "older copy");
    EXPECT_EQ(HS_Notify(event, 3), 1) << event;
    EXPECT_EQ(Copy(), "fresh backup") << event;
  }
  // Checked after all four events and before event 2, so the single delivery below can only come
  // from that event.
  EXPECT_EQ(Sent(), 0u);

  EXPECT_EQ(HS_Notify(2, 3), 1);
  ASSERT_EQ(Sent(), 1u);
  const auto& data = sim::TheDesktopWindows().Deliveries()[0].data;
  ASSERT_EQ(data.size(), 276u);
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 5),
            (std::vector<std::uint8_t>{3, 0, 0, 0, 0}));
  // Read with the lowest byte first, bytes 260 to 263 hold the number 14, so the check pins the
  // byte order as well as the value.
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 260, data.begin() + 264),
            (std::vector<std::uint8_t>{14, 0, 0, 0}));
}

TEST_F(NotifierTest, EventTwoWithoutTheDesktopRunningStartsAndLogsNothing) {
  EXPECT_EQ(HS_Notify(2, 3), 1);
  EXPECT_EQ(Copy(), "fresh backup");
  EXPECT_TRUE(sim::TheDesktopWindows().Starts().empty());
  EXPECT_EQ(Sent(), 0u);
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
}

TEST_F(NotifierTest, ACopyThatCannotBeMadeEndsSilentlyAndTheMessageIsStillSent) {
  struct Case {
    const char* what;
    std::function<void(NotifierTest&)> arrange;
  };
  // Each entry spoils one step of the copy: a query, the user, the source file or the target
  // folder.
  const Case cases[] = {
      {"data folder query fails",
       [](NotifierTest&) { sim::UserDataFaults().FailNth("UdGetDataFolder", 1, 0); }},
      {"unknown user", [](NotifierTest&) { UdSimSetUserFolder(3, nullptr); }},
      {"user folder query fails",
       [](NotifierTest&) { sim::UserDataFaults().FailNth("UdGetUserFolder", 1, -1); }},
      {"no backup",
       [](NotifierTest& t) { fs::remove(t.user_ / "Backup" / "Tessary_Outline_DB.PDB"); }},
      {"no product folder", [](NotifierTest& t) { fs::remove_all(t.user_ / "Tessary"); }},
  };
  RunDesktop();
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores what earlier entries removed, so that each case fails only for its own reason.
    UdSimSetUserFolder(3, "JonesP");
    fs::create_directories(user_ / "Tessary");
    WriteText(user_ / "Backup" / "Tessary_Outline_DB.PDB", "fresh backup");
    WriteText(user_ / "Tessary" / "Tessary_Outline_DB.PDB", "older copy");
    c.arrange(*this);
    // Taken after arranging, since the last case removes the folder itself.
    const bool hadFolder = fs::exists(user_ / "Tessary");
    EXPECT_FALSE(CopyOutlineBackup(3));
    // An injected fault is set for one call and the direct call above has used it, so it is armed
    // again for HS_Notify. Repeating the removals changes nothing.
    c.arrange(*this);
    EXPECT_EQ(HS_Notify(2, 3), 1);
    // The total grows by exactly one per case, whatever stopped the copy.
    EXPECT_EQ(Sent(), ++sent);
    if (hadFolder) {
      EXPECT_EQ(Copy(), "older copy");
    }
    // Fails only when the folder was missing before the calls and is there after them.
    EXPECT_FALSE(fs::exists(user_ / "Tessary") && !hadFolder);  // no folder is created
  }
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
}

// The files seam as simulated, noting every copy asked for.
class CopyRecordingFiles : public Files {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, OpenError* error) override {
    return sim::SimFiles::Default().Open(path, mode, error);
  }
  bool Exists(const std::string& path) override { return sim::SimFiles::Default().Exists(path); }
  bool Copy(const std::string& from, const std::string& to) override {
    // Noted before the copy is tried, so an attempt that fails is recorded as well.
    copies.emplace_back(from, to);
    return sim::SimFiles::Default().Copy(from, to);
  }
  bool Delete(const std::string& path) override { return sim::SimFiles::Default().Delete(path); }
  bool Rename(const std::string& from, const std::string& to) override {
    return sim::SimFiles::Default().Rename(from, to);
  }
  std::vector<std::pair<std::string, std::string>> copies;
};

// The user-folder query gets a buffer as large as the size the data-folder
// query left, however that query changed it. A folder is taken only when it
// ends within the room its query was given: one cut to fit ("Jones" of
// "JonesP", nothing at all) names another folder, and nothing is copied.
TEST_F(NotifierTest, TheCopyPathIsBuiltOnlyFromFoldersThatFit) {
  // What the simulator reports when the user-folder query was never made; it is unrelated to the
  // -1 used for sizeLeft.
  constexpr int kNotAsked = -1;
  struct Case {
    const char* what;
    std::int32_t sizeLeft;  // by the data-folder query; -1: as it was given
    bool cutToFit;
    int roomGiven;  // to the user-folder query
    bool copied;
    std::function<void(NotifierTest&)> arrange = nullptr;
  };
  // "JonesP" needs 7 bytes with its terminator, which sets the boundary: room for 7 succeeds, 6 is
  // refused, and 5 cut to fit yields "Jones" with no terminator inside the room. The rows with 260
  // show the size the data-folder query leaves when it does not change it.
  const Case cases[] = {
      {"size left as given", -1, false, 260, true},
      {"smaller, with room for the folder", 7, false, 7, true},
      {"smaller, the query refuses", 6, false, 6, false},
      {"smaller, the query cuts", 5, true, 5, false},  // "Jones"
      {"larger", 1000, false, 1000, true},
      {"the largest", 65535, false, 65535, true},
      {"zero, the query refuses", 0, false, 0, false},
      {"zero, the query claims success", 0, true, 0, false},
      {"data folder cut to fit", -1, true, kNotAsked, false,
       [](NotifierTest& t) {
         // The 300 added backslashes make the folder longer than the 260 bytes offered, so the cut
         // text has no end within them and the second query is not made.
         UdSimSetDataFolder((Win(t.root_ / "Palm") + std::string(300, '\\')).c_str());
       }},
      {"data folder query writes nothing", -1, false, kNotAsked, false,
       [](NotifierTest&) { sim::UserDataFaults().FailNth("UdGetDataFolder", 1, 1); }},
      {"empty user folder", -1, false, 260, false,
       [](NotifierTest&) { UdSimSetUserFolder(3, ""); }},
  };
  const std::string user = Win(user_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the size, the cutting and any fault of the previous case, as well as the room it
    // recorded.
    UdSimReset();
    UdSimSetDataFolder((Win(root_ / "Palm") + "\\").c_str());
    UdSimSetUserFolder(3, "JonesP");
    UdSimSetSizeAfterDataFolder(c.sizeLeft);
    UdSimSetCutToFit(c.cutToFit);
    if (c.arrange) c.arrange(*this);
    WriteText(user_ / "Tessary" / "Tessary_Outline_DB.PDB", "older copy");
    CopyRecordingFiles files;
    Services services;
    services.files = &files;
    // Declared after the recorder, so it goes out of scope first and the service pointer is not
    // left pointing at a destroyed object.
    ScopedServices scoped(services);

    EXPECT_EQ(CopyOutlineBackup(3), c.copied);

    EXPECT_EQ(UdSimUserFolderRoomGiven(), c.roomGiven);
    using Copies = std::vector<std::pair<std::string, std::string>>;
    const Copies expected = {
        {user + "\\Backup\\Tessary_Outline_DB.PDB", user + "\\Tessary\\Tessary_Outline_DB.PDB"}};
    // Compares the whole list: an accepted case makes exactly one copy with these two paths, and a
    // refused one must not even try.
    EXPECT_EQ(files.copies, c.copied ? expected : Copies{});
    EXPECT_EQ(Copy(), c.copied ? "fresh backup" : "older copy");
  }
}

// A remembered window that stops answering costs the five delivery attempts;
// the answer is not looked at and nothing is reported.
TEST_F(NotifierTest, AnUnansweredMessageIsNotReported) {
  // An answer of 0 counts as none and leads to repeated attempts, while the default of 1 settles
  // the matter after a single delivery.
  RunDesktop(0);
  EXPECT_EQ(HS_Notify(2, 3), 1);
  EXPECT_EQ(Sent(), 5u);
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
  EXPECT_TRUE(sim::TheDesktopWindows().Starts().empty());
}

// A file service that throws stands for anything unexpected below the export.
class ThrowingFiles : public Files {
 public:
  std::unique_ptr<File> Open(const std::string&, OpenMode, OpenError*) override {
    throw std::runtime_error("open");
  }
  bool Exists(const std::string&) override { throw std::runtime_error("exists"); }
  bool Copy(const std::string&, const std::string&) override { throw std::runtime_error("copy"); }
  bool Delete(const std::string&) override { throw std::runtime_error("delete"); }
  bool Rename(const std::string&, const std::string&) override {
    throw std::runtime_error("rename");
  }
};

TEST_F(NotifierTest, NothingEscapesTheExport) {
  // The window has to be there first, or the message would have no receiver and the count below
  // would prove nothing.
  RunDesktop();
  ThrowingFiles files;
  Services services;
  services.files = &files;
  ScopedServices scoped(services);
  // The copy throws inside this call, yet the result is the same 1 as after a successful event.
  EXPECT_EQ(HS_Notify(2, 3), 1);
  EXPECT_EQ(Sent(), 1u);  // the message goes out although the copy blew up
}

}  // namespace
}  // namespace tes

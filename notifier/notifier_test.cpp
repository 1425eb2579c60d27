/*
 * Drives HS_Notify and CopyOutlineBackup against real files in a temporary folder, with user data,
 * registry, desktop windows and the HotSync log simulated. The fixture lays out a backup and an
 * older copy with different texts, so reading the product's file back tells whether the copy took
 * place. What reached the desktop is judged from the simulator's recorded deliveries and starts.
 * The simulators are shared between tests, so each test depends on SetUp clearing them before it
 * arranges its own state.
 */
#include "notifier/notifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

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

// A file that is missing or cannot be opened reads as an empty string, so a comparison with the
// expected text fails instead of throwing.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call reads it. The parent folder must already exist; a failed open goes unreported.
void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A HotSync data folder with user 3's folder "JonesP": a fresh backup of the
// outline database and an older copy in the product's folder. Tessary for
// Windows is installed (a program the simulated system could start) but not
// running.
class NotifierTest : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tes_notifier_" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    user_ = root_ / "Palm" / "JonesP";
    fs::create_directories(user_ / "Backup");
    fs::create_directories(user_ / "Tessary");
    WriteText(user_ / "Backup" / "Tessary_Outline_DB.PDB", "fresh backup");
    WriteText(user_ / "Tessary" / "Tessary_Outline_DB.PDB", "older copy");

    UdSimReset();
    // The trailing backslash is needed because the user folder name is appended directly:
    // "...\Palm\" and "JonesP" give "...\Palm\JonesP", where without it the path would end in
    // "PalmJonesP".
    UdSimSetDataFolder((Win(root_ / "Palm") + "\\").c_str());
    UdSimSetUserFolder(3, "JonesP");

    sim::TheDesktopWindows().Clear();
    ResetDesktopChannelState();
    HsLogSimClear();
    sim::TheRegistry().Clear();
    const fs::path program = root_ / "ty.exe";
    WriteText(program, "program");
    sim::TheRegistry().SetString(kDesktopAppGeneralKey, "ExeFileName", Win(program));
    // A launch would add a matching window and be recorded, so an empty Starts() in a test means
    // no start was attempted, not that none was possible.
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
    std::error_code ignored;
    // The error_code overload does not throw, so a leftover folder cannot fail a test that passed.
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
  std::size_t Sent() const { return sim::TheDesktopWindows().Deliveries().size(); }

  fs::path root_;
  fs::path user_;
};

TEST_F(NotifierTest, VersionIsZero) { EXPECT_EQ(GetNotifierVersion(), 0); }

TEST_F(NotifierTest, AnyEventRefreshesTheCopyButOnlyEventTwoTellsTheDesktop) {
  RunDesktop();
  for (std::int32_t event : {1, 0, 3, -1}) {
    // Put back before every event, or the first refresh would satisfy the check for the later
    // ones.
    WriteText(user_ / "Tessary" / "Tessary_Outline_DB.PDB", "older copy");
    EXPECT_EQ(HS_Notify(event, 3), 1) << event;
    EXPECT_EQ(Copy(), "fresh backup") << event;
  }
  EXPECT_EQ(Sent(), 0u);

  EXPECT_EQ(HS_Notify(2, 3), 1);
  ASSERT_EQ(Sent(), 1u);
  const auto& data = sim::TheDesktopWindows().Deliveries()[0].data;
  // Fatal on mismatch, since the ranges below reach up to byte 264 and would run past a shorter
  // block.
  ASSERT_EQ(data.size(), 276u);
  // User 3 as four little-endian bytes, followed by a zero byte.
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 5),
            (std::vector<std::uint8_t>{3, 0, 0, 0, 0}));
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
    // Undoes what the previous case removed, so each case fails for its own reason alone.
    UdSimSetUserFolder(3, "JonesP");
    fs::create_directories(user_ / "Tessary");
    WriteText(user_ / "Backup" / "Tessary_Outline_DB.PDB", "fresh backup");
    WriteText(user_ / "Tessary" / "Tessary_Outline_DB.PDB", "older copy");
    c.arrange(*this);
    // False only for the "no product folder" case, which has no older copy to compare and must
    // instead find the folder still absent afterwards.
    const bool hadFolder = fs::exists(user_ / "Tessary");
    EXPECT_FALSE(CopyOutlineBackup(3));
    // Arranged again because an injected fault targets the first query, which the direct call
    // above has already made. Repeating the removals is harmless.
    c.arrange(*this);
    EXPECT_EQ(HS_Notify(2, 3), 1);
    // Deliveries add up over the loop, from 1 after the first case to 5 after the last; the direct
    // CopyOutlineBackup call contributes none.
    EXPECT_EQ(Sent(), ++sent);
    if (hadFolder) {
      EXPECT_EQ(Copy(), "older copy");
    }
    EXPECT_FALSE(fs::exists(user_ / "Tessary") && !hadFolder);  // no folder is created
  }
  EXPECT_TRUE(sim::HotSyncLogEntries().empty());
}

// A remembered window that stops answering costs the five delivery attempts;
// the answer is not looked at and nothing is reported.
TEST_F(NotifierTest, AnUnansweredMessageIsNotReported) {
  // An answer of 0 counts as no answer, so the message is repeated, whereas the default answer of
  // 1 ends after one delivery.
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
  RunDesktop();
  // Declared before the scope that installs it, so it is destroyed after that scope ends and the
  // installed pointer never dangles.
  ThrowingFiles files;
  Services services;
  services.files = &files;
  ScopedServices scoped(services);
  EXPECT_EQ(HS_Notify(2, 3), 1);
  EXPECT_EQ(Sent(), 1u);  // the message goes out although the copy blew up
}

}  // namespace
}  // namespace tes

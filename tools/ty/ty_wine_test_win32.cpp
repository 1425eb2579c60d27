// Runs the stand-in desktop program ty.exe for real and talks to it through
// the Win32 seams and the desktop channel, as the notifier would (no launch,
// no report), then as the conduit would (it starts ty.exe itself).
#include <gtest/gtest.h>
#include <shlwapi.h>  // SHDeleteKeyA: Windows XP has no RegDeleteTreeA
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Shared/desktop_channel.h"
#include "TY_Conduit/data_storage.h"
#include "platform/services.h"
#include "tests/support/wine_test_files_win32.h"

namespace tes {
namespace {

using tes::wine_test::ProgramDirectory;
using tes::wine_test::TempDirectory;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class RecordingReporter : public HotSyncReporter {
 public:
  void Add(const std::string& text, std::int32_t type) override {
    lines.push_back(std::to_string(type) + ":" + text);
  }
  std::vector<std::string> lines;
};

// Closes the windows of ty.exe instances this test started.
void CloseDesktopWindow(DesktopWindows::Window window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  PostMessageA(reinterpret_cast<HWND>(window), WM_CLOSE, 0, 0);
  if (process != nullptr) {
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
}

class TyProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDesktopChannelState();
    dir_ = TempDirectory("tes_ty_");
    SetEnvironmentVariableA("TES_TY_SCENARIO", (dir_ + "scenario.txt").c_str());
    SetEnvironmentVariableA("TES_TY_JOURNAL", (dir_ + "journal.txt").c_str());
    SetEnvironmentVariableA("TES_TY_SYNCLOG", (dir_ + "sync.log").c_str());
  }
  void TearDown() override {
    const DesktopWindows::Window window = RememberedDesktopState().window;
    if (window != 0) CloseDesktopWindow(window);
    ResetDesktopChannelState();
    for (const char* name : {"scenario.txt", "journal.txt", "sync.log", "Tessary.ppd"}) {
      DeleteFileA((dir_ + name).c_str());
    }
    RemoveDirectoryA(dir_.c_str());
  }

  std::string dir_;
};

TEST_F(TyProgram, AnswersMessagesDeliveredThroughTheWin32Seam) {
  std::ofstream(dir_ + "scenario.txt", std::ios::binary)
      << "answer\t7\t3\t-1\tPOPC\r\nadd\tWork\tFrom the desktop\tText\r\n";
  DesktopWindows& desktop = *CurrentServices().desktop;
  auto started = desktop.StartProcess(ProgramDirectory() + "ty.exe", "", dir_);
  ASSERT_TRUE(started.has_value());
  desktop.WaitForInputIdle(started->process, 10000);
  desktop.CloseProcess(started->process);

  // Delivered as the notifier delivers: nothing started, nothing reported.
  const DesktopCaller notifier{};
  std::int32_t version = 7;
  for (int i = 0; i < 50 && version == 7; ++i) {
    version = MSG_VERSION(notifier);
    if (version == 7) desktop.Sleep(100);
  }
  EXPECT_EQ(version, 2);
  EXPECT_EQ(MSG_FIND_SYNCBASE("Work", notifier), 10);
  EXPECT_EQ(MSG_FIND_SYNCBASE("POPC", notifier), 3);
  EXPECT_EQ(MSG_USER_NOTIFY(3, notifier), 1);

  // The exchange file comes back merged.
  CPPDataStorage storage;
  auto root = std::make_unique<CPPItem>();
  root->caption = "Work";
  storage.Add(std::move(root));
  StoreExchangeFile(storage, dir_ + "Tessary.ppd");
  EXPECT_EQ(MSG_SYNC_FILE(dir_ + "Tessary.ppd", notifier), 2);
  CPPDataStorage merged;
  LoadExchangeFile(merged, dir_ + "Tessary.ppd");
  ASSERT_EQ(merged.Count(), 2);
  EXPECT_EQ(merged.GetAt(1)->caption, "From the desktop");
  EXPECT_EQ(ReadAll(dir_ + "sync.log"),
            "Syncbase \"Work\" synchronized: 1 item added on the desktop\r\n");

  const std::string journal = ReadAll(dir_ + "journal.txt");
  EXPECT_NE(journal.find("kind=6 answer=2 first=925053219 words=0,0,0 text=#1#7#70031#70031\r\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("kind=14 answer=1 first=3 words=0,0,0 text=\\x03\r\n"), std::string::npos)
      << journal;

  // The window is the one the program opened, titled after no document.
  char title[64] = {};
  GetWindowTextA(reinterpret_cast<HWND>(RememberedDesktopState().window), title, sizeof title);
  EXPECT_STREQ(title, "Tessary \x96 Untitled");
}

// A scenario line it cannot use is skipped and named in the sync log of the
// first message (so the HotSync log shows it); the other lines apply.
TEST_F(TyProgram, NamesScenarioLinesItCannotUseInItsSyncLog) {
  std::ofstream(dir_ + "scenario.txt", std::ios::binary)
      << "answer 7 4\r\nanswer\t7\t3\t-1\tPOPC\r\n";
  DesktopWindows& desktop = *CurrentServices().desktop;
  auto started = desktop.StartProcess(ProgramDirectory() + "ty.exe", "", dir_);
  ASSERT_TRUE(started.has_value());
  desktop.WaitForInputIdle(started->process, 10000);
  desktop.CloseProcess(started->process);

  const DesktopCaller notifier{};
  std::int32_t version = 7;
  for (int i = 0; i < 50 && version == 7; ++i) {
    version = MSG_VERSION(notifier);
    if (version == 7) desktop.Sleep(100);
  }
  EXPECT_EQ(version, 2);
  const std::string log = ReadAll(dir_ + "sync.log");
  EXPECT_EQ(log.find(dir_ + "scenario.txt:1: not a scenario line: \"answer 7 4\" has spaces where "
                            "answer<TAB>kind<TAB>answer"),
            0u)
      << log;
  EXPECT_NE(log.find("fields are separated by TAB characters\r\n"), std::string::npos) << log;
  EXPECT_EQ(MSG_FIND_SYNCBASE("POPC", notifier), 3);
  EXPECT_EQ(ReadAll(dir_ + "sync.log"), "");  // named once only
}

// The conduit's way: the registry names the program and the last document,
// the channel starts ty.exe itself and copies its sync log.
TEST_F(TyProgram, ConduitStartsItFromTheRegistry) {
  HKEY existing = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lark Field", 0, KEY_READ, &existing) ==
      ERROR_SUCCESS) {
    RegCloseKey(existing);
    GTEST_SKIP() << "this prefix has its own Tessary for Windows settings; left alone";
  }
  // Whatever happens below, the settings and the document go again.
  struct Cleanup {
    std::string document;
    ~Cleanup() {
      SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lark Field");  // with its subkeys
      DeleteFileA(document.c_str());
    }
  } cleanup{dir_ + "Plan.wd2"};
  const std::string document = cleanup.document;
  std::ofstream(document) << "x";
  std::ofstream(dir_ + "scenario.txt", std::ios::binary)
      << "answer\t7\t3\t1\tWork\nlogline\t7\tDesktop says hello\n";
  SetEnvironmentVariableA("TES_TY_SYNCLOG", nullptr);  // ty.exe reads the registry too
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopAppGeneralKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  auto setString = [key](const char* name, const std::string& value) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  };
  setString("ExeFileName", ProgramDirectory() + "ty.exe");
  setString("SyncLogFileName", dir_ + "sync.log");
  setString("LastOpenedWd2FileName", document);
  RegCloseKey(key);

  RecordingReporter reporter;
  const DesktopCaller conduit{true, &reporter};
  EXPECT_EQ(MSG_VERSION(conduit), 2);
  EXPECT_TRUE(DesktopAppLaunchedByUs());
  EXPECT_EQ(MSG_FIND_SYNCBASE("Work", conduit), 7);  // answered 3 with a sync log line
  EXPECT_EQ(reporter.lines, std::vector<std::string>{"22:Desktop says hello"});
  EXPECT_EQ(MSG_SYNC_END(conduit), 1);

  char title[64] = {};
  GetWindowTextA(reinterpret_cast<HWND>(RememberedDesktopState().window), title, sizeof title);
  EXPECT_STREQ(title, "Tessary \x96 Plan.wd2");

  // ty.exe ends, as when the user quits it: its window is forgotten, the next
  // message starts the program again and the end of the run goes to the new one.
  DesktopWindows& desktop = *CurrentServices().desktop;
  const DesktopWindows::Window first = RememberedDesktopState().window;
  const std::uint32_t firstProcess = desktop.WindowProcessId(first);
  CloseDesktopWindow(first);
  EXPECT_FALSE(desktop.WindowExists(first));
  EXPECT_EQ(MSG_VERSION(conduit), 2);
  EXPECT_TRUE(DesktopAppLaunchedByUs());
  const DesktopWindows::Window second = RememberedDesktopState().window;
  ASSERT_TRUE(desktop.WindowExists(second));
  EXPECT_NE(desktop.WindowProcessId(second), firstProcess);
  EXPECT_EQ(MSG_SYNC_END(conduit), 1);
}

}  // namespace
}  // namespace tes

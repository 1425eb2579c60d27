// The real deliverable under Wine: tessync.dll loaded by the stand-in HotSync
// Manager (hotsync.exe) against the stand-in Palm DLLs, with the stand-in
// Tessary for Windows (ty.exe) started by the conduit itself; and the HotSync
// action dialog driven as a user would.
#include <gtest/gtest.h>
#include <shlwapi.h>  // SHDeleteKeyA: Windows XP has no RegDeleteTreeA
#include <windows.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TY_Conduit/hotsync_records.h"
#include "platform/palm/calling.h"
#include "standins/handheld/outline_builder.h"
#include "standins/handheld/pdb_file.h"
#include "tests/support/wine_test_files_win32.h"

namespace {

using tes::wine_test::HasDesktopSettings;
using tes::wine_test::ProgramDirectory;
using tes::wine_test::TempDirectory;

// Binary mode keeps each CR LF as written. A file that cannot be opened gives an empty string, so
// a missing output shows up later as expected text not found.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a program to its end with its output in a file; its exit code, or -1.
int RunProgram(const std::string& commandLine, const std::string& outputFile) {
  // A child receives only handles marked inheritable, even with the inherit flag of CreateProcessA
  // set; without TRUE here its output would not reach the file.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessA takes the command line as a non-const buffer, hence the copy.
  std::string line = commandLine;
  const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  // The child holds its own handle by now. Closing ours before looking at `started` releases it on
  // both paths.
  CloseHandle(output);
  if (!started) return -1;
  CloseHandle(process.hThread);
  DWORD code = static_cast<DWORD>(-1);
  // The child gets two minutes. After that it is ended and `code` keeps its initial -1: the 99 is
  // not read back, so a timeout and a failed start look the same to the caller.
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// Closes every window of the stand-in desktop program left running.
void CloseDesktopPrograms() {
  // FindWindowA yields one window at a time, so each round closes one and looks again. The bound
  // of ten keeps a window that ignores WM_CLOSE from holding the test forever.
  for (int i = 0; i < 10; ++i) {
    HWND window = FindWindowA("tyMainFrame", nullptr);
    if (!window) return;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // Opened before the close is posted: once the process has ended, its id may no longer open or
    // may belong to another process.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    PostMessageA(window, WM_CLOSE, 0, 0);
    if (process) {
      // PostMessageA returns at once, so this wait is what keeps the next round from finding the
      // same window while it is still closing.
      WaitForSingleObject(process, 10000);
      CloseHandle(process);
    }
  }
}

TEST(ConduitUnderWine, WholeHotSyncStartsTheDesktopAndBringsItsChangesBack) {
  // This must come before Cleanup exists, because its destructor deletes the whole "Software\\Lark
  // Field" key and would take a user's real settings with it.
  if (HasDesktopSettings()) {
    GTEST_SKIP() << "this prefix has its own Tessary for Windows settings; left alone";
  }
  const std::string dir = TempDirectory("tes_hotsync_");
  const std::string handheld = dir + "handheld\\";
  CreateDirectoryA(handheld.c_str(), nullptr);
  // A destructor does the tidying because a failed ASSERT returns from the middle of the test.
  // Desktop programs are closed first, so that they no longer hold files open, and files are
  // listed ahead of their folders, since RemoveDirectoryA removes only empty ones.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      CloseDesktopPrograms();
      SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lark Field");  // with its subkeys
      for (const char* name :
           {"handheld\\Tessary_Outline_DB.PDB", "handheld\\TY_Sync_DB.PDB", "handheld",
            "user\\Tessary.ppd", "user", "scenario.txt", "journal.txt", "sync.log", "output.txt"}) {
        const std::string path = dir + name;
        // One list serves files and folders: DeleteFileA fails on a folder, which then goes to
        // RemoveDirectoryA. A name that was never created fails both and is passed over.
        if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
      }
      RemoveDirectoryA(dir.c_str());
    }
  } cleanup{dir};

  // The run changes the outline, so it works on a copy and the example stays as it is.
  ASSERT_TRUE(CopyFileA(TES_EXAMPLES_DIR "\\handheld\\Tessary_Outline_DB.PDB",
                        (handheld + "Tessary_Outline_DB.PDB").c_str(), FALSE));
  // The temporary stream is closed at the end of the statement, so the file is complete before any
  // program starts. Its two tab-separated lines are the source of the "1 item added" and "1 item
  // changed" expected below.
  std::ofstream(dir + "scenario.txt", std::ios::binary)
      << "add\tWork\tCall the printer\tAsk for the proofs\r\n"
      << "setcaption\tGarden\tFix the fence\tFence fixed\r\n";
  // RunProgram passes no environment block of its own, so the child inherits these variables from
  // the test process.
  SetEnvironmentVariableA("TES_TY_SCENARIO", (dir + "scenario.txt").c_str());
  SetEnvironmentVariableA("TES_TY_JOURNAL", (dir + "journal.txt").c_str());
  // A null value removes the variable, so one set outside the test does not reach the child.
  SetEnvironmentVariableA("TES_TY_SYNCLOG", nullptr);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lark Field\\Tessary\\General", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating null, which REG_SZ data has to include.
  const auto setString = [key](const char* name, const std::string& value) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  };
  setString("ExeFileName", ProgramDirectory() + "ty.exe");
  setString("SyncLogFileName", dir + "sync.log");
  RegCloseKey(key);

  // Without trailing backslashes: one before a closing quote would escape it.
  const auto bare = [](const std::string& path) { return path.substr(0, path.size() - 1); };
  // `bare` drops the last character without looking at it, so both paths must end in a backslash.
  const int code = RunProgram("\"" + ProgramDirectory() + "hotsync.exe\" --handheld \"" +
                                  bare(handheld) + "\" --work \"" + bare(dir) + "\"",
                              dir + "output.txt");
  const std::string output = ReadAll(dir + "output.txt");
  EXPECT_EQ(code, 0) << output;
  for (const char* expected : {"Synchronizing Tessary for Palm with Tessary for Windows...",
                               "Syncbase \"Work\" synchronized: 1 item added on the desktop",
                               "Syncbase \"Garden\" synchronized: 1 item changed on the desktop",
                               "OK      Tessary", "OpenConduit returned 0"}) {
    // A plain substring search: neither the order of the lines nor any additional output matters.
    EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
  }

  // The handheld as saved: the desktop's changes are in the outline.
  std::map<std::string, tes::sim::SimDatabase, std::less<>> databases;
  std::string error;
  ASSERT_TRUE(tes::sim::LoadPdbDirectory(handheld, databases, error)) << error;
  ASSERT_TRUE(databases.count("Tessary Outline DB"));
  std::vector<tes::sim::SimItem> items;
  ASSERT_TRUE(tes::sim::DecodeOutline(databases.at("Tessary Outline DB"), items, error)) << error;
  std::vector<std::string> captions;
  for (const auto& item : items)
    captions.push_back(item.caption + "@" + std::to_string(item.level));
  // Each entry is caption@level in outline order, so position and depth are checked too. "Call the
  // printer@1" is the added item, last among the children of "Work"; "Fence fixed@2" is the
  // renamed one under "Garden".
  EXPECT_EQ(captions, (std::vector<std::string>{"Welcome@0", "Work@0", "Projects@1",
                                                "Quarterly report@2", "Team offsite@2", "Ideas@1",
                                                "Call the printer@1", "Personal@0", "Garden@1",
                                                "Plant tulips@2", "Fence fixed@2", "Someday@0"}));
  EXPECT_TRUE(databases.count("TY Sync DB"));

  // The conduit started the desktop program, so it told it the end.
  const std::string journal = ReadAll(dir + "journal.txt");
  // The space after the 9 keeps a kind such as 90 from matching.
  EXPECT_NE(journal.find("kind=9 "), std::string::npos) << journal;
}

// The dialog, driven from a second thread while ConfigureConduit waits in it.
class ActionDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryA((ProgramDirectory() + "tessync.dll").c_str());
    ASSERT_NE(library_, nullptr);
    // Nothing checks this type against the export. A change to the signature or calling convention
    // of ConfigureConduit must be repeated here, or the call still compiles and misbehaves at run
    // time.
    configure_ = reinterpret_cast<std::int32_t(TES_CDECL*)(void*)>(
        reinterpret_cast<void*>(GetProcAddress(library_, "ConfigureConduit")));
    ASSERT_NE(configure_, nullptr);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the library may be null
    // here.
    if (library_) FreeLibrary(library_);
  }

  // Filled by the driver thread before it acts on the dialog. `defaultChecked` starts as true
  // because the test expects false, so a value that was never read cannot pass.
  struct Seen {
    bool found = false;
    bool synchronizeChecked = false;
    bool doNothingChecked = false;
    bool defaultChecked = true;
    bool pictures = false;
    bool icon = false;
  };

  // Opens the dialog for the sync type, lets `act` work on it, returns what
  // ConfigureConduit returned and wrote.
  std::int32_t Run(std::int32_t syncType, const std::function<void(HWND)>& act, Seen* seen,
                   std::int32_t* kind, std::int32_t* writtenType) {
    std::vector<std::uint8_t> prefs(tes::kSyncPreferenceSize, 0);
    // No case expects a kind of 5, so a kind that ConfigureConduit leaves untouched shows up as a
    // failure.
    tes::WritePrefsInt(prefs.data(), tes::kPrefsKindOffset, 5);
    tes::WritePrefsInt(prefs.data(), tes::kPrefsSyncTypeOffset, syncType);
    // Captures by reference are valid because Run waits for the thread before its locals go away.
    const std::function<void()> drive = [&] {
      // The window exists before its initialisation has set the buttons and
      // pictures; it is shown only after that.
      HWND dialog = nullptr;
      // Up to 1000 tries 10 ms apart, about ten seconds; after that the thread gives up and
      // `found` stays false.
      for (int i = 0; i < 1000 && !dialog; ++i) {
        dialog = FindWindowA("#32770", "Change HotSync Action for Tessary");
        if (dialog && !IsWindowVisible(dialog)) dialog = nullptr;
        if (!dialog) Sleep(10);
      }
      if (!dialog) return;
      seen->found = true;
      seen->synchronizeChecked = IsDlgButtonChecked(dialog, 404) == BST_CHECKED;
      seen->doNothingChecked = IsDlgButtonChecked(dialog, 407) == BST_CHECKED;
      seen->defaultChecked = IsDlgButtonChecked(dialog, 411) == BST_CHECKED;
      seen->pictures = SendDlgItemMessageA(dialog, 1002, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0 &&
                       SendDlgItemMessageA(dialog, 1003, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
      seen->icon = SendMessageA(dialog, WM_GETICON, ICON_BIG, 0) != 0;
      // Comes last, since `act` closes the dialog and the controls could not be read afterwards.
      act(dialog);
    };
    // A Win32 thread: the win32 thread model of the build has no std::thread.
    HANDLE driver = CreateThread(nullptr, 0, &RunFunction,
                                 const_cast<std::function<void()>*>(&drive), 0, nullptr);
    // Returns before the dialog is opened: without the driver nobody would close it and the call
    // would never come back.
    if (!driver) {
      ADD_FAILURE() << "CreateThread failed: " << GetLastError();
      return -1;
    }
    const std::int32_t result = configure_(prefs.data());
    // Besides keeping the captured locals alive, this makes sure `seen` is completely written
    // before the caller reads it.
    WaitForSingleObject(driver, INFINITE);
    CloseHandle(driver);
    *kind = tes::ReadPrefsInt(prefs.data(), tes::kPrefsKindOffset);
    *writtenType = tes::ReadPrefsInt(prefs.data(), tes::kPrefsSyncTypeOffset);
    return result;
  }

  // CreateThread needs a plain WINAPI function, so the std::function travels as a void pointer.
  // The cast must name exactly the type whose address Run passes.
  static DWORD WINAPI RunFunction(void* function) {
    (*static_cast<const std::function<void()>*>(function))();
    return 0;
  }

  // SendMessageA returns only after the click has been handled, so successive clicks take effect
  // in order.
  static void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

  HMODULE library_ = nullptr;
  // Points into `library_`, so it is valid only until TearDown frees that.
  std::int32_t(TES_CDECL* configure_)(void*) = nullptr;
};

TEST_F(ActionDialog, ChoicesAreWrittenBack) {
  // The two `On` flags describe the buttons as the dialog opens, before `act`; the last three are
  // what is returned and written after it.
  struct Case {
    const char* name;
    std::int32_t syncType;
    std::function<void(HWND)> act;
    bool synchronizeOn, doNothingOn;
    std::int32_t result, kind, writtenType;
  };
  // The second row opens on type 0 with 404 checked, picks 407, ticks 411 and confirms: kind 1,
  // type 6. Rows confirmed without 411 give kind 2. Type 1 opens like type 0 and is written back
  // as 0, while type 3 checks neither button and survives OK unchanged.
  const std::vector<Case> cases = {
      {"ok as opened", 1, [](HWND d) { Click(d, IDOK); }, true, false, 0, 2, 0},
      {"do nothing as default", 0,
       [](HWND d) {
         Click(d, 407);
         Click(d, 411);
         Click(d, IDOK);
       },
       true, false, 0, 1, 6},
      {"type 3 without a button", 3, [](HWND d) { Click(d, IDOK); }, false, false, 0, 2, 3},
      {"double click", 0,
       [](HWND d) { SendMessageA(GetDlgItem(d, 407), WM_LBUTTONDBLCLK, MK_LBUTTON, 0); }, true,
       false, 0, 2, 6},
      {"cancel", 6,
       [](HWND d) {
         // Changes the choice first, so that the unchanged type 6 shows that cancelling discards
         // it.
         Click(d, 404);
         Click(d, IDCANCEL);
       },
       false, true, -1, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    // No row expects -9, so values that Run never wrote fail the comparison.
    std::int32_t kind = -9, writtenType = -9;
    EXPECT_EQ(Run(c.syncType, c.act, &seen, &kind, &writtenType), c.result);
    // Stops here if the dialog was never seen, since the other fields would then hold only their
    // defaults.
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.synchronizeChecked, c.synchronizeOn);
    EXPECT_EQ(seen.doNothingChecked, c.doNothingOn);
    EXPECT_FALSE(seen.defaultChecked);
    EXPECT_TRUE(seen.pictures);
    EXPECT_TRUE(seen.icon);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(writtenType, c.writtenType);
  }
}

}  // namespace

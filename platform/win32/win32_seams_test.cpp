// The real Windows file, module, desktop window, clock and code page seams, run
// under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>

#include "Shared/logfile.h"
#include "platform/codepage.h"
#include "platform/file_versions.h"
#include "platform/sim/scratch_directory.h"
#include "platform/win32/win32_instances.h"
#include "platform/win32/win32_path_spelling.h"

namespace tes::win32 {
namespace {

const void* AddressInThisProgram() { return reinterpret_cast<const void*>(&AddressInThisProgram); }

class Win32FilesTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return scratch_.HostPath(name); }
  std::unique_ptr<File> Open(const std::string& name, OpenMode mode, OpenError* error) {
    return files_->Open(PathOf(name), mode, error);
  }
  Files* files_ = DefaultFiles();
  sim::ScratchDirectory scratch_;
};

TEST_F(Win32FilesTest, OpenModesAndSharing) {
  OpenError error = OpenError::kOther;
  EXPECT_FALSE(Open("missing", OpenMode::kReadWriteExclusive, &error));
  EXPECT_EQ(error, OpenError::kNotFound);
  EXPECT_FALSE(Open("no\\dir\\x", OpenMode::kCreateWrite, &error));
  EXPECT_EQ(error, OpenError::kNotFound);

  auto created = Open("log", OpenMode::kCreateExclusive, &error);
  ASSERT_TRUE(created);
  ASSERT_TRUE(created->Write("0123456789", 10));
  EXPECT_FALSE(Open("log", OpenMode::kRead, &error));
  EXPECT_EQ(error, OpenError::kSharingViolation);
  ASSERT_TRUE(created->Seek(4));
  ASSERT_TRUE(created->Truncate());
  EXPECT_EQ(created->Size(), 4u);
  created.reset();
  EXPECT_FALSE(Open("log", OpenMode::kCreateExclusive, &error));

  auto reader = Open("log", OpenMode::kRead, &error);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(Open("log", OpenMode::kRead, &error));  // readers share
  EXPECT_FALSE(Open("log", OpenMode::kReadWriteExclusive, &error));
  EXPECT_EQ(error, OpenError::kSharingViolation);
  EXPECT_FALSE(Open("log", OpenMode::kCreateWrite, &error));
  char buffer[8];
  std::size_t got = 0;
  ASSERT_TRUE(reader->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "0123");
  reader.reset();
  EXPECT_EQ(scratch_.Get("log"), "0123");
}

// A writer that lets others read (as the C runtime's text writers do) keeps
// plain readers out, which ask that nobody writes; a reader beside writers gets in.
TEST_F(Win32FilesTest, ReaderBesideWritersOpensALogItsWriterHolds) {
  const HANDLE writer = CreateFileA(PathOf("sync.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "line\r\n", 6, &written, nullptr));
  OpenError error = OpenError::kNone;
  EXPECT_FALSE(Open("sync.log", OpenMode::kRead, &error));
  EXPECT_EQ(error, OpenError::kSharingViolation);
  auto reader = Open("sync.log", OpenMode::kReadBesideWriters, &error);
  ASSERT_TRUE(reader);
  char buffer[16];
  std::size_t got = 0;
  ASSERT_TRUE(reader->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "line\r\n");
  reader.reset();
  CloseHandle(writer);
}

TEST_F(Win32FilesTest, ExistsCopyDeleteRename) {
  scratch_.Put("a", "new");
  scratch_.Put("b", "old");
  EXPECT_TRUE(files_->Exists(scratch_.Path()));  // a directory has attributes
  EXPECT_TRUE(files_->Exists(PathOf("a")));
  EXPECT_FALSE(files_->Exists(PathOf("z")));
  EXPECT_TRUE(files_->Copy(PathOf("a"), PathOf("b")));
  EXPECT_EQ(scratch_.Get("b"), "new");
  scratch_.Put("b", "old");
  EXPECT_TRUE(files_->Rename(PathOf("a"), PathOf("b")));
  EXPECT_FALSE(files_->Exists(PathOf("a")));
  EXPECT_EQ(scratch_.Get("b"), "new");
  EXPECT_TRUE(files_->Delete(PathOf("b")));
  EXPECT_FALSE(files_->Delete(PathOf("b")));
}

// The log file on disk is the same byte for byte as in the simulated build.
TEST_F(Win32FilesTest, LogTrimWritesTheSameBytes) {
  Services real;
  real.files = files_;
  ScopedServices scoped(real);
  scratch_.Put("TYCND.LOG",
               std::string(25600, 'a') + "\r" + "\n" + std::string(25597, 'b') + "\r\n");
  CLogFile log(scratch_.Path() + "\\", "TYCND.LOG", kMaxLogSize);
  log.Append("new\n");
  EXPECT_EQ(scratch_.Get("TYCND.LOG"),
            "\r\n" + std::string(25597, 'b') + "\r\n" + "\r\r\n\r\r\n--\r\r\n\r\r\n" + "new\r\n");
  auto holder = files_->Open(log.FullPath(), OpenMode::kReadWriteExclusive);
  ASSERT_TRUE(holder);
  log.Append("lost\n");
  holder.reset();
  EXPECT_EQ(scratch_.Get("TYCND.LOG").find("lost"), std::string::npos);
}

// The ANSI code page of the test prefix is 1252: U+00E9 is in it, U+017C
// is not. The file system (Wine's on its Unix drives, NTFS by default) keeps
// short names made of plain letters.
TEST(Win32PathSpellingTest, LongNameWhenTheCodePageSpellsItElseTheShortOne) {
  ASSERT_EQ(GetACP(), 1252u);
  sim::ScratchDirectory scratch;
  const std::wstring root = WidePath(scratch.Path());
  ASSERT_FALSE(root.empty());
  const struct {
    const wchar_t* folder;
    bool shortName;
    const char* shownFolder;
  } cases[] = {
      {L"Tessary Conduit", false, "Tessary Conduit"},
      {L"Caf\u00E9", false, "Caf\xE9"},
      {L"U\u017Cytkownik", true, "U?ytkownik"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shownFolder);
    const std::wstring folder = root + L"\\" + c.folder;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring file = folder + L"\\tessync.dll";
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);

    const PathSpelling spelling = SpellWidePath(file);
    EXPECT_EQ(spelling.shortName, c.shortName) << spelling.path;
    EXPECT_EQ(spelling.shown, scratch.Path() + "\\" + c.shownFolder + "\\tessync.dll");
    if (c.shortName) {
      for (char ch : spelling.path)
        EXPECT_LT(static_cast<unsigned char>(ch), 0x80u) << spelling.path;
    } else {
      EXPECT_EQ(spelling.path, spelling.shown);
    }
    EXPECT_TRUE(DefaultFiles()->Exists(spelling.path)) << spelling.path;
    // The same folder by both names, and given by its short name, the long
    // one is used where it can be spelled.
    const std::string folderPath = spelling.path.substr(0, spelling.path.size() - 12);
    std::string shortFolder(MAX_PATH, '\0');
    shortFolder.resize(GetShortPathNameA(folderPath.c_str(), shortFolder.data(), MAX_PATH));
    ASSERT_FALSE(shortFolder.empty());
    EXPECT_TRUE(DefaultFiles()->SameFolder(folderPath, shortFolder + "\\")) << shortFolder;
    EXPECT_FALSE(DefaultFiles()->SameFolder(folderPath, scratch.Path())) << shortFolder;
    EXPECT_EQ(SpellWidePath(WidePath(shortFolder)).path, folderPath);
  }
}

TEST(Win32ModulesTest, OwnPathAndLibraries) {
  Modules* modules = DefaultModules();
  const std::string program = modules->ModulePathOf(AddressInThisProgram(), 520);
  ASSERT_GT(program.size(), 4u);
  EXPECT_EQ(program.substr(program.size() - 4), ".exe");
  EXPECT_TRUE(DefaultFiles()->Exists(program));
  EXPECT_EQ(modules->ModulePathOf(AddressInThisProgram(), program.size()),
            "");  // no room for the zero
  EXPECT_EQ(modules->ModulePathOf(AddressInThisProgram(), program.size() + 1), program);

  const Modules::Library kernel = modules->LoadLibraryByPath("kernel32.dll");
  ASSERT_NE(kernel, 0u);
  EXPECT_NE(modules->Symbol(kernel, "GetTickCount"), nullptr);
  EXPECT_EQ(modules->Symbol(kernel, "NoSuchExport"), nullptr);
  modules->FreeLibrary(kernel);
  EXPECT_EQ(modules->LoadLibraryByPath(program + ".missing.dll"), 0u);
}

TEST_F(Win32FilesTest, TheUsersTemporaryFolder) {
  const std::string folder = files_->TemporaryFolder();
  ASSERT_GT(folder.size(), 3u);
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_TRUE(files_->Exists(folder.substr(0, folder.size() - 1)));
}

// The version resource, read as data: the conduit beside this program has
// the build's; this program and a missing file have none.
TEST(Win32FileVersionsTest, TheVersionResourceOfAFile) {
  const std::string program = DefaultModules()->ModulePathOf(AddressInThisProgram(), 520);
  const std::string folder = program.substr(0, program.rfind('\\') + 1);
  EXPECT_EQ(DefaultFileVersions().VersionOf(folder + "tessync.dll"),
            std::string(TES_PROJECT_VERSION) + ".0");
  EXPECT_EQ(DefaultFileVersions().VersionOf(program), std::nullopt);
  EXPECT_EQ(DefaultFileVersions().VersionOf(folder + "no such file.dll"), std::nullopt);
}

// A value that is not there is told apart from one that is, whether its
// key is missing or only the value (a refusal is neither).
TEST(Win32RegistryTest, ValuePresence) {
  Registry* registry = DefaultRegistry();
  const std::string path = "Software\\Tessary Seams Test " + std::to_string(GetCurrentProcessId());
  using P = Registry::Presence;
  EXPECT_EQ(registry->ValuePresence(path, "date Backup"), P::kMissing);
  {
    RegistryKey key(*registry);
    ASSERT_TRUE(key.Create(path));
    EXPECT_EQ(registry->ValuePresence(path, "date Backup"), P::kMissing);
    ASSERT_TRUE(registry->SetString(key.get(), "date Backup", "C:\\A\\date.bak"));
    EXPECT_EQ(registry->ValuePresence(path, "date Backup"), P::kPresent);
    EXPECT_EQ(registry->ValuePresence(path, "DATE BACKUP"), P::kPresent);
    ASSERT_TRUE(registry->DeleteValue(key.get(), "date Backup"));
    EXPECT_EQ(registry->ValuePresence(path, "date Backup"), P::kMissing);
  }
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
}

TEST(Win32RegistryTest, BinaryValuesKeepEveryByte) {
  Registry* registry = DefaultRegistry();
  const std::string path = "Software\\Tessary Seams Test B" + std::to_string(GetCurrentProcessId());
  const std::string bytes("\x00\xff\x01\x00", 4);
  {
    RegistryKey key(*registry);
    ASSERT_TRUE(key.Create(path));
    ASSERT_TRUE(registry->SetBinary(key.get(), "date Journal", bytes));
    EXPECT_EQ(registry->ReadBinary(key.get(), "date Journal", 4), bytes);
    EXPECT_FALSE(registry->ReadBinary(key.get(), "date Journal", 3).has_value());
    ASSERT_TRUE(registry->SetString(key.get(), "text", "abc"));
    EXPECT_FALSE(registry->ReadBinary(key.get(), "text", 100).has_value());
  }
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
}

// A remembered desktop window is checked before it is sent to: a destroyed
// window must be reported gone, and its process unknown.
TEST(Win32DesktopWindowsTest, DestroyedWindowIsReportedGone) {
  DesktopWindows* desktop = DefaultDesktopWindows();
  const HWND window = CreateWindowExA(0, "STATIC", "Tessary test window", WS_OVERLAPPED, 0, 0, 10,
                                      10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  const auto id = reinterpret_cast<DesktopWindows::Window>(window);
  EXPECT_TRUE(desktop->WindowExists(id));
  EXPECT_EQ(desktop->WindowProcessId(id), GetCurrentProcessId());
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(desktop->WindowExists(id));
  EXPECT_EQ(desktop->WindowProcessId(id), 0u);
  EXPECT_FALSE(desktop->WindowExists(0));
}

TEST(Win32ClockTest, DefaultLocaleDateAndTime) {
  auto shape = [](std::string text) {
    for (char& c : text) {
      if (std::isdigit(static_cast<unsigned char>(c))) c = '9';
    }
    return text;
  };
  EXPECT_EQ(shape(DefaultClock()->LocalDateText()), "99/99/99");
  EXPECT_EQ(shape(DefaultClock()->LocalTimeText()), "99:99:99");
}

TEST(Win32CodePageTest, AsciiIsNeverALeadByte) {
  for (int byte = 0; byte < 0x80; ++byte)
    EXPECT_FALSE(SystemIsLeadByte(static_cast<unsigned char>(byte)));
}

TEST(Win32CodePageTest, WideTextInTheSystemCodePage) {
  EXPECT_EQ(SystemTextFromWide(u"Tessary 1.0"), "Tessary 1.0");
  EXPECT_EQ(SystemTextFromWide(u""), "");
  if (GetACP() == 1252) {
    EXPECT_EQ(SystemTextFromWide(u"\u00E9\u20AC"), "\xE9\x80");
    EXPECT_EQ(SystemTextFromWide(u"\u4E2D"), "?");  // the code page has no such character
  }
}

}  // namespace
}  // namespace tes::win32

/*
 * Exercises the simulated file seam from the caller's side: path mapping, short folder names,
 * reading and writing, open failures, sharing between openers, whole-file operations and injected
 * faults. The fixture points drive C at a scratch directory, so a test can prepare and inspect a
 * host file by its plain name while the seam reaches the same file by a backslash path. The drive
 * map and the short names are process-wide and have to be undone, whereas the fault plan lives in
 * the fixture's own SimFiles and starts afresh with each test.
 */
#include "platform/sim/sim_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sim/scratch_directory.h"

namespace tes::sim {
namespace {

class SimFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { SimFiles::MapDrive('C', scratch_.Path()); }
  // The empty directory takes the drive out of the process-wide map; left in, later tests would
  // still resolve C onto this test's directory.
  void TearDown() override { SimFiles::MapDrive('C', ""); }
  void Put(const std::string& name, const std::string& bytes) const { scratch_.Put(name, bytes); }
  std::string Get(const std::string& name) const { return scratch_.Get(name); }
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, OpenError* error) {
    return files_.Open(path, mode, error);
  }

  SimFiles files_;
  ScratchDirectory scratch_;
};

TEST_F(SimFilesTest, PathsMapOntoTheHost) {
  const std::string root = scratch_.Path();
  const struct {
    std::string path;
    std::string host;
  } cases[] = {
    {"C:\\a\\b.txt", scratch_.HostPath("a/b.txt")},
    {"c:\\a", scratch_.HostPath("a")},  // drive letters in either case
    {"C:b.txt", scratch_.HostPath("b.txt")},
    {"C:", root},
#if defined(_WIN32)
    {"D:\\unmapped\\x", "D:\\unmapped\\x"},  // real Windows paths stay as they are
    {"rel\\y", "rel\\y"},
#else
    {"\\tmp\\x\\TYCND.LOG", "/tmp/x/TYCND.LOG"},
    {"rel\\y", "rel/y"},
    {"D:\\unmapped", ""},
    {"", ""},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SimFiles::HostPath(c.path), c.host);
  }
#if !defined(_WIN32)
  // Mapped by a small letter, looked up and removed by a capital one. The host directory is itself
  // just "/", so joining must not double the slash: "R:\etc\x" has to give "/etc/x".
  SimFiles::MapDrive('r', "/");
  EXPECT_EQ(SimFiles::HostPath("R:\\etc\\x"), "/etc/x");
  SimFiles::MapDrive('R', "");
  EXPECT_EQ(SimFiles::HostPath("R:\\etc"), "");
#endif
  // Only the separators change; no drive is put in front, even for a directory that some drive
  // maps to.
  EXPECT_EQ(SimFiles::WindowsPath("/opt/x/tessync.so"), "\\opt\\x\\tessync.so");
}

TEST_F(SimFilesTest, ShortNamesReachTheSameFilesAndFolders) {
  std::filesystem::create_directories(scratch_.HostPath("Tessary Conduit"));
  Put("Tessary Conduit/x.dll", "x");
  // One folder is given with a closing backslash and the other without, and the lookups below work
  // all the same.
  SimFiles::SetShortName("C:\\Tessary Conduit\\", "C:\\TESSAR~1");
  EXPECT_EQ(SimFiles::HostPath("C:\\tessar~1\\x.dll"), scratch_.HostPath("Tessary Conduit/x.dll"));
  EXPECT_TRUE(files_.Exists("C:\\TESSAR~1\\x.dll"));
  EXPECT_EQ(SimFiles::ShortFormOf("C:\\tessary conduit\\x.dll"), "C:\\TESSAR~1\\x.dll");
  // "Tessary Conduit2" begins with the long folder's text but is another folder, so a match has to
  // end at a separator.
  EXPECT_EQ(SimFiles::ShortFormOf("C:\\Tessary Conduit2\\x.dll"), "");
  // A closing backslash is ignored except at the root: "C:\" is the top folder, while a bare "C:"
  // is not taken as the same one. "TESSAR~12" guards the short form against matching by prefix.
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"C:\\Tessary Conduit", "C:\\TESSAR~1\\", true},
      {"c:\\tessar~1", "C:\\TESSARY CONDUIT\\", true},
      {"C:\\Tessary Conduit\\", "C:\\Tessary Conduit", true},
      {"C:\\Tessary Conduit\\Sub", "C:\\TESSAR~1\\sub", true},
      {"C:\\Tessary Conduit2", "C:\\TESSAR~1", false},
      {"C:\\TESSAR~12", "C:\\Tessary Conduit", false},
      {"C:\\Other", "C:\\Tessary Conduit", false},
      {"C:\\", "C:", false},
      {"C:\\", "c:\\", true},
  };
  // Each pair is asked in both orders, as the answer must not depend on which side carries the
  // short name.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(files_.SameFolder(c.a, c.b), c.same);
    EXPECT_EQ(files_.SameFolder(c.b, c.a), c.same);
  }
  // Without the short name only the text counts.
  SimFiles::ClearShortNames();
  EXPECT_FALSE(files_.SameFolder("C:\\Tessary Conduit", "C:\\TESSAR~1"));
  // The host directory exists only under its long name, so without the table entry the short path
  // leads nowhere.
  EXPECT_FALSE(files_.Exists("C:\\TESSAR~1\\x.dll"));
}

TEST_F(SimFilesTest, ReadWriteSeekSizeTruncate) {
  // Starts as a failure value, so the kNone expected below proves that a successful open writes
  // the result too.
  OpenError error = OpenError::kOther;
  auto file = Open("C:\\data.bin", OpenMode::kCreateWrite, &error);
  ASSERT_TRUE(file);
  EXPECT_EQ(error, OpenError::kNone);
  ASSERT_TRUE(file->Write("0123456789", 10));
  // Closes the file first; a creating writer holds it alone, so the exclusive open that follows
  // would otherwise be refused.
  file.reset();

  file = Open("C:\\data.bin", OpenMode::kReadWriteExclusive, &error);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 10u);
  char buffer[16] = {};
  std::size_t got = 0;
  ASSERT_TRUE(file->Seek(6));
  // Sixteen bytes are asked for at offset 6 of 10. The read succeeds with the four that are left,
  // so callers must go by the count.
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "6789");
  // At the end of the file a read still succeeds, with a count of zero; false is kept for real
  // failures.
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(file->Seek(3));
  ASSERT_TRUE(file->Write("x", 1));
  // The cut falls at the current position: seek to 3, write one byte, position 4, so "012x" stays
  // and "456789" goes.
  ASSERT_TRUE(file->Truncate());
  file.reset();
  EXPECT_EQ(Get("data.bin"), "012x");

  // Creating-with-truncation empties an existing file.
  ASSERT_TRUE(Open("C:\\data.bin", OpenMode::kCreateWrite, &error));
  EXPECT_EQ(Get("data.bin"), "");
}

TEST_F(SimFilesTest, OpenFailuresSayWhy) {
  Put("there", "x");
  std::filesystem::create_directory(scratch_.HostPath("folder"));
  const struct {
    const char* path;
    OpenMode mode;
    OpenError error;
  } cases[] = {
    {"C:\\missing", OpenMode::kRead, OpenError::kNotFound},
    {"C:\\missing", OpenMode::kReadWriteExclusive, OpenError::kNotFound},
    {"C:\\no\\such\\dir", OpenMode::kCreateWrite, OpenError::kNotFound},
#if !defined(_WIN32)
    {"Q:\\unmapped", OpenMode::kCreateExclusive, OpenError::kNotFound},
#endif
    {"C:\\there", OpenMode::kCreateExclusive, OpenError::kOther},
    {"C:\\folder", OpenMode::kRead, OpenError::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts as kNone, so a failing open that forgot to report its reason would show up.
    OpenError error = OpenError::kNone;
    EXPECT_FALSE(Open(c.path, c.mode, &error));
    EXPECT_EQ(error, c.error);
  }
  // The refused exclusive creation must not have emptied the file that was already there.
  EXPECT_EQ(Get("there"), "x");
}

TEST_F(SimFilesTest, ExclusiveOpenersShutEveryoneElseOut) {
  Put("log", "kept");
  const struct {
    OpenMode first;
    OpenMode second;
    bool shared;
  } cases[] = {
      {OpenMode::kRead, OpenMode::kRead, true},
      {OpenMode::kRead, OpenMode::kReadWriteExclusive, false},
      {OpenMode::kReadWriteExclusive, OpenMode::kRead, false},
      {OpenMode::kReadWriteExclusive, OpenMode::kReadWriteExclusive, false},
      {OpenMode::kReadWriteExclusive, OpenMode::kCreateWrite, false},
      {OpenMode::kCreateWrite, OpenMode::kRead, false},
  };
  for (const auto& c : cases) {
    // Both modes in one number, the first opener's multiplied by ten.
    SCOPED_TRACE(static_cast<int>(c.first) * 10 + static_cast<int>(c.second));
    OpenError error = OpenError::kNone;
    auto first = Open("C:\\log", c.first, &error);
    ASSERT_TRUE(first);
    // Opening in this mode has just emptied the file, so the bytes are put back for the check that
    // ends each round.
    if (c.first == OpenMode::kCreateWrite) {
      ASSERT_TRUE(first->Write("kept", 4));
    }
    auto second = Open("C:\\log", c.second, &error);
    EXPECT_EQ(second != nullptr, c.shared);
    EXPECT_EQ(error, c.shared ? OpenError::kNone : OpenError::kSharingViolation);
    second.reset();
    first.reset();
    EXPECT_EQ(Get("log"), "kept");  // a refused truncating open cut nothing
    // Works only if neither opener, the refused one included, left a lock behind. The returned
    // file is closed at the end of the statement, so the next round finds the log free.
    EXPECT_TRUE(Open("C:\\log", OpenMode::kReadWriteExclusive, &error));
  }
  // A file created exclusively is held from the start.
  OpenError error = OpenError::kNone;
  auto created = Open("C:\\new", OpenMode::kCreateExclusive, &error);
  ASSERT_TRUE(created);
  EXPECT_FALSE(Open("C:\\new", OpenMode::kRead, &error));
  EXPECT_EQ(error, OpenError::kSharingViolation);
}

#if !defined(_WIN32)
// A log its writer keeps open can still be read (the C runtime's share modes
// of the Windows build deny this against an exclusive holder, as Windows does).
TEST_F(SimFilesTest, ReaderBesideWritersIgnoresTheWritersLock) {
  Put("sync.log", "line\r\n");
  OpenError error = OpenError::kNone;
  auto writer = Open("C:\\sync.log", OpenMode::kReadWriteExclusive, &error);
  ASSERT_TRUE(writer);
  // An ordinary reader is refused first, which shows that the writer's lock is really in force
  // when the next open gets past it.
  EXPECT_FALSE(Open("C:\\sync.log", OpenMode::kRead, &error));
  auto reader = Open("C:\\sync.log", OpenMode::kReadBesideWriters, &error);
  ASSERT_TRUE(reader);
  EXPECT_EQ(error, OpenError::kNone);
  char buffer[16];
  std::size_t got = 0;
  ASSERT_TRUE(reader->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "line\r\n");
  EXPECT_TRUE(Open("C:\\sync.log", OpenMode::kReadBesideWriters, &error));  // and beside each other
}
#endif

TEST_F(SimFilesTest, CopyDeleteRenameExists) {
  Put("a", "new");
  Put("b", "old");
  EXPECT_TRUE(files_.Exists("C:\\a"));
  EXPECT_TRUE(files_.Exists("C:\\"));  // a directory has attributes too
  EXPECT_FALSE(files_.Exists("C:\\zz"));

  EXPECT_TRUE(files_.Copy("C:\\a", "C:\\b"));  // replaces
  EXPECT_EQ(Get("b"), "new");
  EXPECT_FALSE(files_.Copy("C:\\zz", "C:\\b"));
  EXPECT_FALSE(files_.Copy("C:\\a", "C:\\no\\b"));  // no folder is created
  // Copying a file onto itself is refused, and the check below makes sure its bytes were not cut
  // in the attempt.
  EXPECT_FALSE(files_.Copy("C:\\a", "C:\\a"));
  EXPECT_EQ(Get("a"), "new");

  // The copy above left "new" in b, so the old bytes go back; otherwise the check after the rename
  // would prove nothing.
  Put("b", "old");
  EXPECT_TRUE(files_.Rename("C:\\a", "C:\\b"));  // replaces
  EXPECT_FALSE(files_.Exists("C:\\a"));
  EXPECT_EQ(Get("b"), "new");

  OpenError error = OpenError::kNone;
  // Even a plain reader blocks deletion, so the file must be released before the second attempt.
  auto held = Open("C:\\b", OpenMode::kRead, &error);
  EXPECT_FALSE(files_.Delete("C:\\b"));  // an open file cannot be deleted
  held.reset();
  EXPECT_TRUE(files_.Delete("C:\\b"));
  EXPECT_FALSE(files_.Exists("C:\\b"));
  EXPECT_FALSE(files_.Delete("C:\\b"));
}

TEST_F(SimFilesTest, InjectedFaultsFailTheChosenCall) {
  Put("a", "abc");
  FaultPlan& faults = files_.Faults();
  OpenError error = OpenError::kNone;

  // For opens the last argument is the error to report. Only the second of the three opens fails,
  // yet the count reaches 3, as the failed call is counted too.
  faults.FailNth("FileOpen", 2, static_cast<std::int32_t>(OpenError::kSharingViolation));
  EXPECT_TRUE(Open("C:\\a", OpenMode::kRead, &error));
  EXPECT_FALSE(Open("C:\\a", OpenMode::kRead, &error));
  EXPECT_EQ(error, OpenError::kSharingViolation);
  EXPECT_TRUE(Open("C:\\a", OpenMode::kRead, &error));
  EXPECT_EQ(faults.Calls("FileOpen"), 3);

  auto file = Open("C:\\a", OpenMode::kReadWriteExclusive, &error);
  ASSERT_TRUE(file);
  faults.FailNth("FileRead", 1, 0);
  // The extra true keeps the fault in force: the read fails once and then works, while both writes
  // fail.
  faults.FailNth("FileWrite", 1, 0, true);
  char buffer[4];
  // A value no read could give here, so the zero below shows that a failed read resets the count.
  std::size_t got = 99;
  EXPECT_FALSE(file->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(file->Read(buffer, sizeof buffer, &got));
  EXPECT_FALSE(file->Write("x", 1));
  EXPECT_FALSE(file->Write("x", 1));
  file.reset();
  EXPECT_EQ(Get("a"), "abc");

  const struct {
    const char* kind;
    bool (*call)(SimFiles&);
  } calls[] = {
      {"FileCopy", [](SimFiles& f) { return f.Copy("C:\\a", "C:\\b"); }},
      {"FileRename", [](SimFiles& f) { return f.Rename("C:\\a", "C:\\b"); }},
      {"FileDelete", [](SimFiles& f) { return f.Delete("C:\\a"); }},
      {"FileExists", [](SimFiles& f) { return f.Exists("C:\\a"); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.kind);
    faults.FailNth(c.kind, 1, 0);
    EXPECT_FALSE(c.call(files_));
    // An injected failure must also leave the disk alone: the source keeps its bytes and no target
    // appears.
    EXPECT_EQ(Get("a"), "abc");
    EXPECT_FALSE(scratch_.Has("b"));
  }
}

}  // namespace
}  // namespace tes::sim

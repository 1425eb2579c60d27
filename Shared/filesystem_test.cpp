/*
 * Checks how paths are split into directory and file name, and how FileExists answers. The
 * splitting tests are pure text work, but their result depends on the process-wide lead-byte test,
 * which DoubleByteCodePage replaces for the length of a scope. The FileExists tests work on a
 * scratch directory mapped as drive E, which also holds the log when a failed check is expected.
 */
#include "Shared/filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Shared/logfile.h"
#include "platform/sim/scratch_directory.h"
#include "platform/sim/sim_files.h"

namespace tes {
namespace {

// Lead bytes of a Japanese double-byte code page, whose trail bytes include
// the value of a backslash (0x5C).
bool JapaneseLeadByte(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Puts the former lead-byte test back on leaving the scope, also when an assertion ends the test
// early, so later tests do not inherit the Japanese one.
class DoubleByteCodePage {
 public:
  DoubleByteCodePage() : previous_(SetLeadBytePredicate(&JapaneseLeadByte)) {}
  ~DoubleByteCodePage() { SetLeadBytePredicate(previous_); }

 private:
  LeadBytePredicate previous_;
};

struct PathCase {
  std::string path;
  std::string directory;
  std::string fileName;
};

TEST(PathHelpersTest, DirectoryAndFileNameParts) {
  // The two parts need not add up to the path: a forward slash ends the directory for PathFileName
  // but not for PathDirectory. So "a/b.txt" has no directory, and "C:\a/b\c/d.e" loses its "c/"
  // from both.
  const PathCase cases[] = {
      {"C:\\a\\b.txt", "C:\\a\\", "b.txt"},
      {"C:b.txt", "C:", "b.txt"},
      {"b.txt", "", "b.txt"},
      {"a/b.txt", "", "b.txt"},
      {"C:\\a.d\\b", "C:\\a.d\\", "b"},
      {"C:\\a\\", "C:\\a\\", ""},
      {"C:\\a\\.cfg", "C:\\a\\", ".cfg"},
      {"", "", ""},
      {"C:", "C:", ""},
      {"\\\\server\\share\\x.y.z", "\\\\server\\share\\", "x.y.z"},
      {"a:b:c\\d", "a:b:c\\", "d"},
      {"C:\\a/b\\c/d.e", "C:\\a/b\\", "d.e"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathDirectory(c.path), c.directory);
    EXPECT_EQ(PathFileName(c.path), c.fileName);
  }
}

TEST(PathHelpersTest, TrailByteIsNeverASeparator) {
  const std::string dir = "C:\\dir\\";
  const std::string kanji = "\x95\x5C";  // a double-byte character ending in 0x5C
  {
    // The inner block ends this object's life before the single-byte checks below, which need the
    // former lead-byte test.
    DoubleByteCodePage codePage;
    const PathCase cases[] = {
        {dir + kanji + ".txt", dir, kanji + ".txt"},
        {dir + kanji, dir, kanji},
        {"\x95:x", "", "\x95:x"},       // the colon is a trail byte, not a drive
        {dir + "a\x95", dir, "a\x95"},  // a lead byte at the very end stands alone
        {"\x95\\\\x", "\x95\\\\", "x"},
    };
    for (const PathCase& c : cases) {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(PathDirectory(c.path), c.directory);
      EXPECT_EQ(PathFileName(c.path), c.fileName);
    }
  }
  // In a single-byte code page the same byte is a backslash.
  EXPECT_EQ(PathDirectory(dir + kanji + ".txt"), dir + "\x95\\");
  EXPECT_EQ(PathFileName(dir + kanji + ".txt"), ".txt");
}

TEST(PathHelpersTest, NameAndExtensionAreEachCutTo255Bytes) {
  EXPECT_EQ(PathFileName("C:\\" + std::string(300, 'n') + ".ext"), std::string(255, 'n') + ".ext");
  // The dot counts as part of the extension, so 254 letters remain of the 255 bytes.
  EXPECT_EQ(PathFileName("C:\\n." + std::string(300, 'e')), "n." + std::string(254, 'e'));
  // The double-byte character would take bytes 255 and 256 of the name, so it is dropped whole and
  // 254 remain.
  DoubleByteCodePage codePage;
  // The cut never leaves half of a double-byte character.
  EXPECT_EQ(PathFileName(std::string(254, 'n') + "\x95\x5C" + ".x"), std::string(254, 'n') + ".x");
}

class FileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::SimFiles::MapDrive('E', scratch_.Path()); }
  // Drops the log that a test may have set on drive E before the mapping changes. Setting none is
  // harmless for tests that never had one.
  void TearDown() override {
    SetCurrentLog(nullptr);
    sim::SimFiles::MapDrive('E', "");
  }
  sim::ScratchDirectory scratch_;
};

TEST_F(FileExistsTest, DirectoriesAndFilesExistMissingOnesDoNot) {
  std::filesystem::create_directory(scratch_.HostPath("sub"));
  scratch_.Put("sub/date.bak", "x");
  EXPECT_TRUE(FileExists("E:\\sub"));
  EXPECT_TRUE(FileExists(std::string("E:\\sub\\date.bak")));
  EXPECT_FALSE(FileExists("E:\\sub\\addr.bak"));
  EXPECT_FALSE(FileExists("E:\\missing\\date.bak"));
}

// The cast picks the pointer overload; a bare nullptr would also match std::string. The report is
// read back from the log to show that the check really failed, not only that the answer was false.
TEST_F(FileExistsTest, AbsentPathIsAFailedCheckAndDoesNotExist) {
  SetCurrentLog(std::make_shared<CLogFile>("E:\\", "TESINSTALL.LOG", kMaxLogSize));
  EXPECT_FALSE(FileExists(static_cast<const char*>(nullptr)));
  const std::string logged = scratch_.Get("TESINSTALL.LOG");
  // rfind with position 0 can match only at the very start, so this tests that the log begins with
  // the source file's name.
  EXPECT_EQ(logged.rfind("filesystem.cpp (", 0), 0u) << logged;
  EXPECT_NE(logged.find("): check failed\r\n"), std::string::npos) << logged;
}

}  // namespace
}  // namespace tes

/*
 * Checks the one-line reports of failed checks by reading them back from a real log file. Each
 * test goes from OwnAssert through ReportPrintf to the current log, which the fixture sets up in a
 * scratch directory, and compares the line with CR LF at its end.
 */
#include "Shared/ownassert.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Shared/logfile.h"
#include "platform/sim/scratch_directory.h"
#include "platform/sim/sim_files.h"

namespace tes {
namespace {

class OwnAssertTest : public ::testing::Test {
 protected:
  // The log's directory as the deliverables see it: the backslash form of
  // the host directory.
  void SetUp() override {
    // The backslash is added because FullPath puts nothing between directory and name.
    SetCurrentLog(std::make_shared<CLogFile>(sim::SimFiles::WindowsPath(scratch_.Path()) + "\\",
                                             "TESINSTALL.LOG", kMaxLogSize));
  }
  void TearDown() override { SetCurrentLog(nullptr); }
  // Reads the log and deletes it, so the next report starts a new file and each case sees only its
  // own line.
  std::string TakeLog() const {
    const std::string bytes = scratch_.Get("TESINSTALL.LOG");
    std::filesystem::remove(scratch_.HostPath("TESINSTALL.LOG"));
    return bytes;
  }
  sim::ScratchDirectory scratch_;
};

TEST_F(OwnAssertTest, LineNamesSourceFileWithoutDirectories) {
  struct Case {
    const char* message;
    const char* sourcePath;
    int line;
    const char* logged;
  };
  // The name starts after the last backslash, slash or colon: in "D:mixed/path\name.cpp" all three
  // occur and the backslash is last. An empty message is printed as it is; only a null one becomes
  // "check failed".
  const Case cases[] = {
      {nullptr, "C:\\build\\tessync\\TY_Conduit\\sync_monitor.cpp", 82,
       "sync_monitor.cpp (82): check failed\r\n"},
      {nullptr, "/work/main/Shared/logfile.cpp", 82, "logfile.cpp (82): check failed\r\n"},
      {"bad header", "D:mixed/path\\name.cpp", -1, "name.cpp (-1): bad header\r\n"},
      {"", "plain.cpp", 7, "plain.cpp (7): \r\n"},
      // A message is text, never a format.
      {"50% %s %n", "a.cpp", 1, "a.cpp (1): 50% %s %n\r\n"},
      {nullptr, nullptr, 3, "(unknown source) (3): check failed\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    OwnAssert(c.message, c.sourcePath, c.line);
    EXPECT_EQ(TakeLog(), c.logged);
  }
}

TEST_F(OwnAssertTest, ReportMacroNamesThisFileAndLine) {
  // The macro must stay on the line directly below this one, or the expected number is wrong.
  const int line = __LINE__ + 1;
  TES_REPORT_FAILED_CHECK();
  EXPECT_EQ(TakeLog(), "ownassert_test.cpp (" + std::to_string(line) + "): check failed\r\n");
}

TEST_F(OwnAssertTest, OverlongMessageIsReplacedByTheFormattersOwnReport) {
  // 600 characters exceed the limit of 511, so ReportPrintf reports its own failed check through
  // OwnAssert. That second report has no message and is short enough to format, which ends the
  // recursion.
  OwnAssert(std::string(600, 'm').c_str(), "x.cpp", 1);
  const std::string logged = TakeLog();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(logged.rfind("logfile.cpp (", 0), 0u) << logged;
  EXPECT_EQ(logged.find('m'), std::string::npos);
}

}  // namespace
}  // namespace tes

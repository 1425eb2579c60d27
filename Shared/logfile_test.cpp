/*
 * Pins down, byte for byte, what the log code leaves on disk: line-end translation, trimming of an
 * overlong file, formatting limits and the outcome of failed file operations. The fixture maps
 * drive L: to a scratch directory, so tests write through the log and read the result back through
 * that directory. Its log object is also the current log, so LogPrintf and ReportPrintf can be
 * checked against the same file. ModuleDirectory needs no fixture, as it is tested on path texts
 * alone.
 */
#include "Shared/logfile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "platform/services.h"
#include "platform/sim/scratch_directory.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_files.h"

namespace tes {
namespace {

// A separator of two CR LF pairs, two dashes and two CR LF pairs after each LF has gained another
// CR. It is 14 bytes long, which the sizes in the cases below count on: 25614 is 25600 kept bytes
// plus these 14.
constexpr const char* kSeparatorOnDisk = "\r\r\n\r\r\n--\r\r\n\r\r\n";

// The text with every run of digits shown as one 9 (line numbers are not
// ours to fix here).
std::string Shape(const std::string& text) {
  std::string shape;
  for (const char c : text) {
    // The cast matters because isdigit is undefined for negative values, which a plain char may
    // hold.
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      // Digits are never copied as they are, so a 9 at the end of shape marks a run already shown:
      // "(123)" becomes "(9)".
      shape += c;
    } else if (shape.empty() || shape.back() != '9') {
      shape += '9';
    }
  }
  return shape;
}

// A log "L:\TYCND.LOG" on a drive mapped to a fresh host directory, written
// through a private simulated file seam, and made the current log.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimFiles::MapDrive('L', scratch_.Path());
    log_ = std::make_shared<CLogFile>("L:\\", "TYCND.LOG", kMaxLogSize);
    SetCurrentLog(log_);
  }
  void TearDown() override {
    SetCurrentLog(nullptr);
    // The drive is mapped by a static call and not through files_, so it is reset here rather than
    // left to the destruction of the members.
    sim::SimFiles::MapDrive('L', "");
  }

  std::string HostLogPath() const { return scratch_.HostPath("TYCND.LOG"); }
  void WriteLogBytes(const std::string& bytes) const { scratch_.Put("TYCND.LOG", bytes); }
  std::string LogBytes() const { return scratch_.Get("TYCND.LOG"); }
  bool LogExists() const { return scratch_.Has("TYCND.LOG"); }

  sim::SimFiles files_;
  // Members are built in declaration order and destroyed in reverse, so files_ must stay declared
  // above this one, which keeps its address.
  ScopedServices services_{[this] {
    Services s;
    s.files = &files_;
    return s;
  }()};
  sim::ScratchDirectory scratch_;
  std::shared_ptr<CLogFile> log_;
};

TEST_F(LogFileTest, MissingFileIsCreatedAndLineFeedsBecomeCrLf) {
  log_->Append("one\ntwo\r\n");
  // The CR already in "two\r\n" does not stop the translation: its LF gains a second one.
  EXPECT_EQ(LogBytes(), "one\r\ntwo\r\r\n");
  log_->Append("three\n");
  EXPECT_EQ(LogBytes(), "one\r\ntwo\r\r\nthree\r\n");
}

TEST_F(LogFileTest, FullPathIsDirectoryFollowedByNameWithoutSeparator) {
  log_->SetDirectory("L:");
  log_->SetFileName("TESINSTALL.LOG");
  EXPECT_EQ(log_->FullPath(), "L:TESINSTALL.LOG");
  log_->Append("x");
  EXPECT_EQ(scratch_.Get("TESINSTALL.LOG"), "x");
}

// The trim keeps the last maxSize/2 bytes as the C runtime's text-mode read
// gives them back, written again through the text-mode translation.
TEST_F(LogFileTest, TrimKeepsNewerHalfOnlyWhenLongerThanMaximum) {
  // With the 25600 bytes that follow it in the cases, this makes 51201, one byte over the maximum
  // of 51200, so a trim drops exactly this part.
  const std::string oldHalf(25601, 'a');
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"exactly the maximum is left alone", std::string(51198, 'a') + "\r\n",
       std::string(51198, 'a') + "\r\n" + "new\r\n"},
      {"one byte more keeps the last 25600 bytes", oldHalf + std::string(25598, 'b') + "\r\n",
       std::string(25598, 'b') + "\r\n" + kSeparatorOnDisk + "new\r\n"},
      {"a CR LF split by the read start: its LF gains a CR",
       std::string(25600, 'a') + "\r" + "\n" + std::string(25597, 'b') + "\r\n",
       "\r\n" + std::string(25597, 'b') + "\r\n" + kSeparatorOnDisk + "new\r\n"},
      {"lone CRs and an earlier separator survive unchanged",
       oldHalf + "x\ry" + kSeparatorOnDisk + std::string(25600 - 18, 'c') + "\r",
       std::string("x\ry") + kSeparatorOnDisk + std::string(25600 - 18, 'c') + "\r" +
           kSeparatorOnDisk + "new\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLogBytes(c.before);
    log_->Append("new\n");
    EXPECT_EQ(LogBytes(), c.after);
  }
}

TEST_F(LogFileTest, SmallMaximumTrimsAtEveryLongerWrite) {
  log_->SetMaxSize(8);
  // Ten bytes exceed the maximum of 8, so the last 8 / 2 = 4 survive. With the separator and the
  // new text the file has 4 + 14 + 1 = 19 bytes, which is again over the maximum.
  WriteLogBytes("0123456789");
  log_->Append("z");
  EXPECT_EQ(LogBytes(), std::string("6789") + kSeparatorOnDisk + "z");
}

TEST_F(LogFileTest, FileHeldExclusivelyByAnotherOpenerLosesTheTextQuietly) {
  WriteLogBytes("kept\r\n");
  OpenError error = OpenError::kOther;
  // A separate object stands for the other program; it finds the same file because the drive
  // mapping is not tied to files_.
  sim::SimFiles otherOpener;
  auto holder = otherOpener.Open("L:\\TYCND.LOG", OpenMode::kReadWriteExclusive, &error);
  ASSERT_TRUE(holder);
  log_->Append("lost\n");
  ReportPrintf("lost too\n");
  // The last append can succeed only after this release.
  holder.reset();
  EXPECT_EQ(LogBytes(), "kept\r\n");
  log_->Append("after\n");
  EXPECT_EQ(LogBytes(), "kept\r\nafter\r\n");
}

TEST_F(LogFileTest, FailuresEndTheWriteWithoutReachingTheCaller) {
  struct Case {
    const char* kind;
    std::string after;
  };
  // One byte over the maximum, so that the append has to go through the trim, where the seek, read
  // and truncate happen.
  const std::string before = std::string(51201, 'a');
  const Case cases[] = {
      {"FileOpen", before},
      {"FileSize", before},
      {"FileSeek", before},
      {"FileRead", before},
      // The kept half is written over the start before the file is cut, so a
      // failing write leaves the old log rather than an emptied one.
      {"FileWrite", before},
      {"FileTruncate",
       std::string(25600, 'a') + kSeparatorOnDisk + std::string(51201 - 25614, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    WriteLogBytes(before);
    // In the FileTruncate case the first 25614 bytes are already overwritten when the cut fails.
    // The remaining 25587 old bytes stay behind them, the length is still 51201, and "new" is not
    // added.
    files_.Faults().FailNth(c.kind, 1, 0);
    log_->Append("new\n");
    EXPECT_EQ(LogBytes(), c.after);
    files_.Faults().Clear();
  }
}

TEST_F(LogFileTest, UnopenablePathLosesTheText) {
  log_->SetDirectory("L:\\no such folder\\");
  log_->Append("x");
  CLogFile empty("", "", kMaxLogSize);
  empty.Append("x");  // an empty path cannot be opened either
  EXPECT_FALSE(LogExists());
}

TEST_F(LogFileTest, FormattedTextUpTo511CharactersIsWrittenLongerIsReported) {
  using Formatter = void (*)(CLogFile & log, const std::string& text);
  const Formatter formatters[] = {
      [](CLogFile& log, const std::string& text) { LogPrintf(log, "%s", text.c_str()); },
      [](CLogFile&, const std::string& text) { ReportPrintf("%s", text.c_str()); },
  };
  for (const Formatter format : formatters) {
    // Appending adds to an existing file, so each length starts without one.
    std::filesystem::remove(HostLogPath());
    format(*log_, std::string(511, 'x'));
    EXPECT_EQ(LogBytes(), std::string(511, 'x'));
    std::filesystem::remove(HostLogPath());
    format(*log_, std::string(512, 'x'));
    // A text that is too long is not cut to fit: none of it may appear, only the failed-check
    // line.
    const std::string report = LogBytes();
    EXPECT_EQ(report.find('x'), std::string::npos);
    EXPECT_EQ(Shape(report), "logfile.cpp (9): check failed\r\n") << report;
  }
}

TEST_F(LogFileTest, OutsideTextIsNeverAFormat) {
  const std::string name = "100% %s %n done";
  // The name is passed as an argument, so its percent signs are copied as plain characters.
  LogPrintf(*log_, "name: %s, %d, %04X\n", name.c_str(), -7, 0xBEEFu);
  EXPECT_EQ(LogBytes(), "name: 100% %s %n done, -7, BEEF\r\n");
}

TEST_F(LogFileTest, ReportsWithoutCurrentLogAreDropped) {
  SetCurrentLog(nullptr);
  EXPECT_EQ(CurrentLog(), nullptr);
  ReportPrintf("dropped\n");
  EXPECT_FALSE(LogExists());
  SetCurrentLog(log_);
  ReportPrintf("%s\n", "kept");
  EXPECT_EQ(LogBytes(), "kept\r\n");
}

TEST_F(LogFileTest, StartAndFinishLinesCarryTheClockTexts) {
  sim::SimClock clock;
  clock.SetDateText("05/31/24");
  clock.SetTimeText("13:07:42");
  Services s;
  s.clock = &clock;
  // Only the clock is set in these services; the lines must still reach the fixture's log file.
  ScopedServices withClock(s);
  WriteStartLine(*log_, "TY Conduit");
  WriteFinishLine(*log_, "TY Conduit");
  EXPECT_EQ(LogBytes(),
            "\r\n TY Conduit started : 05/31/24 13:07:42 \r\n"
            "\r\n TY Conduit finished : 05/31/24 13:07:42 \r\n");
}

TEST(ModuleDirectoryTest, KeepsUpToLastBackslashElseColonElseNothing) {
  // The separator stays in the result, so a file name can follow it directly, as FullPath joins
  // them.
  EXPECT_EQ(ModuleDirectory("C:\\Palm\\tessync.dll"), "C:\\Palm\\");
  EXPECT_EQ(ModuleDirectory("C:tessync.dll"), "C:");
  EXPECT_EQ(ModuleDirectory("tessync.dll"), "");
  EXPECT_EQ(ModuleDirectory(""), "");
}

}  // namespace
}  // namespace tes

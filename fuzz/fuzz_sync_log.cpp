// Serves arbitrary bytes as Tessary for Windows' sync log while the channel
// delivers a message and copies the log into the HotSync log. The first byte
// is the size of the pieces the file hands out (so line ends fall across
// reads; 0 for 4,096), the next eight the desktop's answer as the window
// procedure returns it (any value, the high half included), the rest the log.
// Properties: an answer of 0 has the message delivered five times, any other
// once; one that is 0 in its low 32 bits (the window procedure's result on
// the system we serve) is no answer and the log is not read; otherwise every
// line reaches the reporter once, in order, exactly as it stands in the file
// (a line end of LF or CR LF removed, empty lines kept, nothing interpreted
// as a format), within bounds (200 lines, each cut after 1,000 characters,
// what was left out said), and the result is the answer's low 32 bits, or 7
// when lines were copied and that was not 2; the file is only read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Shared/desktop_channel.h"
#include "Shared/desktop_channel_messages.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_coding.h"
#include "platform/services.h"

namespace {

using tes::fuzz::Check;

constexpr char kProgram[] = "C:\\Tessary\\ty.exe";
constexpr char kSyncLog[] = "C:\\Tessary\\sync.log";
constexpr tes::DesktopWindows::Window kWindow = 0x100;
constexpr std::size_t kAnswerBytes = 8;

class LogFile : public tes::File {
 public:
  LogFile(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  bool Read(void* out, std::size_t size, std::size_t* got) override {
    *got = std::min({size, piece_, size_ - pos_});
    std::memcpy(out, data_ + pos_, *got);
    pos_ += *got;
    return true;
  }
  bool Write(const void*, std::size_t) override { tes::fuzz::Fail("sync log written"); }
  bool Seek(std::uint64_t offset) override {
    if (offset > size_) return false;
    pos_ = static_cast<std::size_t>(offset);
    return true;
  }
  std::optional<std::uint64_t> Size() override { return size_; }
  bool Truncate() override { tes::fuzz::Fail("sync log truncated"); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

class Files : public tes::Files {
 public:
  Files(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  std::unique_ptr<tes::File> Open(const std::string& path, tes::OpenMode mode,
                                  tes::OpenError* error) override {
    Check(path == kSyncLog, "opened a file other than the sync log");
    Check(mode == tes::OpenMode::kReadBesideWriters, "sync log not opened beside its writer");
    if (error) *error = tes::OpenError::kNone;
    return std::make_unique<LogFile>(data_, size_, piece_);
  }
  bool Exists(const std::string& path) override { return path == kProgram || path == kSyncLog; }
  bool Copy(const std::string&, const std::string&) override { tes::fuzz::Fail("copy"); }
  bool Delete(const std::string&) override { tes::fuzz::Fail("sync log deleted"); }
  bool Rename(const std::string&, const std::string&) override { tes::fuzz::Fail("rename"); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
};

class Registry : public tes::Registry {
 public:
  bool OpenKey(const std::string& path, Key* key) override {
    *key = 1;
    return path == tes::kDesktopAppGeneralKey;
  }
  bool CreateKey(const std::string&, Key*) override { return false; }
  void CloseKey(Key) override {}
  std::optional<std::string> ReadString(Key, const std::string& name, std::size_t) override {
    if (name == "ExeFileName") return kProgram;
    if (name == "SyncLogFileName") return kSyncLog;
    return std::nullopt;
  }
  std::optional<std::uint32_t> ReadDword(Key, const std::string&) override { return std::nullopt; }
  bool SetDword(Key, const std::string&, std::uint32_t) override { return false; }
  bool SetString(Key, const std::string&, const std::string&) override { return false; }
  std::optional<std::string> ReadBinary(Key, const std::string&, std::size_t) override {
    return std::nullopt;
  }
  bool SetBinary(Key, const std::string&, const std::string&) override { return false; }
  bool DeleteValue(Key, const std::string&) override { return false; }
  Presence ValuePresence(const std::string&, const std::string&) override {
    return Presence::kMissing;
  }
};

class Desktop : public tes::DesktopWindows {
 public:
  explicit Desktop(std::intptr_t answer) : answer_(answer) {}
  bool EnumerateTopLevel(std::vector<Window>* windows) override {
    windows->push_back(kWindow);
    return true;
  }
  std::optional<std::string> WindowTitle(Window, std::size_t maxChars) override {
    return std::string("Tessary").substr(0, maxChars - 1);
  }
  std::optional<std::string> WindowClass(Window, std::size_t maxChars) override {
    return std::string("tyMainFrame").substr(0, maxChars - 1);
  }
  bool WindowExists(Window window) override { return window == kWindow; }
  std::uint32_t WindowProcessId(Window) override { return 1; }
  std::optional<std::uint64_t> ProcessCreationTime(std::uint32_t) override { return 1; }
  std::intptr_t SendCopyData(Window window, std::uint32_t, const void*, std::uint32_t) override {
    Check(window == kWindow, "message sent to another window");
    ++deliveries;
    return answer_;
  }
  std::optional<Started> StartProcess(const std::string&, const std::string&,
                                      const std::string&) override {
    tes::fuzz::Fail("started the desktop application although it runs");
  }
  void WaitForInputIdle(Process, std::uint32_t) override {}
  void CloseProcess(Process) override {}
  void Sleep(std::uint32_t) override {}

  int deliveries = 0;

 private:
  std::intptr_t answer_;
};

class Reporter : public tes::HotSyncReporter {
 public:
  void Add(const std::string& text, std::int32_t type) override {
    Check(type == tes::kDesktopReportType, "sync log line of another type");
    lines.push_back(text);
  }
  std::vector<std::string> lines;
};

// The lines of the log as a reader of the file sees them.
std::vector<std::string> Lines(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') {
      line += static_cast<char>(data[i]);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The same as the HotSync log receives them: 200 lines at most, then one
// entry saying the rest was left out; each line cut after 1,000 characters.
std::vector<std::string> Copied(std::vector<std::string> lines) {
  constexpr std::size_t kLineLimit = 1000;
  constexpr std::size_t kLines = 200;
  for (std::string& line : lines) {
    if (line.size() > kLineLimit) {
      line = line.substr(0, kLineLimit) + tes::msg::kSyncLogLineCutPrefix +
             tes::msg::kSyncLogLineCutSuffix;
    }
  }
  if (lines.size() > kLines) {
    lines.resize(kLines);
    lines.emplace_back(tes::msg::kSyncLogLinesLeftOut);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + kAnswerBytes) return 0;
  const std::size_t piece = data[0] == 0 ? 4096 : data[0];
  // Every value the window procedure can return, on a 32- or 64-bit host.
  const auto answer = static_cast<std::intptr_t>(tes::LoadLE64(data + 1));
  const auto answer32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(answer));
  // An exact-size copy, so any read past the log is an ASan report.
  const std::size_t logSize = size - 1 - kAnswerBytes;
  const std::unique_ptr<std::uint8_t[]> log(new std::uint8_t[logSize == 0 ? 1 : logSize]);
  std::memcpy(log.get(), data + 1 + kAnswerBytes, logSize);

  Files files(log.get(), logSize, piece);
  Registry registry;
  Desktop desktop(answer);
  const tes::ScopedServices services(
      tes::Services{.registry = &registry, .desktop = &desktop, .files = &files});
  tes::ResetDesktopChannelState();
  Reporter reporter;
  const std::int32_t result = tes::MSG_FIND_SYNCBASE("Work", tes::DesktopCaller{true, &reporter});

  Check(desktop.deliveries == (answer == 0 ? 5 : 1), "delivered too often or too seldom");
  if (answer32 == 0) {
    Check(reporter.lines.empty(), "sync log copied without an answer");
    Check(result == 0, "no answer reported as an answer");
    return 0;
  }
  const std::vector<std::string> expected = Copied(Lines(log.get(), logSize));
  Check(reporter.lines == expected, "sync log lines not copied as they stand");
  const std::int32_t expectedResult = !expected.empty() && answer32 != 2 ? 7 : answer32;
  Check(result == expectedResult, "result does not follow the answer and the log");
  return 0;
}

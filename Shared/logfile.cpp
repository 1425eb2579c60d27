#include "Shared/logfile.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <utility>

#include "Shared/filesystem.h"
#include "Shared/ownassert.h"
#include "platform/services.h"

namespace tes {
namespace {

// Put between the kept newer half of a trimmed log and the new text.
constexpr std::string_view kTrimSeparator = "\r\n\r\n--\r\n\r\n";

// Text-mode writing: every LF becomes CR LF; a CR already in the text stays,
// so "\r\n" in a text lands as CR CR LF.
std::string ToDiskText(std::string_view text) {
  std::string disk;
  disk.reserve(text.size() + text.size() / 8 + 2);
  for (const char c : text) {
    if (c == '\n') disk += '\r';
    disk += c;
  }
  return disk;
}

// Text-mode reading: CR LF becomes LF. A CR not followed by LF (also one at
// the very end) and an LF whose CR lay before the read start stay as they are.
std::string FromDiskText(std::string_view disk) {
  std::string text;
  text.reserve(disk.size());
  for (std::size_t i = 0; i < disk.size(); ++i) {
    if (disk[i] == '\r' && i + 1 < disk.size() && disk[i + 1] == '\n') continue;
    text += disk[i];
  }
  return text;
}

bool WriteText(File& file, std::string_view text) {
  const std::string disk = ToDiskText(text);
  return file.Write(disk.data(), disk.size());
}

// Keeps the newer half of the file: the last maxSize/2 bytes read back through
// the text-mode translation, then the separator. They are written over the
// start of the file before it is cut, so a failing write cannot leave the log
// emptied.
bool TrimToNewerHalf(File& file, std::uint64_t length, std::uint32_t maxSize) {
  const std::uint64_t keep = maxSize / 2;
  if (!file.Seek(length - keep)) return false;
  std::string disk(static_cast<std::size_t>(keep), '\0');
  std::size_t got = 0;
  if (!file.Read(disk.data(), disk.size(), &got)) return false;
  disk.resize(got);
  std::string kept = FromDiskText(disk);
  kept += kTrimSeparator;
  return file.Seek(0) && WriteText(file, kept) && file.Truncate();
}

// Not destroyed with the other statics: reports may come late. Released only
// by ReleaseCurrentLog. A plain pointer, so it is null before anything runs.
// No lock: the deliverables run on the one thread that calls them, and the
// crash report filter must never wait.
std::shared_ptr<CLogFile>* currentLog = nullptr;

// Formats into at most kMaxFormattedChars characters; false when the result
// would be longer (or the format is unusable).
bool FormatLimited(std::string* out, const char* format, std::va_list args) {
  if (format == nullptr) return false;
  char buffer[kMaxFormattedChars + 1];
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (length < 0 || static_cast<std::size_t>(length) > kMaxFormattedChars) return false;
  out->assign(buffer, static_cast<std::size_t>(length));
  return true;
}

std::string ClockText(std::string (Clock::*read)()) {
  Clock* clock = CurrentServices().clock;
  return clock != nullptr ? (clock->*read)() : std::string();
}

void WriteRunLine(CLogFile& log, const char* program, const char* event) {
  try {
    const std::string date = ClockText(&Clock::LocalDateText);
    const std::string time = ClockText(&Clock::LocalTimeText);
    LogPrintf(log, "\n %s %s : %s %s \n", program != nullptr ? program : "", event, date.c_str(),
              time.c_str());
  } catch (...) {
    // The log never fails its caller.
  }
}

}  // namespace

CLogFile::CLogFile(std::string directory, std::string fileName, std::uint32_t maxSize)
    : directory_(std::move(directory)), fileName_(std::move(fileName)), maxSize_(maxSize) {}

void CLogFile::Append(const std::string& text) {
  try {
    Files* files = CurrentServices().files;
    if (files == nullptr) return;
    const std::string path = FullPath();
    OpenError error = OpenError::kNone;
    std::unique_ptr<File> file = files->Open(path, OpenMode::kReadWriteExclusive, &error);
    if (!file && error == OpenError::kNotFound) {
      file = files->Open(path, OpenMode::kCreateExclusive, &error);
    }
    if (!file) return;
    const std::optional<std::uint64_t> length = file->Size();
    if (!length) return;
    if (*length > maxSize_) {
      if (!TrimToNewerHalf(*file, *length, maxSize_)) return;
    } else if (!file->Seek(*length)) {
      return;
    }
    WriteText(*file, text);
  } catch (...) {
    // A text that cannot be written is lost; the caller is never told.
  }
}

std::shared_ptr<CLogFile> CurrentLog() { return currentLog ? *currentLog : nullptr; }

void SetCurrentLog(std::shared_ptr<CLogFile> log) {
  if (!currentLog) currentLog = new std::shared_ptr<CLogFile>;
  *currentLog = std::move(log);
}

void ReleaseCurrentLog() {
  delete currentLog;
  currentLog = nullptr;
}

void LogPrintf(CLogFile& log, const char* format, ...) {
  std::string text;
  std::va_list args;
  va_start(args, format);
  bool formatted = false;
  try {
    formatted = FormatLimited(&text, format, args);
  } catch (...) {
  }
  va_end(args);
  if (!formatted) {
    TES_REPORT_FAILED_CHECK();
    return;
  }
  log.Append(text);
}

void ReportPrintf(const char* format, ...) {
  std::shared_ptr<CLogFile> log;
  std::string text;
  bool formatted = false;
  std::va_list args;
  va_start(args, format);
  try {
    log = CurrentLog();
    formatted = log && FormatLimited(&text, format, args);
  } catch (...) {
  }
  va_end(args);
  if (!log) return;  // no log yet: the report is dropped
  if (!formatted) {
    TES_REPORT_FAILED_CHECK();
    return;
  }
  log->Append(text);
}

std::string ModuleDirectory(const std::string& modulePath) { return PathDirectory(modulePath); }

void WriteStartLine(CLogFile& log, const char* program) { WriteRunLine(log, program, "started"); }
void WriteFinishLine(CLogFile& log, const char* program) { WriteRunLine(log, program, "finished"); }

}  // namespace tes

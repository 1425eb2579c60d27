// The deliverable's own log file ("TYCND.LOG", "TESINSTALL.LOG", "TESREMOVE.LOG"):
// a text file beside the program file, opened for each write with sharing
// denied, trimmed to its newer half when it grows past its maximum size.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#if defined(__clang__)
// clang knows no gnu_printf; it checks printf formats as the C library has them.
#define TES_PRINTF_FORMAT(fmt_index, first_arg) \
  __attribute__((format(printf, fmt_index, first_arg)))
#elif defined(__GNUC__)
#define TES_PRINTF_FORMAT(fmt_index, first_arg) \
  __attribute__((format(gnu_printf, fmt_index, first_arg)))
#else
#define TES_PRINTF_FORMAT(fmt_index, first_arg)
#endif

namespace tes {

constexpr std::uint32_t kMaxLogSize = 51200;
constexpr std::size_t kMaxFormattedChars = 511;

class CLogFile {
 public:
  CLogFile(std::string directory, std::string fileName, std::uint32_t maxSize);
  virtual ~CLogFile() = default;

  void SetDirectory(const std::string& directory) { directory_ = directory; }
  void SetFileName(const std::string& fileName) { fileName_ = fileName; }
  void SetMaxSize(std::uint32_t maxSize) { maxSize_ = maxSize; }
  std::string FullPath() const { return directory_ + fileName_; }

  // Writes the text at the end of the file (LF becomes CR LF on disk). Never
  // fails towards the caller: a text that cannot be written is lost.
  void Append(const std::string& text);

 private:
  std::string directory_;
  std::string fileName_;
  std::uint32_t maxSize_;
};

// The deliverable's current log; reports made while there is none are dropped.
std::shared_ptr<CLogFile> CurrentLog();
void SetCurrentLog(std::shared_ptr<CLogFile> log);
// Drops the current log and all that holds it, for a library being unloaded:
// later reports are dropped until a log is set again.
void ReleaseCurrentLog();

// printf-style formatting limited to 511 characters; a longer result is not
// written and a failed-check line naming this formatter is written instead.
// The format must be a literal of ours: outside text goes in as an argument.
void LogPrintf(CLogFile& log, const char* format, ...) TES_PRINTF_FORMAT(2, 3);
void ReportPrintf(const char* format, ...) TES_PRINTF_FORMAT(1, 2);

// Directory part of a module path: up to and including the last backslash,
// else the last colon, else empty.
std::string ModuleDirectory(const std::string& modulePath);

// "\n <program> started : <date> <time> \n" and the finish line to the given log.
void WriteStartLine(CLogFile& log, const char* program);
void WriteFinishLine(CLogFile& log, const char* program);

}  // namespace tes

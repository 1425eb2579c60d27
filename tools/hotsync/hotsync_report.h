// What the stand-in HotSync Manager prints: the HotSync log as the user sees
// it, the outline of the handheld, and the cost of the link.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tes::tools {

struct LogLine {
  std::string text;
  std::int32_t type = 0;
};

// One entry per line; entry types shown the way the HotSync Manager's log
// window marks them (start of a conduit, OK, failed, warnings). Lines of a
// multi-line text are indented under their first line.
std::string RenderHotSyncLog(const std::vector<LogLine>& entries);

struct OutlineLine {
  std::string caption;
  std::string text;  // handheld form: lines end with LF
  int level = 0;
  bool syncbase = false;
};

// Two spaces per level; a syncbase root is marked "[syncbase]"; a text
// follows its caption as "- first line" (and "(+n lines)" when longer).
std::string RenderOutline(const std::vector<OutlineLine>& items);

// About 32 ms per record read and 120 ms per record written over a cradle.
constexpr int kMsPerRecordRead = 32;
constexpr int kMsPerRecordWrite = 120;
std::int64_t LinkMilliseconds(std::int64_t recordReads, std::int64_t recordWrites);
// "1.23 s".
std::string SecondsText(std::int64_t milliseconds);

}  // namespace tes::tools

/*
 * Turns the HotSync log, the handheld's outline and the record counts into text for the console.
 * Both renderers split their texts with the same helper, which yields at least one line, so they
 * can use the first line without a check. The functions keep no state and print nothing
 * themselves.
 */
#include "tools/hotsync/hotsync_report.h"

#include <sstream>

namespace tes::tools {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    // Accepts CR LF as well as LF; a CR left in would move the cursor back on a console.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

const char* Mark(std::int32_t type) {
  switch (type) {
    case 19:
      return "--";  // a conduit begins
    case 20:
      return "OK";
    case 21:
      return "FAILED";
    case 22:
      return "!";
    case 17:
      return "warning";
    default:
      return "";
  }
}

}  // namespace

std::string RenderHotSyncLog(const std::vector<LogLine>& entries) {
  std::ostringstream out;
  for (const LogLine& entry : entries) {
    const std::vector<std::string> lines = Lines(entry.text);
    std::string mark = Mark(entry.type);
    // Pads the mark to a column of 8, matching the 10 spaces before continuation lines. "warning"
    // has 7 letters; a mark of 8 or more would touch the text or be cut.
    mark.resize(8, ' ');
    out << "  " << mark << lines[0] << "\n";
    for (std::size_t i = 1; i < lines.size(); ++i) out << "          " << lines[i] << "\n";
  }
  return out.str();
}

std::string RenderOutline(const std::vector<OutlineLine>& items) {
  std::ostringstream out;
  for (const OutlineLine& item : items) {
    out << "  " << std::string(2 * static_cast<std::size_t>(item.level), ' ') << item.caption;
    if (item.syncbase) out << "  [syncbase]";
    if (!item.text.empty()) {
      const std::vector<std::string> lines = Lines(item.text);
      out << "  - " << lines[0];
      if (lines.size() > 1) out << " (+" << lines.size() - 1 << " lines)";
    }
    out << "\n";
  }
  return out.str();
}

std::int64_t LinkMilliseconds(std::int64_t recordReads, std::int64_t recordWrites) {
  return recordReads * kMsPerRecordRead + recordWrites * kMsPerRecordWrite;
}

std::string SecondsText(std::int64_t milliseconds) {
  std::ostringstream out;
  // Digits are cut, not rounded: 12345 gives 12, then 345 / 100 = 3, then 45 / 10 = 4.
  out << milliseconds / 1000 << "." << (milliseconds % 1000) / 100 << (milliseconds % 100) / 10
      << " s";
  return out.str();
}

}  // namespace tes::tools

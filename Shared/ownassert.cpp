#include "Shared/ownassert.h"

#include <cstring>

#include "Shared/logfile.h"

namespace tes {
namespace {

// What a report without a message says after the "<file> (<line>): " part.
constexpr const char* kNoMessageText = "check failed";

// The last path component: both separators count, since __FILE__ carries
// backslashes in the Windows build and forward slashes natively.
const char* SourceFileName(const char* sourcePath) {
  if (sourcePath == nullptr || *sourcePath == '\0') return "(unknown source)";
  const char* name = sourcePath;
  for (const char* c = sourcePath; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/' || *c == ':') name = c + 1;
  }
  return name;
}

}  // namespace

void OwnAssert(const char* message, const char* sourcePath, int line) {
  ReportPrintf("%s (%d): %s\n", SourceFileName(sourcePath), line,
               message != nullptr ? message : kNoMessageText);
}

}  // namespace tes

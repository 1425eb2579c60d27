// One-line reports of failed internal checks: "<file.ext> (<line>): <message>\n"
// in the current log. The caller goes on with its own failure handling.
#pragma once

namespace tes {

void OwnAssert(const char* message, const char* sourcePath, int line);

}  // namespace tes

// Reports a failed check at this place (no message, as every check of ours).
#define TES_REPORT_FAILED_CHECK() ::tes::OwnAssert(nullptr, __FILE__, __LINE__)

// The start both registration programs share: their log beside the program
// and the conduit manager bound from the program's folder.
#pragma once
#include <optional>
#include <string>

#include "Shared/logfile.h"

namespace tes {

// Refuses a program folder that the code page cannot spell in any form (the
// refusal shown, nothing written). Otherwise points the log at <program's
// folder>\logFileName, writes the start line, deletes library copies moved
// aside that are free now, and binds the conduit manager. Answers the
// program's folder as the code page spells it; or nothing when the folder was
// refused or the binding failed. A failed binding is reported as a failed
// check at checkFile:checkLine (the calling program's), shown and logged, the
// binding released, and the run ends without a finish line.
std::optional<std::string> StartRegistrationRun(CLogFile& log, const char* program,
                                                const char* logFileName, const char* checkFile,
                                                int checkLine);

}  // namespace tes

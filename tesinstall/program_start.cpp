#include "tesinstall/program_start.h"

#include "Shared/ownassert.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/install_options.h"
#include "tesinstall/moved_aside.h"
#include "tesinstall/registration_messages.h"

namespace tes {

std::optional<std::string> StartRegistrationRun(CLogFile& log, const char* program,
                                                const char* logFileName, const char* checkFile,
                                                int checkLine) {
  const std::string toolDirectory = ToolDirectory();
  log.SetDirectory(toolDirectory);
  log.SetFileName(logFileName);
  log.SetMaxSize(kMaxLogSize);
  WriteStartLine(log, program);
  DeleteMovedAsideLibraries(toolDirectory);

  CConduitManagerApi& api = ConduitManagerApi();
  if (int code = api.Bind(toolDirectory)) {
    OwnAssert(nullptr, checkFile, checkLine);
    ShowRegistrationError(code, "");
    api.Unbind();
    return std::nullopt;
  }
  return toolDirectory;
}

}  // namespace tes

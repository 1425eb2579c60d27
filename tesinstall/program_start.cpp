/*
 * Carries out the opening steps of a run and hands back the program's folder, or nothing when the
 * run must stop. The folder is checked first, because the log, the deletion of old copies and the
 * binding all work from it.
 */
#include "tesinstall/program_start.h"

#include "Shared/ownassert.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/install_options.h"
#include "tesinstall/moved_aside.h"
#include "tesinstall/programs.h"
#include "tesinstall/registration_messages.h"

namespace tes {

std::optional<std::string> StartRegistrationRun(CLogFile& log, const char* program,
                                                const char* logFileName, const char* checkFile,
                                                int checkLine) {
  std::string shownDirectory;
  const std::string toolDirectory = ToolDirectory(&shownDirectory);
  // A folder no form of which the code page spells: refused before anything,
  // the log included, is written.
  if (RefuseUnspelledFolder(toolDirectory, shownDirectory)) return std::nullopt;
  // Folder, name and size limit are set before the first line is written.
  log.SetDirectory(toolDirectory);
  log.SetFileName(logFileName);
  log.SetMaxSize(kMaxLogSize);
  WriteStartLine(log, program);
  DeleteMovedAsideLibraries(toolDirectory);

  CConduitManagerApi& api = ConduitManagerApi();
  // Zero means bound; any other code is the one shown.
  if (int code = api.Bind(toolDirectory)) {
    OwnAssert(nullptr, checkFile, checkLine);
    ShowRegistrationError(code, "");
    api.Unbind();
    return std::nullopt;
  }
  return toolDirectory;
}

}  // namespace tes

/*
 * Judges whether a file is a conduit library by inspecting its contents and turns the verdict into
 * a result code, with the details in the log. CheckConduitLibraryRun adds the message to the user
 * on failure; CheckConduitLibrary itself only logs.
 */
#include "tesinstall/conduit_library_check.h"

#include <optional>

#include "Shared/conduit_library.h"
#include "Shared/filesystem.h"
#include "Shared/logfile.h"
#include "platform/services.h"
#include "tesinstall/conduit_calls.h"
#include "tesinstall/regserv.h"

namespace tes {
namespace {

// The display name of the conduit whose library file this is, for the
// message; "Conduit" for a file of another name.
std::string DisplayNameOf(const std::string& path) {
  // Only the file name counts, letter case aside, so a known library is recognized in whatever
  // folder it lies.
  const std::string file = PathFileName(path);
  for (const ConduitDefinition* conduit : {&kTypConduit, &kDatebookConduit, &kAddressBookConduit}) {
    if (EqualNoCase(file, conduit->library)) return conduit->displayName;
  }
  return "Conduit";
}

}  // namespace

RegResult CheckConduitLibrary(const std::string& path) {
  const std::optional<ConduitLibraryFacts> facts =
      InspectConduitLibraryFile(*CurrentServices().files, path);
  // No facts means the file could not be read, which is kept apart from a readable file of the
  // wrong kind.
  if (!facts) {
    ReportPrintf("Cannot read %s\n", path.c_str());
    return kRegFileNotFound;
  }
  if (facts->verdict == ConduitLibraryVerdict::kConduit) return kRegOk;
  ReportPrintf("%s is %s\n", path.c_str(), DescribeConduitLibraryVerdict(*facts).c_str());
  return kRegNotConduitLibrary;
}

RegResult CheckConduitLibraryRun(const std::string& path) {
  const RegResult code = CheckConduitLibrary(path);
  if (code != kRegOk) ShowRegistrationError(code, DisplayNameOf(path), path);
  return code;
}

}  // namespace tes

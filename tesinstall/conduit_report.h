// The conduit report: what the HotSync Manager has registered for Tessary's
// creators, whose each registration is (decided as tesremove decides it,
// tesinstall/ownership.h), what our siblings replaced and will give back,
// the notifier entries, the HotSync Manager's folder and libraries, our
// files and logs in the program's folder, and the likeliest problem. It only
// reads: through the registry, files and module seams and the conduit
// manager binding, which it binds for the run and releases again.
#pragma once
#include <string>

#include "platform/file_versions.h"

namespace tes {

// Lines end in "\n". `toolDirectory` is the program's folder (ending in a
// backslash), `shownDirectory` how it is named to the user.
std::string BuildConduitReport(const std::string& toolDirectory, const std::string& shownDirectory,
                               FileVersions& versions);

// How many of the last lines of each log the report shows.
inline constexpr std::size_t kReportLogLines = 15;

}  // namespace tes

// Copies of our libraries that the setup program moved aside while the
// HotSync Manager had them loaded (LIBRARY.old-1, LIBRARY.old-2, ... in the
// tools' folder, the first free name each time; see
// packaging/NSIS.template.in). Every run of tesinstall and tesremove deletes
// those no longer loaded; one still loaded cannot be deleted and stays for a
// later run.
#pragma once
#include <string>

namespace tes {

// How many names the setup program moves a library aside to at most.
inline constexpr int kMovedAsideNames = 9;

// Deletes the copies of tessync.dll and teswatch.dll moved aside in the
// folder (which ends with a backslash): LIBRARY.old-1 on, up to the first
// name that is not there. A failed deletion is no failure of the run.
void DeleteMovedAsideLibraries(const std::string& toolDirectory);

}  // namespace tes

// The folders of a hotsync run: the handheld's and the PC side's, and paths
// in the form the Windows-side code expects.
#pragma once
#include <filesystem>
#include <string>

namespace tes::hotsync {

// Natively the backslash form of the absolute host path (the simulated file
// seam maps it back); on Windows the absolute path.
std::string PcPath(const std::filesystem::path& host);
// Makes the folder and its parents; false, after saying why, when it cannot.
bool MakeFolder(const std::filesystem::path& folder);
// True when the folder holds a PDB file: a handheld without one is a wrong
// folder far more often than a wish to synchronize an empty handheld.
bool HoldsPdbFiles(const std::filesystem::path& folder);

}  // namespace tes::hotsync

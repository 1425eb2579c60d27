// Files named on a tool's command line, read with the reason of a failure in
// the words a user knows: missing, a folder where a file belongs, or the
// system's own reason.
#pragma once
#include <filesystem>
#include <string>

namespace tes::tools {

// The whole file as bytes. False with the reason in *error ("does not
// exist", "is a folder, not a file", "cannot open: Permission denied", ...),
// without the path.
bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes, std::string* error);

}  // namespace tes::tools

/*
 * Reads a file into memory in one go, or gives a short reason that a caller can put after the
 * path.
 */
#include "tools/common/tool_files.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tes::tools {

bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Tested before ec, which may be set for a missing path too and would give the system's wording
  // instead.
  if (status.type() == fs::file_type::not_found) {
    *error = "does not exist";
    return false;
  }
  if (ec) {
    *error = ec.message();
    return false;
  }
  if (status.type() == fs::file_type::directory) {
    *error = "is a folder, not a file";
    return false;
  }
  // Cleared so that an earlier call's error is not reported for this open; EIO stands in when the
  // open sets none.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open: " + std::generic_category().message(errno != 0 ? errno : EIO);
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read";
    return false;
  }
  return true;
}

}  // namespace tes::tools

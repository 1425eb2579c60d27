/*
 * Turns host paths into the form the conduit side takes, makes the run's folders and looks for PDB
 * files, with MakeFolder printing its own reason so that callers just stop on false.
 */
#include "tools/hotsync/hotsync_folders.h"

#include <cctype>
#include <iostream>

#include "tools/hotsync/hotsync_options.h"

#if !defined(_WIN32)
#include "platform/sim/sim_files.h"
#endif

namespace fs = std::filesystem;

namespace tes::hotsync {

std::string PcPath(const fs::path& host) {
#if defined(_WIN32)
  return fs::absolute(host).string();
#else
  return sim::SimFiles::WindowsPath(fs::absolute(host).lexically_normal().string());
#endif
}

bool MakeFolder(const fs::path& folder) {
  std::error_code ec;
  // The nearest part of the path that exists must be a folder.
  for (fs::path part = folder; !part.empty(); part = part.parent_path()) {
    if (fs::exists(part, ec)) {
      if (!fs::is_directory(part, ec)) {
        // Names the file in the way: for hotsync-work/user with a file called hotsync-work, part
        // is hotsync-work.
        std::cerr << kTool << ": cannot make the folder " << folder.string() << ": "
                  << part.string() << " is a file, not a folder\n";
        return false;
      }
      break;
    }
    // A root is its own parent, so without this a missing root would loop forever.
    if (part == part.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    std::cerr << kTool << ": cannot make the folder " << folder.string() << ": " << ec.message()
              << "\n";
    return false;
  }
  return true;
}

bool HoldsPdbFiles(const fs::path& folder) {
  std::error_code ec;
  // A missing or unreadable folder sets ec and counts as holding no PDB file.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string extension = it->path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".pdb") return true;
  }
  return false;
}

}  // namespace tes::hotsync

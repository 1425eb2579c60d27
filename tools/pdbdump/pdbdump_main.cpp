// pdbdump: lists handheld databases kept as PDB files.
//   pdbdump [--items] [--hex] FILE.PDB|FOLDER...
// A folder stands for every PDB file in it (a handheld as hotsync keeps it).
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "standins/handheld/pdb_file.h"
#include "tools/common/command_line.h"
#include "tools/pdbdump/pdb_dump.h"

namespace fs = std::filesystem;
using namespace tes;

namespace {

constexpr char kTool[] = "pdbdump";
constexpr int kExitUnreadable = 1;

constexpr char kUsage[] =
    "usage: pdbdump [--items] [--hex] FILE.PDB|FOLDER...\n"
    "Lists handheld databases kept as PDB files: the header and every record.\n"
    "A FOLDER stands for every PDB file in it (a handheld, as hotsync keeps it).\n"
    "  --items      decode the records as outline items (the last as the header record)\n"
    "  --hex        add a hex listing of every record\n"
    "  --help       print this text\n"
    "  --version    print the version\n"
    "Exit code: 0 every file listed, 1 a file or folder could not be read or decoded,\n"
    "64 a command line it cannot use.\n";

struct Options {
  tools::DumpOptions dump;
  std::vector<fs::path> paths;
  bool help = false;
  bool version = false;
};

Options Parse(int argc, char** argv) {
  Options options;
  tools::Arguments args(argc, argv);
  while (!args.Done()) {
    const std::string arg = args.Next();
    if (arg == "--items") {
      options.dump.items = true;
    } else if (arg == "--hex") {
      options.dump.hex = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw tools::Arguments::Unknown(arg);
    } else {
      options.paths.emplace_back(arg);
    }
  }
  if (!options.help && !options.version && options.paths.empty()) {
    throw tools::UsageError("name at least one PDB file or a folder of them");
  }
  return options;
}

// The files to list: each file as named, each folder's PDB files in order.
// A folder that cannot be listed or holds no PDB file is reported.
std::vector<fs::path> FilesToList(const std::vector<fs::path>& paths, int* status) {
  std::vector<fs::path> files;
  for (const fs::path& path : paths) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
      files.push_back(path);
      continue;
    }
    std::vector<fs::path> found;
    std::string error;
    if (!sim::PdbFilesIn(path, found, error)) {
      std::cerr << kTool << ": " << error << "\n";
      *status = kExitUnreadable;
    } else if (found.empty()) {
      std::cerr << kTool << ": " << path.string() << ": no PDB file in this folder\n";
      *status = kExitUnreadable;
    }
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

int Run(const Options& options) {
  int status = 0;
  const std::vector<fs::path> files = FilesToList(options.paths, &status);
  const bool headings = files.size() > 1 || options.paths.size() > 1;
  for (const fs::path& file : files) {
    sim::SimDatabase database;
    std::string error;
    if (!sim::LoadPdbFile(file, database, error)) {
      std::cerr << kTool << ": " << file.string() << ": " << error << "\n";
      status = kExitUnreadable;
      continue;
    }
    if (headings) std::cout << "== " << file.string() << '\n';
    tools::DumpDatabase(database, options.dump, std::cout);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto ended = tools::StartTool(kTool, kUsage, Parse, argc, argv, &options)) {
    return *ended;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << kTool << ": " << e.what() << "\n";
    return kExitUnreadable;
  }
}

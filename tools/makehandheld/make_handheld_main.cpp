// make_handheld: writes a generated handheld (one syncbase of N items) as
// PDB files, for the stand-in HotSync Manager and for load tests.
//   make_handheld --items N [--seed S] DIR
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "standins/handheld/pdb_file.h"
#include "tools/common/command_line.h"
#include "tools/makehandheld/handheld_generator.h"

using namespace tes;

namespace {

constexpr char kTool[] = "make_handheld";
constexpr int kExitCannotWrite = 1;

constexpr char kUsage[] =
    "usage: make_handheld --items N [--seed S] DIR\n"
    "Writes a generated handheld, one syncbase of N items, as PDB files into DIR\n"
    "(made when missing), for hotsync --handheld DIR.\n"
    "  --items N    items in the syncbase, its root included: 1 to 65534\n"
    "  --seed S     seed of the generated captions and texts: 0 to 4294967295\n"
    "               (default 1; the same N and S always give the same bytes)\n"
    "  --help       print this text\n"
    "  --version    print the version\n"
    "Exit code: 0 written, 1 the files could not be written, 64 a command line it\n"
    "cannot use.\n";

struct Options {
  tools::GeneratedSyncbase shape;
  std::string directory;
  bool help = false;
  bool version = false;
};

Options Parse(int argc, char** argv) {
  Options options;
  bool haveItems = false;
  tools::Arguments args(argc, argv);
  while (!args.Done()) {
    const std::string arg = args.Next();
    if (arg == "--items") {
      options.shape.items =
          static_cast<std::size_t>(args.Number(arg, 1, 65534, "a whole number from 1 to 65534"));
      haveItems = true;
    } else if (arg == "--seed") {
      options.shape.seed = static_cast<std::uint32_t>(
          args.Number(arg, 0, 0xFFFFFFFFll, "a whole number from 0 to 4294967295"));
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw tools::Arguments::Unknown(arg);
    } else if (options.directory.empty() && !arg.empty()) {
      options.directory = arg;
    } else {
      throw tools::UsageError("one folder only: \"" + options.directory + "\" and \"" + arg +
                              "\" were given");
    }
  }
  if (options.help || options.version) return options;
  if (!haveItems) throw tools::UsageError("--items N is needed: a whole number from 1 to 65534");
  if (options.directory.empty()) throw tools::UsageError("name the folder to write (DIR)");
  return options;
}

int Run(const Options& options) {
  std::map<std::string, sim::SimDatabase, std::less<>> databases;
  sim::SimDatabase outline = tools::GenerateOutline(options.shape);
  const std::size_t bytes = tools::ItemRecordBytes(outline);
  databases.emplace(outline.name, std::move(outline));
  std::string error;
  if (!sim::SavePdbDirectory(databases, options.directory, error)) {
    std::cerr << kTool << ": cannot write the handheld: " << error << "\n";
    return kExitCannotWrite;
  }
  std::cout << options.shape.items << " items, " << bytes << " bytes of item records, in "
            << options.directory << "\n";
  return 0;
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
    std::cerr << kTool << ": cannot write the handheld in " << options.directory << ": " << e.what()
              << "\n";
    return kExitCannotWrite;
  }
}

// Writes the example handheld: a "Tessary Outline DB" with two syncbases
// among ordinary topics, as PDB files in the given directory.
//   make_example_handheld DIR
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "standins/handheld/outline_builder.h"
#include "standins/handheld/pdb_file.h"
#include "tools/common/command_line.h"

namespace {

constexpr char kTool[] = "make_example_handheld";
constexpr char kUsage[] =
    "usage: make_example_handheld DIR\n"
    "Writes the example handheld (examples/handheld) as PDB files into DIR.\n"
    "  --help       print this text\n"
    "  --version    print the version\n"
    "Exit code: 0 written, 1 the files could not be written, 64 a command line it\n"
    "cannot use.\n";

// Declared here so that main can come first. The unnamed namespace further down is the same one,
// so it defines this function.
int Write(const std::string& directory);

}  // namespace

int main(int argc, char** argv) {
  std::string directory;
  try {
    tes::tools::Arguments args(argc, argv);
    while (!args.Done()) {
      const std::string arg = args.Next();
      // Acts as soon as it is reached: arguments after it are not looked at, but a bad one before
      // it is still refused.
      if (arg == "--help" || arg == "-h") {
        std::cout << kUsage;
        return 0;
      }
      if (arg == "--version") {
        tes::tools::PrintVersion(kTool, std::cout);
        return 0;
      }
      // Refuses unknown options, a second directory and an empty argument. A lone "-" is only one
      // character long and so is taken as a directory name.
      if ((arg.size() > 1 && arg[0] == '-') || !directory.empty() || arg.empty()) {
        throw tes::tools::Arguments::Unknown(arg);
      }
      directory = arg;
    }
    if (directory.empty()) throw tes::tools::UsageError("name the folder to write (DIR)");
  } catch (const tes::tools::UsageError& e) {
    return tes::tools::ReportUsageError(kTool, e.what(), std::cerr);
  }
  // Kept apart from the first try so that a failure to write ends in exit code 1 and not as a
  // usage error.
  try {
    return Write(directory);
  } catch (const std::exception& e) {
    std::cerr << kTool << ": cannot write the handheld in " << directory << ": " << e.what()
              << "\n";
    return 1;
  }
}

namespace {

int Write(const std::string& directory) {
  using tes::sim::OutlineBuilder;
  const OutlineBuilder outline =
      OutlineBuilder()
          .Item("Welcome", 0,
                "This outline lives on the handheld.\nTopics marked as syncbases "
                "travel to Tessary for Windows at every HotSync.")
          .Syncbase("Work", 0, {{1, 1001}, {2, 1002}})
          .Item("Projects", 1)
          .Item("Quarterly report", 2, "Draft due Friday\nAsk Lee for the figures")
          .Item("Team offsite", 2)
          .Item("Ideas", 1, "Shorter meetings")
          .Item("Personal", 0)
          .Syncbase("Garden", 1, {{1, 2001}})
          .Item("Plant tulips", 2)
          .Item("Fix the fence", 2, "Buy nails")
          .Item("Someday", 0)
          .Header(11, 1);
  std::map<std::string, tes::sim::SimDatabase, std::less<>> databases;
  tes::sim::SimDatabase database = outline.Build();
  // The map's pair builds its key before its value, so the name is copied before the database is
  // moved from.
  databases.emplace(database.name, std::move(database));
  std::string error;
  // Failure comes back in two ways: as false with a text in error, handled here, or as an
  // exception, which main catches. Both print to the error stream and give exit code 1.
  if (!tes::sim::SavePdbDirectory(databases, directory, error)) {
    std::cerr << kTool << ": cannot write the handheld: " << error << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

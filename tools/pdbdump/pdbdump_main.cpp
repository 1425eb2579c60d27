// pdbdump: lists handheld databases kept as PDB files.
//   pdbdump [--items] [--hex] FILE.PDB...
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "standins/handheld/pdb_file.h"
#include "tools/pdbdump/pdb_dump.h"

int main(int argc, char** argv) {
  tes::tools::DumpOptions options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--items") {
      options.items = true;
    } else if (arg == "--hex") {
      options.hex = true;
    } else if (arg == "--help" || arg == "-h" || (arg.size() > 1 && arg[0] == '-')) {
      std::cerr << "usage: pdbdump [--items] [--hex] FILE.PDB...\n";
      return arg[0] == '-' && arg != "--help" && arg != "-h" ? 2 : 0;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::cerr << "usage: pdbdump [--items] [--hex] FILE.PDB...\n";
    return 2;
  }
  int status = 0;
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << file << ": cannot open\n";
      status = 1;
      continue;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    tes::sim::SimDatabase database;
    std::string error;
    if (!tes::sim::DecodePdb(bytes, database, error)) {
      std::cerr << file << ": " << error << '\n';
      status = 1;
      continue;
    }
    if (files.size() > 1) std::cout << "== " << file << '\n';
    tes::tools::DumpDatabase(database, options, std::cout);
  }
  return status;
}

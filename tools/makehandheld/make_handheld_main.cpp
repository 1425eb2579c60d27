// make_handheld: writes a generated handheld (one syncbase of N items) as
// PDB files, for the stand-in HotSync Manager and for load tests.
//   make_handheld --items N [--seed S] DIR
#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "standins/handheld/pdb_file.h"
#include "tools/makehandheld/handheld_generator.h"

namespace {

bool ParseCount(const char* text, unsigned long long max, unsigned long long* value) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || text[0] == '-' || v > max) return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tes::tools::GeneratedSyncbase shape;
  std::string directory;
  bool haveItems = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    unsigned long long value = 0;
    if (arg == "--items" && i + 1 < argc && ParseCount(argv[i + 1], 65534, &value) && value > 0) {
      shape.items = static_cast<std::size_t>(value);
      haveItems = true;
      ++i;
    } else if (arg == "--seed" && i + 1 < argc && ParseCount(argv[i + 1], 0xFFFFFFFFull, &value)) {
      shape.seed = static_cast<std::uint32_t>(value);
      ++i;
    } else if (directory.empty() && !arg.empty() && arg[0] != '-') {
      directory = arg;
    } else {
      directory.clear();
      break;
    }
  }
  if (!haveItems || directory.empty()) {
    std::cerr << "usage: make_handheld --items N [--seed S] DIR\n"
                 "  N items (1-65534, the syncbase root included) in one syncbase\n";
    return 64;
  }
  try {
    std::map<std::string, tes::sim::SimDatabase, std::less<>> databases;
    tes::sim::SimDatabase outline = tes::tools::GenerateOutline(shape);
    const std::size_t bytes = tes::tools::ItemRecordBytes(outline);
    databases.emplace(outline.name, std::move(outline));
    std::string error;
    if (!tes::sim::SavePdbDirectory(databases, directory, error)) {
      std::cerr << "make_handheld: " << error << "\n";
      return 1;
    }
    std::cout << shape.items << " items, " << bytes << " bytes of item records, in " << directory
              << "\n";
  } catch (const std::exception& e) {
    std::cerr << "make_handheld: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

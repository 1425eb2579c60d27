// Writes the example handheld: a "Tessary Outline DB" with two syncbases
// among ordinary topics, as PDB files in the given directory.
//   make_example_handheld DIR
#include <iostream>
#include <map>

#include "standins/handheld/outline_builder.h"
#include "standins/handheld/pdb_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_example_handheld DIR\n";
    return 64;
  }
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
  databases.emplace(database.name, std::move(database));
  std::string error;
  if (!tes::sim::SavePdbDirectory(databases, argv[1], error)) {
    std::cerr << "make_example_handheld: " << error << "\n";
    return 1;
  }
  return 0;
}

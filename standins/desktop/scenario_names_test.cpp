#include "standins/desktop/scenario_names.h"

#include <gtest/gtest.h>

namespace tes::sim {
namespace {

ScenarioLine Parsed(const std::string& line) {
  ScenarioLine parsed;
  std::string error;
  EXPECT_TRUE(ParseScenarioLine(line, &parsed, &error)) << line << ": " << error;
  return parsed;
}

// An outline with a syncbase below an ordinary topic, items of the same
// caption in and out of it, and a syncbase inside another.
std::vector<SimItem> Outline() {
  std::vector<SimItem> items;
  auto add = [&](const char* caption, std::uint16_t level, bool syncbase = false) {
    SimItem item;
    item.caption = caption;
    item.level = level;
    item.syncbase = syncbase;
    items.push_back(item);
  };
  add("Home", 0);
  add("Garden", 1, true);
  add("Fence", 2);
  add("Fence", 2);
  add("Shed", 3);
  add("Kitchen", 1);  // a sibling of the syncbase: outside it
  add("Work", 0, true);
  add("Plans", 1, true);  // a syncbase inside "Work"
  add("Budget", 2);
  return items;
}

TEST(ScenarioNames, NamesAreThoseOfTheHandheldAndOfEarlierLines) {
  struct Row {
    const char* line;
    const char* error;  // a fragment; "" when the line names only what exists
  };
  // Each row is checked after the rows above it.
  const Row rows[] = {
      {"add\tGarden\tPond", ""},
      {"settext\tGarden\tGarden\tThe root is in its own syncbase", ""},
      {"settext\tGarden\tShed\tDeep below the root", ""},
      {"settext\tGarden\tKitchen\tx", "no item \"Kitchen\" in the syncbase \"Garden\""},
      {"settext\tGarden\tHome\tx", "no item \"Home\" in the syncbase \"Garden\""},
      {"settext\tGarden\tPond\tAdded by a line above", ""},
      {"setcaption\tGarden\tFence\tWall", ""},
      {"settext\tGarden\tFence\tThe second fence is still there", ""},
      {"setcaption\tGarden\tFence\tHedge", ""},
      {"settext\tGarden\tFence\tx", "no item \"Fence\" in the syncbase \"Garden\""},
      {"settext\tGarden\tWall\tRenamed by a line above", ""},
      {"settext\tWork\tBudget\tInside the inner syncbase too", ""},
      {"settext\tPlans\tBudget\tx", ""},
      {"add\tHome\tx",
       "no syncbase \"Home\" on the handheld (its syncbases: \"Garden\", \"Work\", "
       "\"Plans\")"},
      {"answer\t8\t4\t1\tPlans", ""},
      {"answer\t8\t4\t1\tplans", "no syncbase \"plans\""},
      {"answer\t6\t3", ""},
      {"logline\t6\tAnything", ""},
  };
  ScenarioNames names(Outline());
  for (const Row& row : rows) {
    const std::string error = names.Check(Parsed(row.line));
    if (*row.error == '\0') {
      EXPECT_EQ(error, "") << row.line;
    } else {
      EXPECT_NE(error.find(row.error), std::string::npos) << row.line << ": " << error;
      // The line has its TABs: a hint about them would mislead.
      EXPECT_EQ(error.find("TAB"), std::string::npos) << error;
    }
  }
}

TEST(ScenarioNames, AHandheldWithoutSyncbasesSaysSo) {
  ScenarioNames names({});
  EXPECT_EQ(names.Check(Parsed("add\tWork\tx")),
            "no syncbase \"Work\" on the handheld (it has none)");
}

}  // namespace
}  // namespace tes::sim

#include "tools/pdbdump/pdb_dump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "standins/handheld/outline_builder.h"

namespace tes::tools {
namespace {

TEST(PdbDump, ListsHeaderRecordsAndDecodedItems) {
  sim::SimItem root = sim::SyncbaseItem("Work \"A\"", 1, {{5, 3}});
  root.sync.year = 2008;
  root.sync.month = 12;
  root.sync.day = 14;
  root.sync.hour = 9;
  root.sync.minute = 5;
  root.sync.second = 7;
  sim::SimDatabase db =
      sim::OutlineBuilder().Add(root).Item("Plan", 2, "line\nnext\x01").Header(11, 0x5A).Build();
  db.records.insert(db.records.begin() + 2, sim::SimRecord{7, 0, 0, {1, 2, 3}});
  std::ostringstream out;
  DumpDatabase(db, {.items = true, .hex = false}, out);
  const std::string text = out.str();
  for (const char* expected : {
           "name          \"Tessary Outline DB\"\n",
           "creator/type  'Tsry' / 'DATA'\n",
           "created       2008-01-01 00:00:00\n",
           "records       4\n",
           "  #0 id 0x000001 attr 0x00 cat 0, 75 bytes\n",
           "      level 1, syncbase, caption \"Work \\\"A\\\"\"\n",
           "      sync 2008-12-14 09:05:07",
           "      history (5, 3)\n",
           "      text \"line\\nnext\\x01\"\n",
           "      not an item record: item record of 3 bytes is shorter than its 58-byte head\n",
           "      header record, version 11, preference byte 0x5A\n",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
  }
}

// All-ones date fields are how the conduit stores "no date": "unset", not a
// date of year 8191; a real date and zeros stay as they are.
TEST(PdbDump, UnsetSyncDateReadsUnset) {
  sim::SimItem unset = sim::SyncbaseItem("Unset", 0, {});
  unset.sync.year = 0x1FFF;
  unset.sync.month = 0x1F;
  unset.sync.day = 0x3F;
  unset.sync.hour = 0x3F;
  unset.sync.minute = 0x7F;
  unset.sync.second = 0x7F;
  sim::SimItem almost = unset;
  almost.caption = "Almost";
  almost.sync.second = 0x7E;
  sim::SimDatabase db =
      sim::OutlineBuilder().Add(unset).Add(almost).Item("Zero", 1).Header(11, 0).Build();
  std::ostringstream out;
  DumpDatabase(db, {.items = true, .hex = false}, out);
  const std::string text = out.str();
  EXPECT_NE(text.find("caption \"Unset\"\n      sync unset, flags"), std::string::npos) << text;
  EXPECT_NE(text.find("caption \"Almost\"\n      sync 8191-31-63 63:127:126, flags"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("caption \"Zero\"\n      sync 0000-00-00 00:00:00, flags"), std::string::npos)
      << text;
}

TEST(PdbDump, HexListingShowsEveryByte) {
  sim::SimDatabase db;
  db.name = "X";
  db.records.push_back({1, 0, 0, std::vector<std::uint8_t>(17, 0x41)});
  std::ostringstream out;
  DumpDatabase(db, {.items = false, .hex = true}, out);
  EXPECT_NE(out.str().find(
                "      0000  41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41  AAAAAAAAAAAAAAAA\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("      0010  41    "), std::string::npos) << out.str();
}

}  // namespace
}  // namespace tes::tools

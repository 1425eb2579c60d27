// The returned tree's shape, in the levels the exchange file carries: the
// root at its handheld level, every later item relative to it.
#include "TY_Conduit/returned_tree.h"

#include <gtest/gtest.h>

#include <vector>

#include "TY_Conduit/data_storage.h"
#include "TY_Conduit/sync_block.h"
#include "TY_Conduit/sync_item.h"

namespace tes {
namespace {

struct Item {
  const char* caption;
  std::uint16_t level;
  bool syncbase = false;
};

// Builds an item from its short form. A marked one gets a block with the flag set and an empty
// history; an unmarked one has no sync information at all, which the check treats as not marked.
std::unique_ptr<CPPItem> Make(const Item& shape) {
  auto item = std::make_unique<CPPItem>();
  item->caption = shape.caption;
  item->level = shape.level;
  if (shape.syncbase) {
    SyncBlock block{};
    StoreLE32(&block[kBlockYearWord], 2027 | kSyncbaseFlagBit);
    item->syncInfo.emplace(block);
    item->syncInfo->SetHistory(CSyncHistory());
  }
  return item;
}

TEST(ReturnedTree, ShapesTable) {
  const SentRoot work{"Work", 0, true};
  const SentRoot deep{"Work", 2, true};
  // Leaves room for exactly one level below the root, as 65534 + 1 = 65535 is the highest 16-bit
  // value.
  const SentRoot last{"Work", 65534, true};
  struct Case {
    const char* name;
    SentRoot root;
    std::vector<Item> items;
    TreeError error;
    int failedIndex;
  };
  // For "a jump from 1 to 7" the limit after level 1 is 2. In "past the deepest level" the step
  // from 1 to 2 is allowed, but 65534 + 2 = 65536 is not. In the last row "b" would be a jump too,
  // yet the check has already stopped at "a". The unmarked root passes because the flag must equal
  // the one sent, not because it must be set.
  const Case cases[] = {
      {"none at all", work, {}, TreeError::kNone, -1},
      {"the root alone", work, {{"Work", 0, true}}, TreeError::kNone, -1},
      {"children up and down",
       work,
       {{"Work", 0, true}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 1}, {"e", 2}},
       TreeError::kNone,
       -1},
      {"a root deep in the outline",
       deep,
       {{"Work", 2, true}, {"a", 1}, {"b", 2}},
       TreeError::kNone,
       -1},
      {"the deepest level a handheld holds",
       last,
       {{"Work", 65534, true}, {"a", 1}},
       TreeError::kNone,
       -1},
      {"root moved", deep, {{"Work", 3, true}}, TreeError::kRootChanged, 0},
      {"root renamed", work, {{"Play", 0, true}}, TreeError::kRootChanged, 0},
      {"root unmarked", work, {{"Work", 0, false}}, TreeError::kRootChanged, 0},
      {"a root that was not marked stays unmarked",
       SentRoot{"Work", 0, false},
       {{"Work", 0, false}, {"a", 1}},
       TreeError::kNone,
       -1},
      {"first child at 2", work, {{"Work", 0, true}, {"a", 2}}, TreeError::kLevelJump, 1},
      {"a jump from 1 to 7",
       work,
       {{"Work", 0, true}, {"a", 1}, {"b", 7}},
       TreeError::kLevelJump,
       2},
      {"a second root",
       work,
       {{"Work", 0, true}, {"a", 1}, {"Work", 0, true}},
       TreeError::kOutsideRoot,
       2},
      {"a child beside the root", deep, {{"Work", 2, true}, {"a", 0}}, TreeError::kOutsideRoot, 1},
      {"past the deepest level",
       last,
       {{"Work", 65534, true}, {"a", 1}, {"b", 2}},
       TreeError::kTooDeep,
       2},
      {"a syncbase inside",
       work,
       {{"Work", 0, true}, {"a", 1, true}},
       TreeError::kNestedSyncbase,
       1},
      {"the first misfit counts",
       work,
       {{"Work", 0, true}, {"a", 0}, {"b", 9}},
       TreeError::kOutsideRoot,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPPDataStorage storage;
    for (const Item& item : c.items) storage.Add(Make(item));
    // -1 is no valid index, so finding it afterwards shows that an accepted or empty tree leaves
    // the variable alone.
    int failedIndex = -1;
    EXPECT_EQ(CheckReturnedTree(c.root, storage, &failedIndex), c.error);
    EXPECT_EQ(failedIndex, c.failedIndex);
  }
}

// The level is taken over unchanged, 7 here, because the root keeps its handheld level and only
// later items are relative. The second case has no sync information and must give an unmarked
// root.
TEST(ReturnedTree, SentRootIsTakenFromTheItemAsSent) {
  EXPECT_EQ(SentRootOf(*Make({"Work", 7, true})), (SentRoot{"Work", 7, true}));
  EXPECT_EQ(SentRootOf(*Make({"Plain", 0, false})), (SentRoot{"Plain", 0, false}));
}

}  // namespace
}  // namespace tes

// The shape of the tree Tessary for Windows sends back for one syncbase: it
// replaces the syncbase's records on the handheld, so it must be a tree that
// fits where the syncbase lies. Checked item by item, as the exchange file is
// read, before anything reaches the handheld.
//
// Levels as the exchange file carries them: the root keeps its handheld
// level, every later item is relative to the root (the root counts as 0).
// A tree passes when its first item is the root as it was sent (same level,
// same syncbase flag, same caption), and every later item lies below it
// (level 1 or more), is at most one level deeper than the item before it (so
// the first is at 1), stays within the 16 bits of a handheld level once the
// root's level is added back, and is not itself marked as a syncbase.
//
// A file with no items is "none", not a tree: the caller writes nothing.
#pragma once
#include <cstdint>
#include <string>

#include "TY_Conduit/item_record.h"

namespace tes {

class CPPDataStorage;

// What the conduit sent as the syncbase's root.
struct SentRoot {
  std::string caption;
  std::uint16_t level = 0;
  bool syncbase = false;
  bool operator==(const SentRoot&) const = default;
};
SentRoot SentRootOf(const CPPItem& root);

enum class TreeError {
  kNone,
  kRootChanged,     // the first item is not the root as sent
  kOutsideRoot,     // a later item at level 0: beside the root, not below it
  kLevelJump,       // more than one level deeper than the item before
  kTooDeep,         // the root's level plus the item's passes 16 bits
  kNestedSyncbase,  // a later item marked as a syncbase
};
const char* DescribeTreeError(TreeError error);

// Takes the returned items in order; the first error stays.
class CReturnedTreeCheck {
 public:
  explicit CReturnedTreeCheck(SentRoot root) : root_(std::move(root)) {}
  // The error of this item (kNone when it fits); once one item failed, every
  // later call returns that first error.
  TreeError Take(const CPPItem& item);
  TreeError Error() const { return error_; }
  std::uint32_t Taken() const { return taken_; }

 private:
  SentRoot root_;
  std::uint32_t taken_ = 0;
  std::uint16_t previous_ = 0;  // relative level of the item before
  TreeError error_ = TreeError::kNone;
};

// The whole storage through the same check: kNone for an acceptable tree or
// for none at all; *failedIndex gets the first item that does not fit.
TreeError CheckReturnedTree(const SentRoot& root, const CPPDataStorage& storage,
                            int* failedIndex = nullptr);

}  // namespace tes

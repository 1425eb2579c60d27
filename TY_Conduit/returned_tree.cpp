/*
 * Decides whether a returned list of items may take the place of the root that was sent.
 * SentRootOf records the root, CReturnedTreeCheck judges the items one at a time against it and
 * the previous level, and CheckReturnedTree runs a whole storage through that check. Items must
 * arrive in tree order, as each verdict depends on the one before.
 */
#include "TY_Conduit/returned_tree.h"

#include "TY_Conduit/data_storage.h"

namespace tes {
namespace {

bool MarkedAsSyncbase(const CPPItem& item) { return item.syncInfo && item.syncInfo->IsSyncbase(); }

TreeError CheckRoot(const SentRoot& sent, const CPPItem& item) {
  const bool same = item.level == sent.level && MarkedAsSyncbase(item) == sent.syncbase &&
                    item.caption == sent.caption;
  return same ? TreeError::kNone : TreeError::kRootChanged;
}

TreeError CheckBelowRoot(std::uint16_t rootLevel, std::uint16_t previous, const CPPItem& item) {
  // Has to be tested on its own, since level 0 would pass the jump test below.
  if (item.level == 0) return TreeError::kOutsideRoot;
  if (item.level > previous + 1) return TreeError::kLevelJump;
  // With a root at 65534, level 1 gives 65535 and fits; level 2 does not.
  if (std::uint32_t{rootLevel} + item.level > 0xFFFF) return TreeError::kTooDeep;
  if (MarkedAsSyncbase(item)) return TreeError::kNestedSyncbase;
  return TreeError::kNone;
}

}  // namespace

SentRoot SentRootOf(const CPPItem& root) {
  return SentRoot{root.caption, root.level, MarkedAsSyncbase(root)};
}

const char* DescribeTreeError(TreeError error) {
  switch (error) {
    case TreeError::kNone:
      return "fits";
    case TreeError::kRootChanged:
      return "the first item is not the root as it was sent";
    case TreeError::kOutsideRoot:
      return "an item at level 0 after the root";
    case TreeError::kLevelJump:
      return "an item more than one level deeper than the one before";
    case TreeError::kTooDeep:
      return "an item deeper than a handheld level holds";
    case TreeError::kNestedSyncbase:
      return "an item after the root marked as a syncbase";
  }
  return "unknown";
}

TreeError CReturnedTreeCheck::Take(const CPPItem& item) {
  // After an error nothing more is counted, so Taken() includes the failing item but none after
  // it.
  if (error_ != TreeError::kNone) return error_;
  const bool isRoot = taken_ == 0;
  ++taken_;
  error_ = isRoot ? CheckRoot(root_, item) : CheckBelowRoot(root_.level, previous_, item);
  // The root counts as 0 whatever its own level is, so the first child must be at 1.
  previous_ = isRoot ? 0 : item.level;
  return error_;
}

TreeError CheckReturnedTree(const SentRoot& root, const CPPDataStorage& storage, int* failedIndex) {
  CReturnedTreeCheck check(root);
  for (int i = 0; i < storage.Count(); ++i) {
    const TreeError error = check.Take(*storage.GetAt(i));
    if (error == TreeError::kNone) continue;
    // Written only on failure; otherwise the caller's value stays.
    if (failedIndex) *failedIndex = i;
    return error;
  }
  return TreeError::kNone;
}

}  // namespace tes

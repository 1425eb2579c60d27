#include "TY_Conduit/item_blocks.h"

#include <utility>

namespace tes {

CPPItem& CItemBlocks::Append() {
  if (size_ == blocks_.size() * kBlockItems) {
    // Default-initialised: each item's own constructor, no extra zeroing.
    blocks_.emplace_back(new CPPItem[kBlockItems]);
  }
  return Slot(size_++);
}

void CItemBlocks::Clear() {
  blocks_.clear();
  size_ = 0;
}

void CItemBlocks::Swap(CItemBlocks& other) noexcept {
  blocks_.swap(other.blocks_);
  std::swap(size_, other.size_);
}

}  // namespace tes

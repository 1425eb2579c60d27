// CItemBlocks: the items of a storage, in order, held in blocks of
// kBlockItems items each. A block is one allocation, so a syncbase of many
// thousand items costs a few hundred allocations instead of one per item, and
// neighbouring items lie side by side in memory, in the order in which they
// are written to and read from the exchange file. An item never moves while
// it is held: its address stays valid until Clear or destruction.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "TY_Conduit/item_record.h"

namespace tes {

class CItemBlocks {
 public:
  // 128 items of about 150 bytes: well below the size at which the C
  // library maps blocks from the system one by one, so that freed blocks are
  // reused by the next storage rather than touched afresh.
  static constexpr std::size_t kBlockItems = 128;

  std::size_t Size() const { return size_; }
  CPPItem& operator[](std::size_t index) { return Slot(index); }
  const CPPItem& operator[](std::size_t index) const {
    return const_cast<CItemBlocks*>(this)->Slot(index);
  }
  // A default item added at the end.
  CPPItem& Append();
  void Clear();
  void Swap(CItemBlocks& other) noexcept;

 private:
  CPPItem& Slot(std::size_t index) { return blocks_[index / kBlockItems][index % kBlockItems]; }

  std::vector<std::unique_ptr<CPPItem[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace tes

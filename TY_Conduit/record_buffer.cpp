/*
 * Clean() allocates on its first call and later zeroes just the first dirty_ bytes, a mark it
 * raises to size_ and Used() resets.
 */
#include "TY_Conduit/record_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tes {

std::uint8_t* CRecordBuffer::Clean() {
  if (!bytes_) {
    bytes_.reset(new (std::nothrow) std::uint8_t[size_]());
    if (!bytes_) return nullptr;
  } else {
    std::memset(bytes_.get(), 0, dirty_);
  }
  dirty_ = size_;
  return bytes_.get();
}

void CRecordBuffer::Used(std::size_t size) { dirty_ = std::min(size, size_); }

}  // namespace tes

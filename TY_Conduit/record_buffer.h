// The buffer records are read into and written from, one per HotSync.
//
// The Sync Manager and the record decoder must see a zero-filled buffer of
// the full size for every record (a short record reads as zeros past its
// end). Allocating and zeroing 65,535 bytes per record cost most of the
// conduit's time per item; this buffer is allocated once and only the bytes
// the previous record may have touched are zeroed again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tes {

class CRecordBuffer {
 public:
  explicit CRecordBuffer(std::size_t size) : size_(size) {}
  CRecordBuffer(const CRecordBuffer&) = delete;
  CRecordBuffer& operator=(const CRecordBuffer&) = delete;

  // The whole buffer, every byte zero; nullptr when memory is short. Until
  // Used() says otherwise, every byte counts as written.
  std::uint8_t* Clean();
  // Since the last Clean(), nothing beyond the first `size` bytes was written.
  void Used(std::size_t size);
  std::size_t Size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
  std::size_t dirty_ = 0;  // leading bytes that may be non-zero
};

}  // namespace tes

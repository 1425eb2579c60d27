// Test double for the file seam: a file held in memory, with knobs to hand
// out reads in small pieces and to fail reads or writes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/files.h"

namespace tes::testing {

class MemoryFile final : public File {
 public:
  MemoryFile() = default;
  explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  bool Read(void* data, std::size_t size, std::size_t* got) override {
    *got = 0;
    readRequests.push_back(size);
    if (failReads) return false;
    const std::size_t n = std::min({size, bytes_.size() - pos_, maxReadPiece});
    if (n > 0) std::memcpy(data, bytes_.data() + pos_, n);
    pos_ += n;
    *got = n;
    ++reads;
    return true;
  }
  bool Write(const void* data, std::size_t size) override {
    if (failWrites) return false;
    writeSizes.push_back(size);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.resize(std::max(bytes_.size(), pos_ + size));
    std::copy(p, p + size, bytes_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ += size;
    ++writes;
    return true;
  }
  bool Seek(std::uint64_t offset) override {
    pos_ = static_cast<std::size_t>(offset);
    return true;
  }
  std::optional<std::uint64_t> Size() override { return bytes_.size(); }
  bool Truncate() override {
    bytes_.resize(pos_);
    return true;
  }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  std::size_t maxReadPiece = SIZE_MAX;  // a Read hands out at most this much
  bool failReads = false;
  bool failWrites = false;
  int reads = 0;
  int writes = 0;
  std::vector<std::size_t> readRequests;  // the size asked for by each Read
  std::vector<std::size_t> writeSizes;    // the size of each successful Write

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace tes::testing

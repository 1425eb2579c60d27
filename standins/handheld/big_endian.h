// Big-endian (handheld order) byte helpers of the simulated handheld.
//  - Load/Store: raw access at a position the caller has checked, the shared
//    ones of platform/byte_coding.h (their exact bytes are pinned there).
//  - Put: appends to a growing buffer.
//  - BigEndianReader: consumes a byte range and fails on short input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_coding.h"

namespace tes::sim {

inline void PutBe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  PutBe16(out, static_cast<std::uint16_t>(v >> 16));
  PutBe16(out, static_cast<std::uint16_t>(v));
}

// Reads values in handheld order from a fixed range; every read past the end
// fails (returns false) and leaves the position where it was.
class BigEndianReader {
 public:
  explicit BigEndianReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return bytes_.size() - pos_; }
  bool Seek(std::size_t pos) {
    if (pos > bytes_.size()) return false;
    pos_ = pos;
    return true;
  }
  bool Skip(std::size_t n) { return n <= Remaining() && Seek(pos_ + n); }
  bool U8(std::uint8_t& v) {
    if (Remaining() < 1) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (Remaining() < 2) return false;
    v = LoadBE16(bytes_.data() + pos_);
    pos_ += 2;
    return true;
  }
  bool U24(std::uint32_t& v) {
    if (Remaining() < 3) return false;
    const std::uint8_t* p = bytes_.data() + pos_;
    v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    pos_ += 3;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (Remaining() < 4) return false;
    v = LoadBE32(bytes_.data() + pos_);
    pos_ += 4;
    return true;
  }
  bool Bytes(std::size_t n, std::span<const std::uint8_t>& out) {
    if (Remaining() < n) return false;
    out = bytes_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  // A NUL-terminated string that must end inside the range; the NUL is consumed.
  bool CString(std::string& out) {
    for (std::size_t i = pos_; i < bytes_.size(); ++i) {
      if (bytes_[i] == 0) {
        out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), i - pos_);
        pos_ = i + 1;
        return true;
      }
    }
    return false;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace tes::sim

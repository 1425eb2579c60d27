// Raw loads and stores of fixed-width values on byte arrays in a stated byte
// order, on any alignment and any host byte order. The caller guarantees
// that the bytes exist (bounds are checked one tier up, by the decoders that
// use these). Little-endian is the order of the PC's files, registry values
// and window messages; big-endian that of the handheld's records and remote
// call blocks.
//
// The little-endian forms copy the value's bytes as they are when the host
// is little-endian (one move instead of a shift and a store per byte: the
// exchange file is mostly such values) and spell them out one byte at a time
// otherwise. Both give the same bytes; the tests hold either way.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

namespace tes {

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

inline std::uint16_t LoadLE16(const std::uint8_t* p) {
  if constexpr (kLittleEndianHost) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  if constexpr (kLittleEndianHost) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t LoadLE64(const std::uint8_t* p) {
  if constexpr (kLittleEndianHost) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<std::uint64_t>(LoadLE32(p)) |
         (static_cast<std::uint64_t>(LoadLE32(p + 4)) << 32);
}
inline void StoreLE16(std::uint8_t* p, std::uint16_t v) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(p, &v, sizeof v);
  } else {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  }
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(p, &v, sizeof v);
  } else {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
  }
}
inline void StoreLE64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (kLittleEndianHost) {
    std::memcpy(p, &v, sizeof v);
  } else {
    StoreLE32(p, static_cast<std::uint32_t>(v));
    StoreLE32(p + 4, static_cast<std::uint32_t>(v >> 32));
  }
}

// Big-endian: spelled out one byte at a time on every host.
inline std::uint16_t LoadBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t LoadBE32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
inline void StoreBE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace tes

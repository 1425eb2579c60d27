// One conduit's registration as the conduit manager holds it, and the conduit
// backup file ("date.bak", "addr.bak") that keeps a replaced registration
// until the product's sibling conduit is removed again.
//
// Backup file: the twelve fields in declaration order, nothing before,
// between or after them. A text is a length prefix and its bytes, without a
// terminator: below 255 one byte; 255 to 65533 the byte 0xFF and a 16-bit
// length; longer 0xFF, 0xFFFF and a 32-bit length. An integer is 4 bytes.
// Every number is little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tes {

struct CConduitRegistration {
  std::string creator;
  std::string name;  // full path of the conduit library
  std::string directory;
  std::string remote;
  std::string file;
  std::int32_t integrate = 0;
  std::string info;
  std::int32_t priority = 0;
  std::string user;
  std::string title;
  std::string module;
  std::string argument;
  bool operator==(const CConduitRegistration&) const = default;
};

std::vector<std::uint8_t> EncodeConduitRegistration(const CConduitRegistration& registration);

// Reads the twelve fields from the first `size` bytes; nullopt when they are
// cut short or a length prefix is malformed. Bytes after the last field are
// ignored, as the file's reader always did.
std::optional<CConduitRegistration> DecodeConduitRegistration(const std::uint8_t* data,
                                                              std::size_t size);

}  // namespace tes

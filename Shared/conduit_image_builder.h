// Test support: PE images of libraries, written field by field, for the
// tests of the conduit library reader and of the tools that register
// conduits only when the reader says they are conduits.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_coding.h"

namespace tes::test {

// A minimal PE image written field by field: DOS header, PE signature, COFF
// header, a PE32 optional header with 16 data directories, one section
// (".edata", file offset 0x200, RVA 0x1000) holding the export directory, the
// name pointer table and the names.
struct ImageShape {
  std::uint16_t machine = 0x014C;
  std::uint16_t characteristics = 0x2102;  // DLL, 32-bit machine, executable
  std::uint16_t optional_magic = 0x010B;
  std::vector<std::string> exports = {"GetConduitName", "GetConduitVersion", "OpenConduit"};
  bool with_export_directory = true;
};

inline constexpr std::uint32_t kSectionRva = 0x1000;
inline constexpr std::uint32_t kSectionOffset = 0x200;

inline void Put16(std::vector<std::uint8_t>& image, std::size_t at, std::uint16_t v) {
  StoreLE16(image.data() + at, v);
}
inline void Put32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t v) {
  StoreLE32(image.data() + at, v);
}

inline std::vector<std::uint8_t> BuildImage(const ImageShape& shape) {
  std::vector<std::uint8_t> image(kSectionOffset + 0x200, 0);
  image[0] = 'M';
  image[1] = 'Z';
  const std::size_t pe = 0x80;
  Put32(image, 0x3C, pe);
  image[pe] = 'P';
  image[pe + 1] = 'E';
  Put16(image, pe + 4, shape.machine);
  Put16(image, pe + 6, 1);     // sections
  Put16(image, pe + 20, 224);  // optional header size (PE32, 16 directories)
  Put16(image, pe + 22, shape.characteristics);
  const std::size_t optional = pe + 24;
  Put16(image, optional, shape.optional_magic);
  Put32(image, optional + 92, 16);  // NumberOfRvaAndSizes
  if (shape.with_export_directory) {
    Put32(image, optional + 96, kSectionRva);
    Put32(image, optional + 100, 0x100);
  }
  const std::size_t section = optional + 224;
  std::memcpy(image.data() + section, ".edata", 6);
  Put32(image, section + 8, 0x200);            // VirtualSize
  Put32(image, section + 12, kSectionRva);     // VirtualAddress
  Put32(image, section + 16, 0x200);           // SizeOfRawData
  Put32(image, section + 20, kSectionOffset);  // PointerToRawData
  // Export directory at the section's start; name pointers at +40; names after.
  Put32(image, kSectionOffset + 24, static_cast<std::uint32_t>(shape.exports.size()));
  Put32(image, kSectionOffset + 32, kSectionRva + 40);
  std::uint32_t name_at = 40 + 4 * static_cast<std::uint32_t>(shape.exports.size());
  for (std::size_t i = 0; i < shape.exports.size(); ++i) {
    Put32(image, kSectionOffset + 40 + 4 * i, kSectionRva + name_at);
    std::memcpy(image.data() + kSectionOffset + name_at, shape.exports[i].c_str(),
                shape.exports[i].size() + 1);
    name_at += static_cast<std::uint32_t>(shape.exports[i].size()) + 1;
  }
  return image;
}

// The bytes of a minimal conduit library, as a file's content.
inline std::string ConduitImageText() {
  const std::vector<std::uint8_t> image = BuildImage({});
  return std::string(image.begin(), image.end());
}

}  // namespace tes::test

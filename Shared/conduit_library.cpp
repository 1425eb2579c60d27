#include "Shared/conduit_library.h"

#include <array>
#include <cstring>

#include "platform/byte_coding.h"

namespace tes {
namespace {

// PE/COFF offsets and values (little-endian throughout).
constexpr std::uint64_t kDosNewHeaderOffset = 0x3C;  // e_lfanew
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kCharacteristicDll = 0x2000;
constexpr std::uint16_t kOptionalMagicPe32 = 0x010B;
constexpr std::size_t kPe32RvaCountOffset = 92;     // NumberOfRvaAndSizes
constexpr std::size_t kPe32DirectoriesOffset = 96;  // first data directory
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kExportDirectorySize = 40;
constexpr std::size_t kExportNameCountOffset = 24;  // NumberOfNames
constexpr std::size_t kExportNamesOffset = 32;      // AddressOfNames
// A PE image has at most 96 sections (the loader's own limit).
constexpr std::uint16_t kMaxSections = 96;
constexpr std::size_t kNamePiece = 256;  // name RVAs read at a time

// Where the bytes come from: a buffer, or a file read piece by piece.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // Reads exactly size bytes at offset; false when any of them is missing.
  virtual bool ReadAt(std::uint64_t offset, void* out, std::size_t size) = 0;
};

class BufferSource final : public ImageSource {
 public:
  explicit BufferSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
    if (size != 0) std::memcpy(out, bytes_.data() + offset, size);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ImageSource {
 public:
  explicit FileSource(File& file) : file_(file) {}
  bool ReadAt(std::uint64_t offset, void* out, std::size_t size) override {
    // A refused seek says nothing about the file, as a failed read does not.
    if (!file_.Seek(offset)) {
      failed_ = true;
      return false;
    }
    auto* at = static_cast<std::uint8_t*>(out);
    while (size > 0) {
      std::size_t got = 0;
      if (!file_.Read(at, size, &got)) {
        failed_ = true;
        return false;
      }
      if (got == 0) return false;  // the end of the file
      at += got;
      size -= got;
    }
    return true;
  }
  // Whether a read failed (as opposed to reaching the end of the file).
  bool Failed() const { return failed_; }

 private:
  File& file_;
  bool failed_ = false;
};

struct Section {
  std::uint32_t virtual_address;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
};

// The file offset of `size` bytes at an RVA, when one section holds them all
// in the file.
std::optional<std::uint64_t> FileOffsetOf(const std::vector<Section>& sections, std::uint32_t rva,
                                          std::uint64_t size) {
  for (const Section& s : sections) {
    if (rva < s.virtual_address) continue;
    const std::uint64_t into = rva - s.virtual_address;
    if (into < s.raw_size && size <= s.raw_size - into) return s.raw_offset + into;
  }
  return std::nullopt;
}

// Whether the NUL-terminated name at an RVA is `wanted`, reading no more
// than the wanted name and its NUL.
bool NameIs(ImageSource& source, const std::vector<Section>& sections, std::uint32_t rva,
            const char* wanted) {
  const std::size_t length = std::strlen(wanted) + 1;
  const auto offset = FileOffsetOf(sections, rva, length);
  if (!offset) return false;
  std::array<char, 32> name{};
  if (length > name.size() || !source.ReadAt(*offset, name.data(), length)) return false;
  return std::memcmp(name.data(), wanted, length) == 0;
}

ConduitLibraryFacts Verdict(ConduitLibraryVerdict verdict) {
  ConduitLibraryFacts facts;
  facts.verdict = verdict;
  return facts;
}

ConduitLibraryFacts Inspect(ImageSource& source) {
  // Phase 1: the DOS stub points at the PE signature and the COFF header.
  std::uint8_t dos[2];
  std::uint8_t new_header[4];
  if (!source.ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z' ||
      !source.ReadAt(kDosNewHeaderOffset, new_header, sizeof new_header)) {
    return Verdict(ConduitLibraryVerdict::kNotPeImage);
  }
  const std::uint64_t pe = LoadLE32(new_header);
  std::uint8_t coff[4 + kCoffHeaderSize];
  if (!source.ReadAt(pe, coff, sizeof coff) || std::memcmp(coff, "PE\0\0", 4) != 0) {
    return Verdict(ConduitLibraryVerdict::kNotPeImage);
  }
  const std::uint16_t machine = LoadLE16(coff + 4);
  const std::uint16_t section_count = LoadLE16(coff + 6);
  const std::uint16_t optional_size = LoadLE16(coff + 20);
  const std::uint16_t characteristics = LoadLE16(coff + 22);
  if (machine != kMachineI386) return Verdict(ConduitLibraryVerdict::kNotI386);
  if ((characteristics & kCharacteristicDll) == 0) return Verdict(ConduitLibraryVerdict::kNotDll);

  // Phase 2: the optional header's export directory and the section table.
  const std::uint64_t optional = pe + sizeof coff;
  std::uint8_t head[kPe32DirectoriesOffset + 8];
  if (optional_size < sizeof head || section_count > kMaxSections ||
      !source.ReadAt(optional, head, sizeof head) || LoadLE16(head) != kOptionalMagicPe32) {
    return Verdict(ConduitLibraryVerdict::kNotPeImage);
  }
  ConduitLibraryFacts facts;
  facts.verdict = ConduitLibraryVerdict::kConduit;
  std::uint32_t export_rva = 0;
  if (LoadLE32(head + kPe32RvaCountOffset) >= 1)
    export_rva = LoadLE32(head + kPe32DirectoriesOffset);
  std::vector<Section> sections;
  for (std::uint16_t i = 0; i < section_count; ++i) {
    std::uint8_t raw[kSectionHeaderSize];
    if (!source.ReadAt(optional + optional_size + i * kSectionHeaderSize, raw, sizeof raw)) {
      return Verdict(ConduitLibraryVerdict::kNotPeImage);
    }
    sections.push_back({LoadLE32(raw + 12), LoadLE32(raw + 16), LoadLE32(raw + 20)});
  }

  // Phase 3: the export names, looked up for the three a conduit needs.
  std::array<bool, std::size(kConduitExports)> found{};
  if (export_rva != 0) {
    const auto directory = FileOffsetOf(sections, export_rva, kExportDirectorySize);
    std::uint8_t exports[kExportDirectorySize];
    if (!directory || !source.ReadAt(*directory, exports, sizeof exports)) {
      return Verdict(ConduitLibraryVerdict::kNotPeImage);
    }
    const std::uint32_t name_count = LoadLE32(exports + kExportNameCountOffset);
    const std::uint32_t names_rva = LoadLE32(exports + kExportNamesOffset);
    const auto names = FileOffsetOf(sections, names_rva, std::uint64_t{name_count} * 4);
    if (name_count != 0 && !names) return Verdict(ConduitLibraryVerdict::kNotPeImage);
    std::array<std::uint8_t, kNamePiece * 4> piece;
    for (std::uint32_t first = 0; first < name_count; first += kNamePiece) {
      const std::uint32_t count = std::min<std::uint32_t>(kNamePiece, name_count - first);
      if (!source.ReadAt(*names + std::uint64_t{first} * 4, piece.data(), count * 4)) {
        return Verdict(ConduitLibraryVerdict::kNotPeImage);
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t name_rva = LoadLE32(piece.data() + i * 4);
        for (std::size_t k = 0; k < found.size(); ++k) {
          if (!found[k] && NameIs(source, sections, name_rva, kConduitExports[k])) found[k] = true;
        }
      }
    }
  }
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (!found[k]) facts.missing_exports.emplace_back(kConduitExports[k]);
  }
  if (!facts.missing_exports.empty()) facts.verdict = ConduitLibraryVerdict::kMissingExports;
  return facts;
}

}  // namespace

ConduitLibraryFacts InspectConduitLibrary(std::span<const std::uint8_t> image) {
  BufferSource source(image);
  return Inspect(source);
}

std::optional<ConduitLibraryFacts> InspectConduitLibraryFile(Files& files,
                                                             const std::string& path) {
  auto file = files.Open(path, OpenMode::kRead);
  if (!file) return std::nullopt;
  FileSource source(*file);
  ConduitLibraryFacts facts = Inspect(source);
  // A read that failed says nothing about the file; the end of it does.
  if (source.Failed()) return std::nullopt;
  return facts;
}

std::string DescribeConduitLibraryVerdict(const ConduitLibraryFacts& facts) {
  switch (facts.verdict) {
    case ConduitLibraryVerdict::kConduit:
      return "a HotSync conduit library";
    case ConduitLibraryVerdict::kNotPeImage:
      return "not a Windows library (no valid PE image)";
    case ConduitLibraryVerdict::kNotI386:
      return "a library for another processor, not a 32-bit Windows library";
    case ConduitLibraryVerdict::kNotDll:
      return "a Windows program, not a library";
    case ConduitLibraryVerdict::kMissingExports: {
      std::string text = "a 32-bit library without the conduit functions ";
      for (std::size_t i = 0; i < facts.missing_exports.size(); ++i) {
        if (i != 0) text += i + 1 == facts.missing_exports.size() ? " and " : ", ";
        text += facts.missing_exports[i];
      }
      return text;
    }
  }
  return "not a HotSync conduit library";
}

}  // namespace tes

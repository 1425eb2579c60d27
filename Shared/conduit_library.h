// Whether a file is a HotSync conduit library, read from its bytes and never
// loaded: a PE image for i386 with the DLL flag whose export table names the
// three functions every conduit has. Loading a library to ask would run its
// code (DllMain) inside the registration tools; reading it runs nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tes {

enum class ConduitLibraryVerdict {
  kConduit,         // everything below holds
  kNotPeImage,      // no DOS and PE header, or a header or table that does not fit the file
  kNotI386,         // a PE image for another processor (a 64-bit library, say)
  kNotDll,          // a program, not a library
  kMissingExports,  // a 32-bit library that lacks a conduit's exports
};

struct ConduitLibraryFacts {
  ConduitLibraryVerdict verdict = ConduitLibraryVerdict::kNotPeImage;
  // With kMissingExports: which of kConduitExports the export table lacks.
  std::vector<std::string> missing_exports;
};

// The exports that make a library a conduit, in the order they are reported.
inline constexpr const char* kConduitExports[] = {"OpenConduit", "GetConduitName",
                                                  "GetConduitVersion"};

// The verdict on the bytes of a whole file.
ConduitLibraryFacts InspectConduitLibrary(std::span<const std::uint8_t> image);

// The verdict on a file, read through the files seam piece by piece (only
// the headers, the section table and the export names are read, so a large
// file costs no more than a small one); nullopt when it cannot be opened or
// read.
std::optional<ConduitLibraryFacts> InspectConduitLibraryFile(Files& files, const std::string& path);

// The verdict in words, for messages and reports ("a 64-bit library", ...).
std::string DescribeConduitLibraryVerdict(const ConduitLibraryFacts& facts);

}  // namespace tes

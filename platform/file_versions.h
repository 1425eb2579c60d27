// File version seam: the version a program or library file carries in its
// version resource, read as data - the file is never loaded or run. Kept out
// of the services every deliverable links, so that only the program that
// asks imports the system's version library.
#pragma once
#include <optional>
#include <string>

namespace tes {

class FileVersions {
 public:
  virtual ~FileVersions() = default;
  // The file version ("1.0.0.0"), or nullopt when the file has no version
  // resource or cannot be read.
  virtual std::optional<std::string> VersionOf(const std::string& path) = 0;
};

// The platform's own (Win32: the version resource; simulated: what a test set).
FileVersions& DefaultFileVersions();

}  // namespace tes

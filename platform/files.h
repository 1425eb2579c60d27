// File seam: every file the deliverables read or write goes through here.
//
// Paths are Windows-style texts (backslash separators, 8-bit code page). The
// native implementation maps them onto the host: each backslash becomes '/',
// so "\tmp\x\TYCND.LOG" is /tmp/x/TYCND.LOG, and the module path seam hands out
// host paths in the same backslash form. A leading drive ("C:") is looked up in
// the simulated drive map (see platform/sim/sim_files.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tes {

class File {
 public:
  virtual ~File() = default;
  // Reads up to size bytes; *got receives how many were read (0 at the end).
  virtual bool Read(void* data, std::size_t size, std::size_t* got) = 0;
  virtual bool Write(const void* data, std::size_t size) = 0;
  virtual bool Seek(std::uint64_t offset) = 0;  // from the start
  virtual std::optional<std::uint64_t> Size() = 0;
  virtual bool Truncate() = 0;  // cut the file at the current position
};

enum class OpenMode {
  kRead,                // existing file, read only, others may read too
  kReadBesideWriters,   // existing file, read only, others may read and write
                        // (a log its writer keeps open)
  kCreateWrite,         // create or truncate, write only
  kReadWriteExclusive,  // existing file, read and write, sharing denied
  kCreateExclusive,     // create a new empty file (fails when it exists), read and write, sharing
                        // denied
};

enum class OpenError { kNone, kNotFound, kSharingViolation, kOther };

// Two folder paths by their text: letter case (ASCII) aside, with or without
// a final backslash. What SameFolder falls back on.
bool SameFolderText(const std::string& a, const std::string& b);

class Files {
 public:
  virtual ~Files() = default;
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                                     OpenError* error = nullptr) = 0;
  // True when the file system reports attributes for the path (directories count).
  virtual bool Exists(const std::string& path) = 0;
  // Copies, replacing an existing target; no folder is created.
  virtual bool Copy(const std::string& from, const std::string& to) = 0;
  virtual bool Delete(const std::string& path) = 0;
  // Moves a file into place, replacing an existing target.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  // Whether two folder paths name the same folder: a folder may be written
  // by its long name or its short (8.3) name, in any letter case, with or
  // without a final backslash. Folders the file system does not know are
  // compared by their text alone.
  virtual bool SameFolder(const std::string& a, const std::string& b);
  // The running user's folder for temporary files, ending in a backslash;
  // empty when the system names none.
  virtual std::string TemporaryFolder() { return {}; }
};

}  // namespace tes

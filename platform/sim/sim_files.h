// The simulated file seam: Windows-style paths mapped onto real host files.
//
// Natively each backslash becomes '/' and a leading drive ("C:") is replaced by
// the host directory the drive map gives for it (a path on an unmapped drive
// does not exist). In the Windows build the paths are real ones; a mapped drive
// is redirected the same way. Sharing follows Windows: readers share with
// readers, every other opener holds the file alone (natively a non-blocking
// flock, so a second opener - in this process or another - gets
// kSharingViolation). Every call is counted in the instance's fault plan,
// which a test can use to make any call fail.
#pragma once
#include <string>

#include "platform/files.h"
#include "platform/sim/faults.h"

namespace tes::sim {

class SimFiles final : public Files {
 public:
  // Fault kinds: "FileOpen" (the injected result is the OpenError value to
  // report, kOther when it is not one), "FileRead", "FileWrite", "FileSeek",
  // "FileSize", "FileTruncate", "FileExists", "FileCopy", "FileDelete",
  // "FileRename".
  FaultPlan& Faults() { return faults_; }

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             OpenError* error = nullptr) override;
  bool Exists(const std::string& path) override;
  bool Copy(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  // By the long forms of both (ShortFormOf's table), letter case aside.
  bool SameFolder(const std::string& a, const std::string& b) override;
  // The environment's TEMP (a Windows-style path), else the host's TMPDIR
  // or /tmp in backslash form; ending in a backslash.
  std::string TemporaryFolder() override;

  // The drive map is process-wide (the module seam resolves library paths
  // through it too). An empty host directory removes the drive's entry.
  static void MapDrive(char drive, const std::string& hostDirectory);
  static void ClearDriveMap();
  // The host path of a Windows-style path; empty when its drive is not mapped.
  static std::string HostPath(const std::string& path);
  // The backslash form of a host path ('/' becomes '\').
  static std::string WindowsPath(const std::string& hostPath);

  // Short (8.3) names, process-wide like the drive map: the simulated drive
  // keeps shortFolder as the short form of longFolder (both full paths in
  // backslash form); an empty shortFolder takes the entry out. Without an
  // entry a folder has no short name (as on a volume that makes none).
  // Every path is looked up by its long form, so a path through a short
  // folder reaches the same host files. The table is kept in the
  // environment (TES_SIM_SHORT_NAMES), so processes started afterwards see
  // the same short names.
  static void SetShortName(const std::string& longFolder, const std::string& shortFolder);
  static void ClearShortNames();
  // The path with the longest folder that has a short name replaced by that
  // name; empty when no folder on it has one.
  static std::string ShortFormOf(const std::string& path);
  // The path with a short folder at its start replaced by the long one
  // (the path itself when none is).
  static std::string LongFormOf(const std::string& path);

  // The process-wide instance in force by default.
  static SimFiles& Default();

 private:
  FaultPlan faults_;
};

}  // namespace tes::sim

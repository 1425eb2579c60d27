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

  // The drive map is process-wide (the module seam resolves library paths
  // through it too). An empty host directory removes the drive's entry.
  static void MapDrive(char drive, const std::string& hostDirectory);
  static void ClearDriveMap();
  // The host path of a Windows-style path; empty when its drive is not mapped.
  static std::string HostPath(const std::string& path);
  // The backslash form of a host path ('/' becomes '\').
  static std::string WindowsPath(const std::string& hostPath);

  // The process-wide instance in force by default.
  static SimFiles& Default();

 private:
  FaultPlan faults_;
};

}  // namespace tes::sim

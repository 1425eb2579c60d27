/*
 * Stores one conduit registration per file, with the byte format left to the encoder and decoder.
 * Writing and copying both fill a temporary file next to the target and rename it over the target
 * only on success; on failure the temporary is removed. Reading sorts its outcome into missing,
 * unusable or read, and touches the caller's record only in the last case.
 */
#include "tesinstall/backup_file.h"

#include <cstdint>
#include <vector>

#include "platform/services.h"

namespace tes {
namespace {

constexpr std::uint64_t kMaxBackupFileSize = 16u << 20;  // far beyond any registration

// Backup files are written beside their final name and moved into place, so
// an interrupted write never destroys an earlier good backup.
std::string TemporaryPathFor(const std::string& path) { return path + ".tmp"; }

void DiscardTemporary(const std::string& temporary) {
  Files& files = *CurrentServices().files;
  if (files.Exists(temporary)) files.Delete(temporary);
}

bool WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  Files& files = *CurrentServices().files;
  const std::string temporary = TemporaryPathFor(path);
  // Declared outside the block, whose end destroys the file handle before the rename needs the
  // path.
  bool written = false;
  {
    auto file = files.Open(temporary, OpenMode::kCreateWrite);
    // An empty vector skips Write, since its data() may be null; creating the file is then enough.
    written = file && (bytes.empty() || file->Write(bytes.data(), bytes.size()));
  }
  if (written && files.Rename(temporary, path)) return true;
  DiscardTemporary(temporary);
  return false;
}

}  // namespace

bool CopyBackupFile(const std::string& from, const std::string& to) {
  Files& files = *CurrentServices().files;
  const std::string temporary = TemporaryPathFor(to);
  if (files.Copy(from, temporary) && files.Rename(temporary, to)) return true;
  DiscardTemporary(temporary);
  return false;
}

BackupFile ReadBackupFile(const std::string& path, CConduitRegistration* record) {
  OpenError error = OpenError::kNone;
  auto file = CurrentServices().files->Open(path, OpenMode::kRead, &error);
  if (!file) return error == OpenError::kNotFound ? BackupFile::kMissing : BackupFile::kUnusable;
  auto size = file->Size();
  // Checked before the allocation below, so a huge or unknown size cannot demand that much memory.
  if (!size || *size > kMaxBackupFileSize) return BackupFile::kUnusable;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  std::size_t total = 0;
  // Read may deliver fewer bytes than asked, hence the loop; zero bytes means the end came early.
  while (total < bytes.size()) {
    std::size_t got = 0;
    if (!file->Read(bytes.data() + total, bytes.size() - total, &got)) {
      return BackupFile::kUnusable;
    }
    if (got == 0) break;
    total += got;
  }
  // Only the bytes that arrived are decoded, so a file cut short inside a field is reported as
  // unusable.
  auto decoded = DecodeConduitRegistration(bytes.data(), total);
  if (!decoded) return BackupFile::kUnusable;
  *record = *decoded;
  return BackupFile::kRead;
}

bool WriteBackupFile(const std::string& path, const CConduitRegistration& record) {
  return WriteFileAtomically(path, EncodeConduitRegistration(record));
}

bool DeleteBackupFile(const std::string& path) { return CurrentServices().files->Delete(path); }

}  // namespace tes

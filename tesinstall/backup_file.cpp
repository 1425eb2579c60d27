/*
 * Reads a conduit backup file whole, decodes it into a registration, and tells an absent file from
 * an unusable one. The caller's record is written only once decoding has succeeded.
 */
#include "tesinstall/backup_file.h"

#include <cstdint>
#include <vector>

#include "platform/services.h"

namespace tes {
namespace {

constexpr std::uint64_t kMaxBackupFileSize = 16u << 20;  // far beyond any registration

}  // namespace

BackupFile ReadBackupFile(const std::string& path, CConduitRegistration* record) {
  OpenError error = OpenError::kNone;
  auto file = CurrentServices().files->Open(path, OpenMode::kRead, &error);
  if (!file) return error == OpenError::kNotFound ? BackupFile::kMissing : BackupFile::kUnusable;
  auto size = file->Size();
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (!size || *size > kMaxBackupFileSize) return BackupFile::kUnusable;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  std::size_t total = 0;
  while (total < bytes.size()) {
    std::size_t got = 0;
    if (!file->Read(bytes.data() + total, bytes.size() - total, &got)) {
      return BackupFile::kUnusable;
    }
    // The file ended before its stated size; the decoder is given only the bytes read.
    if (got == 0) break;
    total += got;
  }
  auto decoded = DecodeConduitRegistration(bytes.data(), total);
  if (!decoded) return BackupFile::kUnusable;
  *record = *decoded;
  return BackupFile::kRead;
}

bool DeleteBackupFile(const std::string& path) { return CurrentServices().files->Delete(path); }

}  // namespace tes

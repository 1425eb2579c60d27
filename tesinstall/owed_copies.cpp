/*
 * Names the files kept in a tool folder, and reads, replaces and deletes files through the
 * platform's Files service. Folder and file name are simply joined, so a folder passed in must
 * already end in its separator. A write goes to a temporary name first, and reading tells a
 * missing file from one that is there but cannot be read.
 */
#include "tesinstall/owed_copies.h"

#include "platform/services.h"

namespace tes {
namespace {

constexpr std::uint64_t kMaxCopyBytes = 16u << 20;  // far beyond any journal or registration
constexpr int kMaxKeptAside = 100;

std::string TemporaryPathFor(const std::string& path) { return path + ".tmp"; }

}  // namespace

std::string AccountToken() {
  std::string token = CurrentServices().modules->AccountName();
  return token.empty() ? "user" : token;
}

std::string JournalCopyPath(const std::string& folder, const ConduitDefinition& conduit) {
  return folder + conduit.creator + "." + AccountToken() + ".jnl";
}

std::string SharedBackupPath(const std::string& folder, const ConduitDefinition& conduit) {
  return folder + conduit.backupFile;
}

std::string KeptAsidePath(const std::string& folder, const ConduitDefinition& conduit) {
  const std::string stem = folder + conduit.creator + "." + AccountToken();
  Files& files = *CurrentServices().files;
  std::string path = stem + ".kept";
  // With "date.user.kept" and "date.user.2.kept" taken, n reaches 3 and the free name
  // "date.user.3.kept" ends the loop.
  for (int n = 2; n <= kMaxKeptAside && files.Exists(path); ++n) {
    path = stem + "." + std::to_string(n) + ".kept";
  }
  return path;
}

FileFound ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
  OpenError error = OpenError::kNone;
  auto file = CurrentServices().files->Open(path, OpenMode::kRead, &error);
  if (!file) return error == OpenError::kNotFound ? FileFound::kMissing : FileFound::kUnreadable;
  auto size = file->Size();
  // Checked before the buffer is sized; exactly 16 MiB (16777216 bytes) still passes.
  if (!size || *size > kMaxCopyBytes) return FileFound::kUnreadable;
  bytes->assign(static_cast<std::size_t>(*size), 0);
  std::size_t total = 0;
  while (total < bytes->size()) {
    std::size_t got = 0;
    if (!file->Read(bytes->data() + total, bytes->size() - total, &got)) {
      return FileFound::kUnreadable;
    }
    // The file ended before its stated size; the buffer is then cut to what was read.
    if (got == 0) break;
    total += got;
  }
  bytes->resize(total);
  return FileFound::kRead;
}

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  Files& files = *CurrentServices().files;
  const std::string temporary = TemporaryPathFor(path);
  bool written = false;
  {
    // The inner block closes the file before the rename, as Windows does not normally rename an
    // open file.
    auto file = files.Open(temporary, OpenMode::kCreateWrite);
    written = file && (bytes.empty() || file->Write(bytes.data(), bytes.size()));
  }
  if (written && files.Rename(temporary, path)) return true;
  if (files.Exists(temporary)) files.Delete(temporary);
  return false;
}

bool DeleteFileIfThere(const std::string& path) {
  Files& files = *CurrentServices().files;
  if (files.Delete(path)) return true;
  OpenError error = OpenError::kNone;
  // A failed delete counts as done only when opening proves that nothing is there.
  auto file = files.Open(path, OpenMode::kRead, &error);
  return !file && error == OpenError::kNotFound;
}

}  // namespace tes

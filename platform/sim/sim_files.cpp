#include "platform/sim/sim_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <limits>
#include <map>

#include "platform/sim/sim_instances.h"

namespace tes::sim {
namespace {

std::map<char, std::string>& DriveMap() {
  // Never destroyed: files may still be written while the process exits.
  static auto* drives = new std::map<char, std::string>;
  return *drives;
}

char DriveKey(char drive) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
}

bool HasDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// Owns one host descriptor; closing it also releases its flock.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool ReadAll(int fd, void* data, std::size_t size, std::size_t* got) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, static_cast<char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

class SimFile final : public File {
 public:
  SimFile(int fd, FaultPlan* faults) : fd_(fd), faults_(faults) {}

  bool Read(void* data, std::size_t size, std::size_t* got) override {
    *got = 0;
    if (faults_->Check("FileRead")) return false;
    return ReadAll(fd_.get(), data, size, got);
  }
  bool Write(const void* data, std::size_t size) override {
    if (faults_->Check("FileWrite")) return false;
    return WriteAll(fd_.get(), data, size);
  }
  bool Seek(std::uint64_t offset) override {
    if (faults_->Check("FileSeek")) return false;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return ::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) >= 0;
  }
  std::optional<std::uint64_t> Size() override {
    if (faults_->Check("FileSize")) return std::nullopt;
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }
  bool Truncate() override {
    if (faults_->Check("FileTruncate")) return false;
    const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    return at >= 0 && ::ftruncate(fd_.get(), at) == 0;
  }

 private:
  Descriptor fd_;
  FaultPlan* faults_;
};

// Opens a host file with Windows-like sharing: readers share, everyone else
// holds the file alone. Creating-with-truncation truncates only once the lock
// is held, so it never cuts a file another opener holds.
int OpenHost(const std::string& host, OpenMode mode, OpenError* error) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead: flags |= O_RDONLY; break;
    case OpenMode::kCreateWrite: flags |= O_WRONLY | O_CREAT; break;
    case OpenMode::kReadWriteExclusive: flags |= O_RDWR; break;
    case OpenMode::kCreateExclusive: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  if (host.empty()) {
    *error = OpenError::kNotFound;
    return -1;
  }
  Descriptor fd(::open(host.c_str(), flags, 0666));
  if (fd.get() < 0) {
    *error = (errno == ENOENT || errno == ENOTDIR) ? OpenError::kNotFound : OpenError::kOther;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    *error = OpenError::kOther;  // Windows does not open a directory as a file either
    return -1;
  }
  const int lock = mode == OpenMode::kRead ? LOCK_SH : LOCK_EX;
  if (::flock(fd.get(), lock | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? OpenError::kSharingViolation : OpenError::kOther;
    return -1;
  }
  if (mode == OpenMode::kCreateWrite && ::ftruncate(fd.get(), 0) != 0) {
    *error = OpenError::kOther;
    return -1;
  }
  *error = OpenError::kNone;
  return fd.release();
}

}  // namespace

std::unique_ptr<File> SimFiles::Open(const std::string& path, OpenMode mode, OpenError* error) {
  OpenError ignored = OpenError::kNone;
  OpenError& result = error ? *error : ignored;
  if (const auto fault = faults_.Check("FileOpen")) {
    const bool known = *fault >= static_cast<std::int32_t>(OpenError::kNotFound) &&
                       *fault <= static_cast<std::int32_t>(OpenError::kOther);
    result = known ? static_cast<OpenError>(*fault) : OpenError::kOther;
    return nullptr;
  }
  const int fd = OpenHost(HostPath(path), mode, &result);
  if (fd < 0) return nullptr;
  return std::make_unique<SimFile>(fd, &faults_);
}

bool SimFiles::Exists(const std::string& path) {
  if (faults_.Check("FileExists")) return false;
  const std::string host = HostPath(path);
  struct stat info {};
  return !host.empty() && ::stat(host.c_str(), &info) == 0;
}

bool SimFiles::Copy(const std::string& from, const std::string& to) {
  if (faults_.Check("FileCopy")) return false;
  OpenError error = OpenError::kNone;
  Descriptor source(OpenHost(HostPath(from), OpenMode::kRead, &error));
  if (source.get() < 0) return false;
  Descriptor target(OpenHost(HostPath(to), OpenMode::kCreateWrite, &error));
  if (target.get() < 0) return false;
  char buffer[16384];
  for (;;) {
    std::size_t got = 0;
    if (!ReadAll(source.get(), buffer, sizeof buffer, &got)) return false;
    if (got == 0) return true;
    if (!WriteAll(target.get(), buffer, got)) return false;
  }
}

bool SimFiles::Delete(const std::string& path) {
  if (faults_.Check("FileDelete")) return false;
  const std::string host = HostPath(path);
  if (host.empty()) return false;
  // A file someone holds open cannot be deleted on Windows.
  Descriptor held(::open(host.c_str(), O_RDONLY | O_CLOEXEC));
  if (held.get() >= 0 && ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) return false;
  return ::unlink(host.c_str()) == 0;
}

bool SimFiles::Rename(const std::string& from, const std::string& to) {
  if (faults_.Check("FileRename")) return false;
  const std::string hostFrom = HostPath(from);
  const std::string hostTo = HostPath(to);
  if (hostFrom.empty() || hostTo.empty()) return false;
  return ::rename(hostFrom.c_str(), hostTo.c_str()) == 0;
}

void SimFiles::MapDrive(char drive, const std::string& hostDirectory) {
  if (hostDirectory.empty()) {
    DriveMap().erase(DriveKey(drive));
    return;
  }
  std::string directory = hostDirectory;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  DriveMap()[DriveKey(drive)] = directory;
}

void SimFiles::ClearDriveMap() { DriveMap().clear(); }

std::string SimFiles::HostPath(const std::string& path) {
  std::string rest = path;
  std::string root;
  if (HasDrive(path)) {
    const auto it = DriveMap().find(DriveKey(path[0]));
    if (it == DriveMap().end()) return {};
    root = it->second;
    rest = path.substr(2);
    // "C:name" is relative to the drive's root here (there is no per-drive
    // current directory in the simulation).
    if (!rest.empty() && rest[0] != '\\' && rest[0] != '/' && root != "/") root += '/';
    if (root == "/" && !rest.empty() && (rest[0] == '\\' || rest[0] == '/')) root.clear();
  }
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  return root + rest;
}

std::string SimFiles::WindowsPath(const std::string& hostPath) {
  std::string path = hostPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

SimFiles& SimFiles::Default() {
  static auto* files = new SimFiles;
  return *files;
}

Files* DefaultFiles() { return &SimFiles::Default(); }

}  // namespace tes::sim

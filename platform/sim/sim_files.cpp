/*
 * Serves the file seam from real host files. A file call first asks the fault plan, then has
 * HostPath turn the Windows path into a host path by way of the short-name table and the drive
 * map, and passes it to the host functions, which exist once for Windows and once for POSIX. An
 * opened file is a SimFile that owns its descriptor and asks the same fault plan. The drive map
 * and the short names are shared by the whole process, and the short names also reach started
 * programs through the environment.
 */
#include "platform/sim/sim_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <share.h>

#include <cstdlib>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "platform/sim/env_var.h"
#include "platform/sim/sim_instances.h"

namespace tes::sim {
namespace {

std::map<char, std::string>& DriveMap() {
  // Never destroyed: files may still be written while the process exits.
  static auto* drives = new std::map<char, std::string>;
  return *drives;
}

// The short names travel to the processes a test starts (the programs and
// the HotSync Manager) in this variable: "long>short" entries separated by
// '|', two characters no Windows path holds.
constexpr char kShortNamesVariable[] = "TES_SIM_SHORT_NAMES";

using ShortNameTable = std::vector<std::pair<std::string, std::string>>;

// Long folder -> short folder, in the order they were given; read from the
// environment once.
ShortNameTable& ShortNames() {
  // Runs once, on first use; after that the table is the truth and the variable only a copy that
  // PublishShortNames writes.
  static auto* names = [] {
    auto* table = new ShortNameTable;
    const char* text = std::getenv(kShortNamesVariable);
    std::string rest = text ? text : "";
    while (!rest.empty()) {
      const std::size_t end = rest.find('|');
      const std::string entry = rest.substr(0, end);
      // The last entry has no '|' after it; npos + 1 is 0, so without the test the same text would
      // be read again forever.
      rest = end == std::string::npos ? "" : rest.substr(end + 1);
      const std::size_t arrow = entry.find('>');
      if (arrow != std::string::npos && arrow > 0 && arrow + 1 < entry.size()) {
        table->emplace_back(entry.substr(0, arrow), entry.substr(arrow + 1));
      }
    }
    return table;
  }();
  return *names;
}

// Must follow each change to the table, or a program started later would read the old names.
void PublishShortNames() {
  std::string text;
  for (const auto& [longFolder, shortFolder] : ShortNames()) {
    if (!text.empty()) text += '|';
    text += longFolder + '>' + shortFolder;
  }
  if (text.empty()) {
    UnsetEnvVar(kShortNamesVariable);
  } else {
    SetEnvVar(kShortNamesVariable, text);
  }
}

// One character is kept, so "/" stays the root, while "C:\" becomes "C:".
std::string WithoutFinalSeparator(std::string path) {
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

// Whether folder (no final separator) is path or a folder on it; letter case
// (ASCII) aside.
bool FolderStarts(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (!SameFolderText(path.substr(0, folder.size()), folder)) return false;
  // The match must end at a separator or at the end of the path: "C:\Prog" does not start
  // "C:\Program\a".
  return path.size() == folder.size() || path[folder.size()] == '\\' || path[folder.size()] == '/';
}

// path with the longest folder of the table's from-side replaced by its
// to-side; empty when none is on it.
std::string ReplaceFolder(const std::string& path, bool toShort) {
  // With "C:\Long Folder" kept as "C:\LONGFO~1", the path "C:\Long Folder\a.txt" becomes
  // "C:\LONGFO~1\a.txt". The longest match wins, so that a subfolder with an entry of its own
  // beats its parent.
  const std::pair<std::string, std::string>* best = nullptr;
  for (const auto& entry : ShortNames()) {
    const std::string& from = toShort ? entry.first : entry.second;
    if (FolderStarts(path, from) &&
        (best == nullptr || from.size() > (toShort ? best->first : best->second).size())) {
      best = &entry;
    }
  }
  if (best == nullptr) return {};
  const std::string& from = toShort ? best->first : best->second;
  const std::string& to = toShort ? best->second : best->first;
  return to + path.substr(from.size());
}

char DriveKey(char drive) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
}

bool HasDrive(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// The host's file calls behind one small set of functions: POSIX natively
// (sharing through flock), the C runtime's share modes in the Windows build.
namespace host {

#if defined(_WIN32)

constexpr char kSeparator = '\\';
// errno gives EACCES for a sharing conflict and for missing rights alike; these system codes in
// _doserrno tell the conflict apart.
constexpr int kDosSharingViolation = 32;
constexpr int kDosLockViolation = 33;

int Open(const std::string& path, OpenMode mode, OpenError* error) {
  // Binary keeps line ends as they are, and no-inherit keeps started programs from holding the
  // file open.
  int flags = _O_BINARY | _O_NOINHERIT;
  int share = _SH_DENYRW;
  switch (mode) {
    case OpenMode::kRead:
      flags |= _O_RDONLY;
      share = _SH_DENYWR;
      break;
    case OpenMode::kReadBesideWriters:
      flags |= _O_RDONLY;
      share = _SH_DENYNO;
      break;
    case OpenMode::kCreateWrite:
      flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
      break;
    case OpenMode::kReadWriteExclusive:
      flags |= _O_RDWR;
      break;
    case OpenMode::kCreateExclusive:
      flags |= _O_RDWR | _O_CREAT | _O_EXCL;
      break;
  }
  int fd = -1;
  // The share mode is checked before anything is truncated.
  if (path.empty() || _sopen_s(&fd, path.c_str(), flags, share, _S_IREAD | _S_IWRITE) != 0) {
    if (path.empty() || errno == ENOENT) {
      *error = OpenError::kNotFound;
    } else if (_doserrno == kDosSharingViolation || _doserrno == kDosLockViolation) {
      *error = OpenError::kSharingViolation;
    } else {
      *error = OpenError::kOther;
    }
    return -1;
  }
  *error = OpenError::kNone;
  return fd;
}

void Close(int fd) { _close(fd); }

bool Read(int fd, void* data, std::size_t size, std::size_t* got) {
  std::size_t done = 0;
  // _read may return less than asked, so the loop goes on to the end of the file; *got below size
  // then means the end was reached.
  while (done < size) {
    const std::size_t rest = size - done;
    // _read takes an unsigned count but returns an int, so a chunk stays well below the int limit.
    const unsigned chunk = rest > 0x10000000 ? 0x10000000u : static_cast<unsigned>(rest);
    const int n = _read(fd, static_cast<char*>(data) + done, chunk);
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return true;
}

bool Write(int fd, const void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t rest = size - done;
    const unsigned chunk = rest > 0x10000000 ? 0x10000000u : static_cast<unsigned>(rest);
    const int n = _write(fd, static_cast<const char*>(data) + done, chunk);
    // Zero counts as failure too, since the loop would otherwise make no progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool Seek(int fd, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return false;
  return _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
}

std::optional<std::uint64_t> Size(int fd) {
  const long long size = _filelengthi64(fd);
  if (size < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

bool TruncateHere(int fd) {
  // The current position becomes the new length, so the caller seeks first: after Seek(10) the
  // file is cut to 10 bytes.
  const long long at = _telli64(fd);
  return at >= 0 && _chsize_s(fd, at) == 0;
}

bool Exists(const std::string& path) { return !path.empty() && _access(path.c_str(), 0) == 0; }

// Fails for a file someone holds open, as deleting does on Windows.
bool Delete(const std::string& path) { return !path.empty() && _unlink(path.c_str()) == 0; }

bool Rename(const std::string& from, const std::string& to) {
  // The source is checked first, so a missing one does not cost the target, which has to be
  // deleted because rename in the C runtime refuses an existing name.
  if (from.empty() || to.empty() || _access(from.c_str(), 0) != 0) return false;
  if (_access(to.c_str(), 0) == 0 && _unlink(to.c_str()) != 0) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

#else

constexpr char kSeparator = '/';

// Opens with Windows-like sharing: readers share, everyone else holds the
// file alone, and a reader beside writers takes no lock at all.
// Creating-with-truncation truncates only once the lock is held, so it never
// cuts a file another opener holds.
int Open(const std::string& path, OpenMode mode, OpenError* error) {
  // Without close-on-exec a started program would inherit the descriptor and with it the flock,
  // which would stay held after Close here.
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
    case OpenMode::kReadBesideWriters:
      flags |= O_RDONLY;
      break;
    case OpenMode::kCreateWrite:
      flags |= O_WRONLY | O_CREAT;
      break;
    case OpenMode::kReadWriteExclusive:
      flags |= O_RDWR;
      break;
    case OpenMode::kCreateExclusive:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  if (path.empty()) {
    *error = OpenError::kNotFound;
    return -1;
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    *error = (errno == ENOENT || errno == ENOTDIR) ? OpenError::kNotFound : OpenError::kOther;
    return -1;
  }
  OpenError result = OpenError::kNone;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    result = OpenError::kOther;  // Windows does not open a directory as a file either
  } else if (mode != OpenMode::kReadBesideWriters &&
             ::flock(fd, (mode == OpenMode::kRead ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    // LOCK_NB makes a held lock an immediate answer instead of a wait. flock belongs to the open,
    // not to the process, so two opens within one test conflict as well.
    result = errno == EWOULDBLOCK ? OpenError::kSharingViolation : OpenError::kOther;
  } else if (mode == OpenMode::kCreateWrite && ::ftruncate(fd, 0) != 0) {
    result = OpenError::kOther;
  }
  *error = result;
  if (result != OpenError::kNone) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Close(int fd) { ::close(fd); }  // also releases the flock

bool Read(int fd, void* data, std::size_t size, std::size_t* got) {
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

bool Write(int fd, const void* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool Seek(int fd, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::uint64_t> Size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool TruncateHere(int fd) {
  // As on Windows, the current position becomes the length, and a position past the end extends
  // the file with zeros.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  return at >= 0 && ::ftruncate(fd, at) == 0;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// A file someone holds open cannot be deleted on Windows; mimic that.
bool Delete(const std::string& path) {
  if (path.empty()) return false;
  // The file is opened just to try the lock. An exclusive lock fails against any reader or writer
  // that took one; kReadBesideWriters takes none and so does not stop a deletion. If the open
  // fails, unlink alone decides.
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) != 0) {
    ::close(held);
    return false;
  }
  const bool deleted = ::unlink(path.c_str()) == 0;
  if (held >= 0) ::close(held);
  return deleted;
}

bool Rename(const std::string& from, const std::string& to) {
  // POSIX rename replaces an existing target in one step, so no deletion comes first.
  return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
}

#endif

// Owns one host descriptor.
class Descriptor {
 public:
  // -1 stands for no descriptor and is not closed, so the result of a failed Open can be passed
  // straight in.
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) Close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace host

// The fault plan is borrowed from the SimFiles that opened the file, which must outlive it; faults
// planned after the open still strike. A struck call fails before it touches the host file.
class SimFile final : public File {
 public:
  SimFile(int fd, FaultPlan* faults) : fd_(fd), faults_(faults) {}

  bool Read(void* data, std::size_t size, std::size_t* got) override {
    *got = 0;
    if (faults_->Check("FileRead")) return false;
    return host::Read(fd_.get(), data, size, got);
  }
  bool Write(const void* data, std::size_t size) override {
    if (faults_->Check("FileWrite")) return false;
    return host::Write(fd_.get(), data, size);
  }
  bool Seek(std::uint64_t offset) override {
    if (faults_->Check("FileSeek")) return false;
    return host::Seek(fd_.get(), offset);
  }
  std::optional<std::uint64_t> Size() override {
    if (faults_->Check("FileSize")) return std::nullopt;
    return host::Size(fd_.get());
  }
  bool Truncate() override {
    if (faults_->Check("FileTruncate")) return false;
    return host::TruncateHere(fd_.get());
  }

 private:
  host::Descriptor fd_;
  FaultPlan* faults_;
};

}  // namespace

std::unique_ptr<File> SimFiles::Open(const std::string& path, OpenMode mode, OpenError* error) {
  OpenError ignored = OpenError::kNone;
  OpenError& result = error ? *error : ignored;
  if (const auto fault = faults_.Check("FileOpen")) {
    // The planned value names the OpenError to report; one outside kNotFound to kOther becomes
    // kOther.
    const bool known = *fault >= static_cast<std::int32_t>(OpenError::kNotFound) &&
                       *fault <= static_cast<std::int32_t>(OpenError::kOther);
    result = known ? static_cast<OpenError>(*fault) : OpenError::kOther;
    return nullptr;
  }
  const int fd = host::Open(HostPath(path), mode, &result);
  if (fd < 0) return nullptr;
  return std::make_unique<SimFile>(fd, &faults_);
}

bool SimFiles::Exists(const std::string& path) {
  // A fault here looks just like a missing file.
  if (faults_.Check("FileExists")) return false;
  return host::Exists(HostPath(path));
}

bool SimFiles::Copy(const std::string& from, const std::string& to) {
  if (faults_.Check("FileCopy")) return false;
  OpenError error = OpenError::kNone;
  // These go to the host functions directly, so FileOpen, FileRead and FileWrite faults do not
  // strike inside a copy. The source keeps its shared lock while the target is opened, so copying
  // a file onto itself is refused before anything is truncated.
  host::Descriptor source(host::Open(HostPath(from), OpenMode::kRead, &error));
  if (source.get() < 0) return false;
  host::Descriptor target(host::Open(HostPath(to), OpenMode::kCreateWrite, &error));
  if (target.get() < 0) return false;
  char buffer[16384];
  for (;;) {
    std::size_t got = 0;
    if (!host::Read(source.get(), buffer, sizeof buffer, &got)) return false;
    if (got == 0) return true;
    if (!host::Write(target.get(), buffer, got)) return false;
  }
}

bool SimFiles::Delete(const std::string& path) {
  if (faults_.Check("FileDelete")) return false;
  return host::Delete(HostPath(path));
}

bool SimFiles::Rename(const std::string& from, const std::string& to) {
  if (faults_.Check("FileRename")) return false;
  return host::Rename(HostPath(from), HostPath(to));
}

void SimFiles::MapDrive(char drive, const std::string& hostDirectory) {
  if (hostDirectory.empty()) {
    DriveMap().erase(DriveKey(drive));
    return;
  }
  // Stored without a final separator because HostPath appends the rest of the path with its own;
  // "/" is kept and handled there.
  std::string directory = hostDirectory;
  while (directory.size() > 1 &&
         (directory.back() == '/' || directory.back() == host::kSeparator)) {
    directory.pop_back();
  }
  DriveMap()[DriveKey(drive)] = directory;
}

void SimFiles::ClearDriveMap() { DriveMap().clear(); }

std::string SimFiles::TemporaryFolder() {
  std::string folder;
  if (const char* temp = std::getenv("TEMP"); temp != nullptr && *temp != '\0') {
    folder = temp;
  } else {
    const char* host = std::getenv("TMPDIR");
    // TEMP is taken as a Windows path already, TMPDIR as a host path: "/tmp" comes out as "\tmp\",
    // which HostPath natively turns back into "/tmp/".
    folder = WindowsPath(host != nullptr && *host != '\0' ? host : "/tmp");
  }
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

bool SimFiles::SameFolder(const std::string& a, const std::string& b) {
  // Both sides go to the long form first, so a short and a long spelling of one folder compare
  // equal.
  return SameFolderText(LongFormOf(a), LongFormOf(b));
}

// An empty shortFolder only removes the old entry. A long folder set again moves to the end with
// its new short name.
void SimFiles::SetShortName(const std::string& longFolder, const std::string& shortFolder) {
  const std::string from = WithoutFinalSeparator(longFolder);
  auto& names = ShortNames();
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (SameFolderText(it->first, from)) {
      names.erase(it);
      break;
    }
  }
  if (!shortFolder.empty()) names.emplace_back(from, WithoutFinalSeparator(shortFolder));
  PublishShortNames();
}

void SimFiles::ClearShortNames() {
  ShortNames().clear();
  PublishShortNames();
}

// Empty when no entry fits, unlike LongFormOf, which then gives the path back.
std::string SimFiles::ShortFormOf(const std::string& path) { return ReplaceFolder(path, true); }

std::string SimFiles::LongFormOf(const std::string& path) {
  std::string longForm = ReplaceFolder(path, false);
  return longForm.empty() ? path : longForm;
}

std::string SimFiles::HostPath(const std::string& windowsPath) {
  const std::string path = LongFormOf(windowsPath);
  std::string root;
  std::string rest = path;
  if (HasDrive(path)) {
    // An unmapped drive natively gives an empty path, which the host functions refuse as not
    // found.
    const auto it = DriveMap().find(DriveKey(path[0]));
    if (it == DriveMap().end()) {
      // Natively an unmapped drive does not exist; in the Windows build the
      // path is a real one.
      return host::kSeparator == '\\' ? path : std::string();
    }
    // With C: mapped to "/tmp/x", "C:\a\b.txt" gives the root "/tmp/x" and the rest "\a\b.txt",
    // and natively comes out as "/tmp/x/a/b.txt".
    root = it->second;
    rest = path.substr(2);
    // "C:name" is relative to the drive's root here (there is no per-drive
    // current directory in the simulation).
    const bool separated = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    // The rest brings its own slash, so "C:\a" on root "/" becomes "/a" and not "//a".
    if (root == "/" && separated) root.clear();
    if (!rest.empty() && !separated && root != "/") root += host::kSeparator;
  }
  for (char& c : rest) {
    if (c == '\\') c = host::kSeparator;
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
  // Never destroyed, so files can still be used while other statics go at exit.
  static auto* files = new SimFiles;
  return *files;
}

Files* DefaultFiles() { return &SimFiles::Default(); }

}  // namespace tes::sim

// The file seam on Windows: CreateFileA with the sharing each open mode needs.
#include <windows.h>

#include "platform/win32/win32_instances.h"
#include "platform/win32/win32_path_spelling.h"

namespace tes::win32 {
namespace {

// Owns one valid open handle and closes it in the destructor. Copying is deleted because two
// owners would close the same handle twice.
class Win32File final : public File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override { CloseHandle(handle_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  // Reads until size bytes have arrived or the file ends. A short read is still a success, so
  // callers must look at *got: asking for 8 bytes of a 4-byte file gives true and 4.
  bool Read(void* data, std::size_t size, std::size_t* got) override {
    *got = 0;
    auto* bytes = static_cast<char*>(data);
    while (*got < size) {
      const std::size_t rest = size - *got;
      // ReadFile counts in 32 bits, so a large request goes in pieces: 0x18000000 bytes become one
      // read of 0x10000000 and one of 0x08000000.
      const DWORD chunk = rest > 0x10000000 ? 0x10000000 : static_cast<DWORD>(rest);
      DWORD read = 0;
      if (!ReadFile(handle_, bytes + *got, chunk, &read, nullptr)) return false;
      // Success with zero bytes is how ReadFile reports the end of a file.
      if (read == 0) break;
      *got += read;
    }
    return true;
  }
  bool Write(const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
      const std::size_t rest = size - done;
      const DWORD chunk = rest > 0x10000000 ? 0x10000000 : static_cast<DWORD>(rest);
      DWORD written = 0;
      // A write that makes no progress counts as a failure, or the loop would never end. Earlier
      // pieces may already be in the file by then.
      if (!WriteFile(handle_, bytes + done, chunk, &written, nullptr) || written == 0) return false;
      done += written;
    }
    return true;
  }
  bool Seek(std::uint64_t offset) override {
    // The system takes a signed distance, and a larger offset would turn negative in the cast.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN) != FALSE;
  }
  std::optional<std::uint64_t> Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }
  // Cuts the file at the current position, so the caller first seeks to the wanted length.
  bool Truncate() override { return SetEndOfFile(handle_) != FALSE; }

 private:
  HANDLE handle_;
};

OpenError ErrorOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return OpenError::kNotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return OpenError::kSharingViolation;
    default:
      return OpenError::kOther;
  }
}

class Win32Files final : public Files {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, OpenError* error) override {
    OpenError ignored = OpenError::kNone;
    OpenError& result = error ? *error : ignored;
    DWORD access = GENERIC_READ;
    DWORD share = 0;  // readers share with readers; every other mode holds the file alone
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
      case OpenMode::kRead:
        share = FILE_SHARE_READ;
        break;
      case OpenMode::kReadBesideWriters:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
      case OpenMode::kCreateWrite:
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        break;
      case OpenMode::kReadWriteExclusive:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
      case OpenMode::kCreateExclusive:
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = CREATE_NEW;
        break;
    }
    const HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      result = ErrorOf(GetLastError());
      return nullptr;
    }
    result = OpenError::kNone;
    return std::make_unique<Win32File>(handle);
  }
  bool Exists(const std::string& path) override {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  bool Copy(const std::string& from, const std::string& to) override {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != FALSE;
  }
  bool Delete(const std::string& path) override { return DeleteFileA(path.c_str()) != FALSE; }
  bool Rename(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  }
  // By the names the file system gives: the long forms of both, then their
  // short ones (a folder it does not know keeps the text it was given).
  // GetTempPath answers the length without the terminator, 0 on failure,
  // or more than the buffer holds when the path does not fit.
  std::string TemporaryFolder() override {
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof buffer, buffer);
    if (length == 0 || length >= sizeof buffer) return {};
    std::string folder(buffer, length);
    if (folder.back() != '\\') folder += '\\';
    return folder;
  }

  bool SameFolder(const std::string& a, const std::string& b) override {
    if (SameFolderText(a, b)) return true;
    const std::wstring wideA = WithoutFinalSeparator(WidePath(a));
    const std::wstring wideB = WithoutFinalSeparator(WidePath(b));
    if (wideA.empty() || wideB.empty()) return false;
    return SameText(LongPathOf(wideA), LongPathOf(wideB)) ||
           SameText(ShortPathOf(wideA), ShortPathOf(wideB));
  }

 private:
  static std::wstring WithoutFinalSeparator(std::wstring path) {
    // "C:\" keeps its backslash.
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') &&
           !(path.size() == 3 && path[1] == L':')) {
      path.pop_back();
    }
    return path;
  }
  static bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                          b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
  }
};

}  // namespace

Files* DefaultFiles() {
  return NeverDestroyed<Win32Files>();  // logs may be written at exit
}

}  // namespace tes::win32

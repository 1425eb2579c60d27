// A buffered archive over one file: written or read in a single sequential
// pass, every value little-endian and encoded one byte at a time.
//
// Errors are exceptions of our own:
//  - CFileError: the file itself failed (cannot open, read or write);
//  - CArchiveFormatError: the bytes were read but do not make a valid file
//    (it ends early, a length prefix or count runs past its end, a string
//    form we do not know). Both derive from std::runtime_error and are
//    unrelated to each other, so a caller can tell them apart.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/files.h"

namespace tes {

class CFileError : public std::runtime_error {
 public:
  enum class Cause { kOpen, kRead, kWrite };
  CFileError(Cause cause, const std::string& path);
  Cause cause() const { return cause_; }
  const std::string& path() const { return path_; }

 private:
  Cause cause_;
  std::string path_;
};

class CArchiveFormatError : public std::runtime_error {
 public:
  // offset: the byte position in the file at which the problem showed.
  CArchiveFormatError(const std::string& path, std::uint64_t offset, const std::string& problem);
  const std::string& path() const { return path_; }
  std::uint64_t offset() const { return offset_; }

 private:
  std::string path_;
  std::uint64_t offset_;
};

class CArchive {
 public:
  enum class Mode { kStore, kLoad };
  // Large enough that a file of many megabytes takes a few hundred calls of
  // the file seam rather than thousands.
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // The archive reads or writes `file` from its current position; `path`
  // only names the file in error messages. The file must outlive the archive.
  CArchive(File& file, Mode mode, std::string path);
  // Storing: writes what is still buffered when Close() was not called,
  // ignoring errors (call Close() to learn about them).
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsStoring() const { return mode_ == Mode::kStore; }
  bool IsLoading() const { return mode_ == Mode::kLoad; }
  const std::string& Path() const { return path_; }
  // Bytes written or consumed so far.
  std::uint64_t Position() const { return position_; }

  // Storing. Throws CFileError(kWrite).
  void WriteBytes(const void* data, std::size_t size);
  void WriteByte(std::uint8_t value);
  void WriteWord(std::uint16_t value);
  void WriteDWord(std::uint32_t value);
  void WriteDouble(double value);  // IEEE 754 binary64
  // Length prefix (1 byte below 255; 0xFF + word below 0xFFFE; else 0xFF,
  // 0xFFFF, dword), then the bytes. Strings of 0xFFFFFFFF bytes or more are
  // refused with CArchiveFormatError.
  void WriteString(const std::string& text);
  // Storing: writes the buffer out (CFileError on failure). Loading: nothing.
  void Close();

  // Loading. Throw CFileError(kRead) or CArchiveFormatError at the end of
  // the file; never read past it.
  void ReadBytes(void* data, std::size_t size);
  std::uint8_t ReadByte();
  std::uint16_t ReadWord();
  std::uint32_t ReadDWord();
  double ReadDouble();
  // Reads the string form above and also the wide form (0xFF, 0xFFFE, a
  // length prefix, then that many 16-bit code units) converted to 8-bit text.
  // Memory grows with the bytes actually read, never with a claimed length.
  std::string ReadString();

 private:
  void Flush();
  void Fill();
  void WriteBytesSlow(const std::uint8_t* bytes, std::size_t size);
  void ReadBytesSlow(std::uint8_t* bytes, std::size_t size);
  std::size_t ReadLengthPrefix(bool allowWide, bool* wide);
  [[noreturn]] void ThrowFormat(const std::string& problem) const;

  File& file_;
  Mode mode_;
  std::string path_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;  // storing: bytes buffered; loading: bytes in buffer
  std::size_t next_ = 0;  // loading: next unread byte in buffer
  std::uint64_t position_ = 0;
  bool closed_ = false;
};

// The common case, a value that fits in what is buffered, stays inline: an
// exchange file is mostly values of a few bytes each.
inline void CArchive::WriteBytes(const void* data, std::size_t size) {
  if (size <= kBufferSize - used_) {
    if (size > 0) std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
    position_ += size;
    return;
  }
  WriteBytesSlow(static_cast<const std::uint8_t*>(data), size);
}

inline void CArchive::ReadBytes(void* data, std::size_t size) {
  if (size <= used_ - next_) {
    if (size > 0) std::memcpy(data, buffer_.get() + next_, size);
    next_ += size;
    position_ += size;
    return;
  }
  ReadBytesSlow(static_cast<std::uint8_t*>(data), size);
}

inline void CArchive::WriteByte(std::uint8_t value) { WriteBytes(&value, 1); }

inline void CArchive::WriteWord(std::uint16_t value) {
  const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value),
                                static_cast<std::uint8_t>(value >> 8)};
  WriteBytes(bytes, sizeof bytes);
}

inline void CArchive::WriteDWord(std::uint32_t value) {
  const std::uint8_t bytes[] = {
      static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  WriteBytes(bytes, sizeof bytes);
}

inline std::uint8_t CArchive::ReadByte() {
  std::uint8_t value = 0;
  ReadBytes(&value, 1);
  return value;
}

inline std::uint16_t CArchive::ReadWord() {
  std::uint8_t b[2];
  ReadBytes(b, sizeof b);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t CArchive::ReadDWord() {
  std::uint8_t b[4];
  ReadBytes(b, sizeof b);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Opens a file for an archive through the file seam: storing creates or
// truncates it, loading opens an existing one for reading. Throws
// CFileError(kOpen) when it cannot be opened.
std::unique_ptr<File> OpenArchiveFile(const std::string& path, CArchive::Mode mode);

}  // namespace tes

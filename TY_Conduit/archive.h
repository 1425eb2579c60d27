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

#include "platform/byte_coding.h"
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
  // The buffer starts at kBufferSize and doubles each time a whole buffer
  // was written or read, up to kMaxBufferSize: a small file costs a small
  // buffer, and a file of many megabytes goes to the system in pieces of a
  // megabyte. The system's cost per piece falls with its size up to about
  // that (a 12 MB file costs it 1.5x the time in 64 KiB writes, 1.1x in
  // 256 KiB ones), and larger buffers would only cost memory. Loading grows
  // the buffer only after the file filled it: memory follows the bytes
  // actually read.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::size_t kMaxBufferSize = 1024 * 1024;
  // A string's first length byte below this is its whole length.
  static constexpr std::uint8_t kLongLength = 0xFF;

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
  // Storing: hands `encode` exactly Size bytes to encode a fixed layout into,
  // in the buffer itself when they fit what is left of it (else in a scratch
  // array written after). Encoding in place spares a copy of every item's
  // fixed fields and the stall of re-reading bytes just stored one by one.
  template <std::size_t Size, typename Encode>
  void WriteFixed(Encode&& encode);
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
  // The same into an existing string, whose memory it reuses.
  void ReadString(std::string& into);
  // Loading: reads exactly Size bytes and returns decode(bytes), bytes
  // pointing at them (in the buffer when they are all there, else in a
  // scratch array); the same errors as ReadBytes.
  template <std::size_t Size, typename Decode>
  decltype(auto) ReadFixed(Decode&& decode);
  // Loading: true when every byte of the file was consumed (reads ahead to
  // find out; CFileError(kRead) when that fails).
  bool AtEnd();

 private:
  void Flush();
  void Fill();
  // Doubles an empty buffer (up to kMaxBufferSize) once a whole one was used.
  void GrowAfterFullBuffer();
  void WriteBytesSlow(const std::uint8_t* bytes, std::size_t size);
  void ReadBytesSlow(std::uint8_t* bytes, std::size_t size);
  void WriteStringSlow(const std::string& text);
  void ReadStringSlow(std::string& into);
  // The string of `length` bytes after a `prefix`-byte length at next_, all
  // of them buffered; consumes both.
  void TakeBufferedString(std::size_t prefix, std::size_t length, std::string& into);
  std::size_t ReadLengthPrefix(bool allowWide, bool* wide);
  [[noreturn]] void ThrowFormat(const std::string& problem) const;

  File& file_;
  Mode mode_;
  std::string path_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = kBufferSize;  // bytes in buffer_
  std::size_t used_ = 0;                // storing: bytes buffered; loading: bytes in buffer
  std::size_t next_ = 0;                // loading: next unread byte in buffer
  std::uint64_t position_ = 0;
  bool closed_ = false;
};

// The common case, a value that fits in what is buffered, stays inline: an
// exchange file is mostly values of a few bytes each.
inline void CArchive::WriteBytes(const void* data, std::size_t size) {
  if (size <= capacity_ - used_) {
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

// Short strings that fit the buffer (nearly every one) inline: one length
// byte and the text.
inline void CArchive::WriteString(const std::string& text) {
  const std::size_t length = text.size();
  if (length < kLongLength && length < capacity_ - used_) {
    buffer_[used_] = static_cast<std::uint8_t>(length);
    if (length > 0) std::memcpy(buffer_.get() + used_ + 1, text.data(), length);
    used_ += 1 + length;
    position_ += 1 + length;
    return;
  }
  WriteStringSlow(text);
}

inline void CArchive::ReadString(std::string& into) {
  // A one-byte length whose text is buffered: one copy.
  if (next_ < used_) {
    const std::size_t length = buffer_[next_];
    if (length < kLongLength && length < used_ - next_) {
      TakeBufferedString(1, length, into);
      return;
    }
  }
  ReadStringSlow(into);
}

inline std::string CArchive::ReadString() {
  std::string text;
  ReadString(text);
  return text;
}

// encode and decode are called from one place each so that they inline.
template <std::size_t Size, typename Encode>
void CArchive::WriteFixed(Encode&& encode) {
  static_assert(Size > 0 && Size <= kBufferSize);
  std::uint8_t scratch[Size];
  const bool fits = Size <= capacity_ - used_;
  std::uint8_t* bytes = fits ? buffer_.get() + used_ : scratch;
  encode(bytes);
  if (!fits) {
    WriteBytesSlow(scratch, Size);
    return;
  }
  used_ += Size;
  position_ += Size;
}

template <std::size_t Size, typename Decode>
decltype(auto) CArchive::ReadFixed(Decode&& decode) {
  static_assert(Size > 0 && Size <= kBufferSize);
  std::uint8_t scratch[Size];
  const std::uint8_t* bytes = scratch;
  if (Size <= used_ - next_) {
    bytes = buffer_.get() + next_;
    next_ += Size;
    position_ += Size;
  } else {
    ReadBytesSlow(scratch, Size);
  }
  return decode(bytes);
}

inline void CArchive::WriteByte(std::uint8_t value) { WriteBytes(&value, 1); }

inline void CArchive::WriteWord(std::uint16_t value) {
  std::uint8_t bytes[2];
  StoreLE16(bytes, value);
  WriteBytes(bytes, sizeof bytes);
}

inline void CArchive::WriteDWord(std::uint32_t value) {
  std::uint8_t bytes[4];
  StoreLE32(bytes, value);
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
  return LoadLE16(b);
}

inline std::uint32_t CArchive::ReadDWord() {
  std::uint8_t b[4];
  ReadBytes(b, sizeof b);
  return LoadLE32(b);
}

// Opens a file for an archive through the file seam: storing creates or
// truncates it, loading opens an existing one for reading. Throws
// CFileError(kOpen) when it cannot be opened.
std::unique_ptr<File> OpenArchiveFile(const std::string& path, CArchive::Mode mode);

}  // namespace tes

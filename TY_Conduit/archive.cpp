#include "TY_Conduit/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>

#include "Shared/prefixed_text.h"
#include "platform/byte_coding.h"
#include "platform/codepage.h"
#include "platform/services.h"

namespace tes {
namespace {

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559,
              "the exchange file stores IEEE 754 binary64 doubles");

// The length prefixes of the backup files and journals of the registration
// tools too (Shared/prefixed_text.h).
constexpr std::uint8_t kLongPrefix = kPrefixLong;
static_assert(kLongPrefix == CArchive::kLongLength);
constexpr std::uint16_t kWidePrefix = kPrefixWide;
constexpr std::uint32_t kNoLength = kPrefixLongestText + 1;

// Strings are read in pieces of this size so that a length prefix larger than
// the file costs no more memory than the file has bytes.
constexpr std::size_t kStringChunk = 64 * 1024;

std::string FileErrorText(CFileError::Cause cause, const std::string& path) {
  switch (cause) {
    case CFileError::Cause::kOpen:
      return "Cannot open file \"" + path + "\"";
    case CFileError::Cause::kRead:
      return "Cannot read file \"" + path + "\"";
    case CFileError::Cause::kWrite:
      break;
  }
  return "Cannot write file \"" + path + "\"";
}

}  // namespace

CFileError::CFileError(Cause cause, const std::string& path)
    : std::runtime_error(FileErrorText(cause, path)), cause_(cause), path_(path) {}

CArchiveFormatError::CArchiveFormatError(const std::string& path, std::uint64_t offset,
                                         const std::string& problem)
    : std::runtime_error("File \"" + path + "\" is damaged at byte " + std::to_string(offset) +
                         ": " + problem),
      path_(path),
      offset_(offset) {}

CArchive::CArchive(File& file, Mode mode, std::string path)
    : file_(file),
      mode_(mode),
      path_(std::move(path)),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)) {}

CArchive::~CArchive() {
  if (IsStoring() && !closed_) {
    try {
      Flush();
    } catch (...) {
      // Close() is where write errors are reported; a destructor cannot.
    }
  }
}

void CArchive::Flush() {
  if (used_ == 0) return;
  const std::size_t size = used_;
  used_ = 0;  // a failed write is not retried by a later flush
  if (!file_.Write(buffer_.get(), size)) throw CFileError(CFileError::Cause::kWrite, path_);
  if (size == capacity_) GrowAfterFullBuffer();
}

void CArchive::GrowAfterFullBuffer() {
  if (capacity_ >= kMaxBufferSize) return;
  auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(2 * capacity_);
  buffer_ = std::move(larger);
  capacity_ *= 2;
}

void CArchive::Close() {
  if (IsStoring()) Flush();
  closed_ = true;
}

void CArchive::WriteBytesSlow(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    if (used_ == capacity_) Flush();
    const std::size_t piece = std::min(size, capacity_ - used_);
    std::memcpy(buffer_.get() + used_, bytes, piece);
    used_ += piece;
    bytes += piece;
    size -= piece;
    position_ += piece;
  }
}

void CArchive::WriteDouble(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  WriteDWord(static_cast<std::uint32_t>(bits));
  WriteDWord(static_cast<std::uint32_t>(bits >> 32));
}

void CArchive::WriteStringSlow(const std::string& text) {
  const std::size_t length = text.size();
  // The length prefix is built aside and goes out in one piece with the text
  // behind it (both in place when they fit, as nearly every text does).
  if (static_cast<std::uint64_t>(length) > kPrefixLongestText) {
    ThrowFormat("a string of " + std::to_string(length) + " bytes is too long to store");
  }
  std::uint8_t prefix[kPrefixMaxBytes];
  const std::size_t prefixSize = EncodeLengthPrefix(length, prefix);
  WriteBytes(prefix, prefixSize);
  WriteBytes(text.data(), length);
}

// Called once every buffered byte was consumed.
void CArchive::Fill() {
  if (used_ == capacity_) GrowAfterFullBuffer();
  std::size_t got = 0;
  used_ = 0;
  next_ = 0;
  if (!file_.Read(buffer_.get(), capacity_, &got)) {
    throw CFileError(CFileError::Cause::kRead, path_);
  }
  used_ = std::min(got, capacity_);
}

void CArchive::ReadBytesSlow(std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    if (next_ == used_) {
      Fill();
      if (used_ == 0) ThrowFormat("the file ends early");
    }
    const std::size_t piece = std::min(size, used_ - next_);
    std::memcpy(bytes, buffer_.get() + next_, piece);
    next_ += piece;
    bytes += piece;
    size -= piece;
    position_ += piece;
  }
}

bool CArchive::AtEnd() {
  if (next_ < used_) return false;
  Fill();
  return used_ == 0;
}

double CArchive::ReadDouble() {
  const std::uint64_t low = ReadDWord();
  const std::uint64_t high = ReadDWord();
  return std::bit_cast<double>(low | (high << 32));
}

std::size_t CArchive::ReadLengthPrefix(bool allowWide, bool* wide) {
  const std::uint8_t first = ReadByte();
  if (first < kLongPrefix) return first;
  const std::uint16_t word = ReadWord();
  if (word < kWidePrefix) return word;
  if (word == kWidePrefix) {
    if (!allowWide) ThrowFormat("unknown string length form");
    *wide = true;
    return ReadLengthPrefix(false, wide);
  }
  const std::uint32_t dword = ReadDWord();
  if (dword == kNoLength) ThrowFormat("unsupported string length form");
  return dword;
}

// Out of line on purpose: inlined where the length is known to be short,
// GCC copies with a `rep movs` whose start-up costs more than the memcpy
// call it replaces.
void CArchive::TakeBufferedString(std::size_t prefix, std::size_t length, std::string& into) {
  const char* text = reinterpret_cast<const char*>(buffer_.get() + next_ + prefix);
  next_ += prefix + length;
  position_ += prefix + length;
  if (length == 0) {
    into.clear();  // most items have no text
  } else if (length <= into.capacity()) {
    // Reuses the string's memory. append() after clear() is a plain copy;
    // assign() would first check whether the text lies inside the string.
    into.clear();
    into.append(text, length);
  } else {
    // A new string of exactly this size, without the growth policy's detour.
    into = std::string(text, length);
  }
}

void CArchive::ReadStringSlow(std::string& into) {
  // A word length (texts of 255 bytes and more) with its text buffered.
  const std::size_t buffered = used_ - next_;
  if (buffered >= 3 && buffer_[next_] == kLongPrefix) {
    const std::size_t length = LoadLE16(buffer_.get() + next_ + 1);
    if (length < kWidePrefix && length <= buffered - 3) {
      TakeBufferedString(3, length, into);
      return;
    }
  }
  bool wide = false;
  std::size_t length = ReadLengthPrefix(true, &wide);
  if (wide) {
    std::u16string units;  // grows only as units are really read
    for (; length > 0; --length) units.push_back(static_cast<char16_t>(ReadWord()));
    into = SystemTextFromWide(units);
    return;
  }
  if (length <= used_ - next_) {
    TakeBufferedString(0, length, into);
    return;
  }
  // Longer than what is buffered: it grows only as bytes are really read.
  into.clear();
  while (length > 0) {
    const std::size_t piece = std::min(length, kStringChunk);
    const std::size_t old = into.size();
    into.resize(old + piece);
    ReadBytes(into.data() + old, piece);
    length -= piece;
  }
}

void CArchive::ThrowFormat(const std::string& problem) const {
  throw CArchiveFormatError(path_, position_, problem);
}

std::unique_ptr<File> OpenArchiveFile(const std::string& path, CArchive::Mode mode) {
  Files* files = CurrentServices().files;
  std::unique_ptr<File> file;
  if (files != nullptr) {
    file = files->Open(path,
                       mode == CArchive::Mode::kStore ? OpenMode::kCreateWrite : OpenMode::kRead);
  }
  if (!file) throw CFileError(CFileError::Cause::kOpen, path);
  return file;
}

}  // namespace tes

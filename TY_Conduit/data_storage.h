// CPPDataStorage: one syncbase in memory (its items in outline order, the
// first being the root) and the unit of the exchange file.
//
// Exchange file (little-endian; strings and primitives as in archive.h):
//   dword version (4; a reader refuses above 4, signed), dword count (signed,
//   <= 0 means none), count items, dword trailer, and nothing after it: a
//   reader refuses a file with bytes past the trailer.
// Item: string caption, word level, dword flagA, flagB, hasAux, flagC, flagD,
//   date (dword status + double), dword hasSync, [24-byte sync record,
//   [history list when syncbaseFlag]] when hasSync, [2 dwords aux] when hasAux,
//   string text. A flag reads back as 1 exactly when its dword is 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "TY_Conduit/item_blocks.h"
#include "TY_Conduit/item_record.h"

namespace tes {

class CArchive;
class File;

constexpr std::int32_t kExchangeFormatVersion = 4;

class CPPDataStorage {
 public:
  CPPDataStorage() = default;
  CPPDataStorage(const CPPDataStorage&) = delete;
  CPPDataStorage& operator=(const CPPDataStorage&) = delete;
  virtual ~CPPDataStorage();

  // Appends the item (its content moves into the storage); returns its
  // index. A null item is refused with a failed-check report and -1.
  int Add(std::unique_ptr<CPPItem> item);
  // The item at index; a failed-check report and nullptr when out of range.
  CPPItem* GetAt(int index);
  const CPPItem* GetAt(int index) const;
  int Count() const { return static_cast<int>(items_.Size()); }
  void Clear();

  std::int32_t Version() const { return version_; }
  std::uint32_t Trailer() const { return trailer_; }
  void SetTrailer(std::uint32_t trailer) { trailer_ = trailer; }

  // Storing writes the exchange file (version set to 4 first). Loading
  // replaces the items, version and trailer with the file's. A version above
  // 4 adds msg::kNewExchangeFormat to the HotSync log (type 17) and leaves the
  // storage empty, counting as done. Throws CFileError when the file fails
  // and CArchiveFormatError when it ends early or is malformed; a failed
  // load leaves the storage as it was.
  void Serialize(CArchive& archive);

 private:
  CItemBlocks items_;
  std::int32_t version_ = kExchangeFormatVersion;
  std::uint32_t trailer_ = 0;
};

// Writes an exchange file one item at a time, so that a syncbase need not be
// held whole in memory: the header on construction, then each item, then the
// trailer. Throws as CArchive does.
class CExchangeFileWriter {
 public:
  CExchangeFileWriter(CArchive& archive, std::uint32_t count);
  void Write(CPPItem& item);
  // Writes the trailer. Fewer or more items written than announced would make
  // a file that reads back wrong: that is a failed check and a format error.
  void Finish(std::uint32_t trailer);

 private:
  CArchive& archive_;
  std::uint32_t count_;
  std::uint32_t written_ = 0;
};

// Reads an exchange file one item at a time. Construction reads the version
// and, unless the format is newer (logged as Serialize does, and then no
// items), the count. Throws as CArchive does.
class CExchangeFileReader {
 public:
  explicit CExchangeFileReader(CArchive& archive);
  std::int32_t Version() const { return version_; }
  bool IsNewerFormat() const { return version_ > kExchangeFormatVersion; }
  // The items the file announces (0 for a count of zero or less, or a newer format).
  std::uint32_t Count() const { return count_; }
  bool AtEnd() const { return read_ == count_; }
  // The next item; a failed check and nullptr past the last one.
  std::unique_ptr<CPPItem> Next();
  // The next item into `item`, reusing its memory (the way to read many);
  // a failed check and false past the last one.
  bool Next(CPPItem& item);
  // After the last item: reads the trailer (0 for a newer format) and checks
  // that the file ends there; CArchiveFormatError when more bytes follow, so
  // that a file is taken only when it was read whole.
  std::uint32_t Finish();

 private:
  CArchive& archive_;
  std::int32_t version_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t read_ = 0;
};

// An exchange file opened through the file seam and read item by item.
// Throws CFileError(kOpen) and what the reader throws.
class CExchangeFileInput {
 public:
  explicit CExchangeFileInput(const std::string& path);
  ~CExchangeFileInput();
  CExchangeFileReader& Reader() { return *reader_; }

 private:
  std::unique_ptr<File> file_;
  std::unique_ptr<CArchive> archive_;
  std::unique_ptr<CExchangeFileReader> reader_;
};

// An exchange file written through the file seam as the items arrive. It is
// opened (created or truncated) with the first item or at Finish, so that a
// source failing before its first item leaves the file as it was.
class CExchangeFileOutput {
 public:
  CExchangeFileOutput(std::string path, std::uint32_t count);
  ~CExchangeFileOutput();
  void Write(CPPItem& item);
  // Writes the trailer and closes the file: only then is it whole.
  void Finish(std::uint32_t trailer);

 private:
  void Open();

  std::string path_;
  std::uint32_t count_;
  std::unique_ptr<File> file_;
  std::unique_ptr<CArchive> archive_;
  std::unique_ptr<CExchangeFileWriter> writer_;
};

// Whole-file helpers: open the file through the file seam, run Serialize and
// close it. Same exceptions as Serialize, plus CFileError(kOpen).
void StoreExchangeFile(CPPDataStorage& storage, const std::string& path);
void LoadExchangeFile(CPPDataStorage& storage, const std::string& path);

}  // namespace tes

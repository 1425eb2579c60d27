// CPPDataStorage: one syncbase in memory (its items in outline order, the
// first being the root) and the unit of the exchange file.
//
// Exchange file (little-endian; strings and primitives as in archive.h):
//   dword version (4; a reader refuses above 4, signed), dword count (signed,
//   <= 0 means none), count items, dword trailer.
// Item: string caption, word level, dword flagA, flagB, hasAux, flagC, flagD,
//   date (dword status + double), dword hasSync, [24-byte sync record,
//   [history list when syncbaseFlag]] when hasSync, [2 dwords aux] when hasAux,
//   string text. A flag reads back as 1 exactly when its dword is 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TY_Conduit/item_record.h"

namespace tes {

class CArchive;

constexpr std::int32_t kExchangeFormatVersion = 4;

// HotSync log text (type 17) for an exchange file in a newer format.
constexpr char kNewFormatMessage[] =
    "Cannot read new format of Palm Organizer data. Please reinstall Tessary.";

class CPPDataStorage {
 public:
  CPPDataStorage() = default;
  CPPDataStorage(const CPPDataStorage&) = delete;
  CPPDataStorage& operator=(const CPPDataStorage&) = delete;
  virtual ~CPPDataStorage();

  // Appends the item (taking ownership); returns its index. A null item is
  // refused with a failed-check report and -1.
  int Add(std::unique_ptr<CPPItem> item);
  // The item at index; a failed-check report and nullptr when out of range.
  CPPItem* GetAt(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear();

  std::int32_t Version() const { return version_; }
  std::uint32_t Trailer() const { return trailer_; }
  void SetTrailer(std::uint32_t trailer) { trailer_ = trailer; }

  // Storing writes the exchange file (version set to 4 first). Loading
  // replaces the items, version and trailer with the file's. A version above
  // 4 adds kNewFormatMessage to the HotSync log (type 17) and leaves the
  // storage empty, counting as done. Throws CFileError when the file fails
  // and CArchiveFormatError when it ends early or is malformed; a failed
  // load leaves the storage as it was.
  void Serialize(CArchive& archive);

 private:
  std::vector<std::unique_ptr<CPPItem>> items_;
  std::int32_t version_ = kExchangeFormatVersion;
  std::uint32_t trailer_ = 0;
};

// Whole-file helpers: open the file through the file seam, run Serialize and
// close it. Same exceptions as Serialize, plus CFileError(kOpen).
void StoreExchangeFile(CPPDataStorage& storage, const std::string& path);
void LoadExchangeFile(CPPDataStorage& storage, const std::string& path);

}  // namespace tes

#include "TY_Conduit/data_storage.h"

#include <bit>

#include "Shared/ownassert.h"
#include "TY_Conduit/archive.h"
#include "TY_Conduit/hotsync_messages.h"
#include "platform/byte_coding.h"
#include "platform/palm/hotsync_log.h"

namespace tes {
namespace {

// An item's fixed fields after its caption, by their offsets in that block
// (dwords unless said otherwise): both directions read and write these.
namespace fixed_field {
constexpr std::size_t kLevel = 0;  // word
constexpr std::size_t kFlagA = 2;
constexpr std::size_t kFlagB = 6;
constexpr std::size_t kHasAux = 10;
constexpr std::size_t kFlagC = 14;
constexpr std::size_t kFlagD = 18;
constexpr std::size_t kDateStatus = 22;
constexpr std::size_t kDateValue = 26;  // a double, as its 8 bytes
constexpr std::size_t kHasSync = 34;
constexpr std::size_t kEnd = 38;
}  // namespace fixed_field
constexpr std::size_t kItemFixedSize = fixed_field::kEnd;
static_assert(kItemFixedSize == 2 + 5 * 4 + 4 + 8 + 4);
constexpr std::size_t kAuxSize = 2 * 4;

// Flags travel as dwords; only 1 reads back as set.
std::uint8_t LoadFlag(const std::uint8_t* bytes) { return LoadLE32(bytes) == 1 ? 1 : 0; }

// The fixed fields as read, before they are given to the item.
struct ItemFixedFields {
  std::uint16_t level = 0;
  std::uint8_t flagA = 0;
  std::uint8_t flagB = 0;
  std::uint8_t flagC = 0;
  std::uint8_t flagD = 0;
  // These two say which optional parts follow in the stream; they have no counterpart among the
  // item's own fields, where an empty optional says the same.
  bool hasAux = false;
  bool hasSync = false;
  OleDate date;
};

}  // namespace

// --- per-item exchange form ---------------------------------------------------

void CPPItem::Serialize(CArchive& archive) {
  if (archive.IsStoring()) return Store(archive);
  Load(archive);
}

void CPPItem::Store(CArchive& archive) {
  using namespace fixed_field;
  archive.WriteString(caption);
  // The fixed fields between caption and sync record, encoded in place.
  const OleDate date = syncInfo ? syncInfo->Date() : OleDate{};
  archive.WriteFixed<kItemFixedSize>([&](std::uint8_t* fixed) {
    StoreLE16(fixed + kLevel, level);
    StoreLE32(fixed + kFlagA, flagA);
    StoreLE32(fixed + kFlagB, flagB);
    StoreLE32(fixed + kHasAux, aux ? 1 : 0);
    StoreLE32(fixed + kFlagC, flagC);
    StoreLE32(fixed + kFlagD, flagD);
    StoreLE32(fixed + kDateStatus, date.status);
    StoreLE64(fixed + kDateValue, std::bit_cast<std::uint64_t>(date.value));
    StoreLE32(fixed + kHasSync, syncInfo ? 1 : 0);
  });
  if (syncInfo) {
    archive.WriteFixed<kSyncRecordSize>([&](std::uint8_t* bytes) {
      syncInfo->EncodeSyncRecord(std::span<std::uint8_t, kSyncRecordSize>(bytes, kSyncRecordSize));
    });
    if (syncInfo->IsSyncbase()) {
      // A syncbase root always has a history; write an empty one if it was lost.
      if (syncInfo->HasHistory()) {
        syncInfo->History()->Serialize(archive);
      } else {
        TES_REPORT_FAILED_CHECK();
        CSyncHistory().Serialize(archive);
      }
    }
  }
  if (aux) {
    archive.WriteFixed<kAuxSize>([&](std::uint8_t* bytes) {
      StoreLE32(bytes, aux->first);
      StoreLE32(bytes + 4, aux->second);
    });
  }
  archive.WriteString(text);
}

// Read straight into the item, so that a reused item reuses its strings'
// memory. A failed read leaves the item partly read: readers drop it.
void CPPItem::Load(CArchive& archive) {
  using namespace fixed_field;
  archive.ReadString(caption);
  const ItemFixedFields fixed = archive.ReadFixed<kItemFixedSize>([](const std::uint8_t* bytes) {
    ItemFixedFields f;
    f.level = LoadLE16(bytes + kLevel);
    f.flagA = LoadFlag(bytes + kFlagA);
    f.flagB = LoadFlag(bytes + kFlagB);
    f.hasAux = LoadLE32(bytes + kHasAux) != 0;
    f.flagC = LoadFlag(bytes + kFlagC);
    f.flagD = LoadFlag(bytes + kFlagD);
    f.date.status = LoadLE32(bytes + kDateStatus);
    f.date.value = std::bit_cast<double>(LoadLE64(bytes + kDateValue));
    f.hasSync = LoadLE32(bytes + kHasSync) != 0;
    return f;
  });
  level = fixed.level;
  flagA = fixed.flagA;
  flagB = fixed.flagB;
  flagC = fixed.flagC;
  flagD = fixed.flagD;
  syncInfo.reset();
  if (fixed.hasSync) {
    bool syncbase = false;
    archive.ReadFixed<kSyncRecordSize>([&](const std::uint8_t* bytes) {
      const std::span<const std::uint8_t, kSyncRecordSize> record(bytes, kSyncRecordSize);
      syncbase = IsSyncbaseRecord(record);
      syncInfo.emplace(record, fixed.date);
    });
    if (syncbase) {
      CSyncHistory history;
      history.Serialize(archive);
      syncInfo->SetHistory(std::move(history));
    }
  }
  aux.reset();
  if (fixed.hasAux) {
    aux = archive.ReadFixed<kAuxSize>([](const std::uint8_t* bytes) {
      return AuxPair{LoadLE32(bytes), LoadLE32(bytes + 4)};
    });
  }
  archive.ReadString(text);
}

// --- CPPDataStorage -----------------------------------------------------------

CPPDataStorage::~CPPDataStorage() = default;

int CPPDataStorage::Add(std::unique_ptr<CPPItem> item) {
  if (!item) {
    TES_REPORT_FAILED_CHECK();
    return -1;
  }
  // The contents are moved into the list's own slot and the passed object is destroyed, so a
  // pointer kept to it is no longer valid. Reach the stored item through GetAt with the returned
  // index.
  items_.Append() = std::move(*item);
  return Count() - 1;
}

CPPItem* CPPDataStorage::GetAt(int index) {
  if (index < 0 || index >= Count()) {
    TES_REPORT_FAILED_CHECK();
    return nullptr;
  }
  return &items_[static_cast<std::size_t>(index)];
}

const CPPItem* CPPDataStorage::GetAt(int index) const {
  return const_cast<CPPDataStorage*>(this)->GetAt(index);
}

void CPPDataStorage::Clear() { items_.Clear(); }

void CPPDataStorage::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    version_ = kExchangeFormatVersion;
    CExchangeFileWriter writer(archive, static_cast<std::uint32_t>(items_.Size()));
    for (std::size_t i = 0; i < items_.Size(); ++i) writer.Write(items_[i]);
    writer.Finish(trailer_);
    return;
  }

  CExchangeFileReader reader(archive);
  if (reader.IsNewerFormat()) {
    items_.Clear();
    version_ = reader.Version();
    return;
  }
  // Everything is read aside first: a file that fails half way changes
  // nothing. The blocks grow as items are really read, so that a claimed
  // count cannot claim memory.
  CItemBlocks items;
  while (!reader.AtEnd()) reader.Next(items.Append());
  const std::uint32_t trailer = reader.Finish();
  items_.Swap(items);
  version_ = reader.Version();
  trailer_ = trailer;
}

// --- streaming ----------------------------------------------------------------

CExchangeFileWriter::CExchangeFileWriter(CArchive& archive, std::uint32_t count)
    : archive_(archive), count_(count) {
  archive_.WriteDWord(static_cast<std::uint32_t>(kExchangeFormatVersion));
  archive_.WriteDWord(count_);
}

void CExchangeFileWriter::Write(CPPItem& item) {
  item.Serialize(archive_);
  ++written_;
}

void CExchangeFileWriter::Finish(std::uint32_t trailer) {
  if (written_ != count_) {
    TES_REPORT_FAILED_CHECK();
    throw CArchiveFormatError(
        archive_.Path(), archive_.Position(),
        std::to_string(written_) + " items written, " + std::to_string(count_) + " announced");
  }
  archive_.WriteDWord(trailer);
}

CExchangeFileReader::CExchangeFileReader(CArchive& archive) : archive_(archive) {
  version_ = static_cast<std::int32_t>(archive_.ReadDWord());
  if (IsNewerFormat()) {
    HsLogAdd(msg::kNewExchangeFormat, kLogStorage, 0);
    return;
  }
  // The count is taken as signed, and a negative one means no items: 0xFFFFFFFF is -1 and becomes
  // 0.
  const auto count = static_cast<std::int32_t>(archive_.ReadDWord());
  count_ = count > 0 ? static_cast<std::uint32_t>(count) : 0;
}

std::unique_ptr<CPPItem> CExchangeFileReader::Next() {
  auto item = std::make_unique<CPPItem>();
  return Next(*item) ? std::move(item) : nullptr;
}

bool CExchangeFileReader::Next(CPPItem& item) {
  // Callers test AtEnd first; asking for an item past the count is reported as a failed check and
  // leaves the item untouched.
  if (AtEnd()) {
    TES_REPORT_FAILED_CHECK();
    return false;
  }
  item.Serialize(archive_);
  ++read_;
  return true;
}

std::uint32_t CExchangeFileReader::Finish() {
  if (IsNewerFormat()) return 0;
  if (!AtEnd()) {
    TES_REPORT_FAILED_CHECK();
    throw CArchiveFormatError(archive_.Path(), archive_.Position(), "the trailer read too early");
  }
  const std::uint32_t trailer = archive_.ReadDWord();
  // Whatever follows the trailer is items the count did not announce (or a
  // count of zero or less with items after it): taken as it stands, the
  // desktop's merge would lose them, so the file counts as damaged.
  if (!archive_.AtEnd()) {
    throw CArchiveFormatError(
        archive_.Path(), archive_.Position(),
        "bytes follow the trailer of " + std::to_string(count_) + " announced items");
  }
  return trailer;
}

CExchangeFileInput::CExchangeFileInput(const std::string& path)
    : file_(OpenArchiveFile(path, CArchive::Mode::kLoad)),
      archive_(std::make_unique<CArchive>(*file_, CArchive::Mode::kLoad, path)),
      reader_(std::make_unique<CExchangeFileReader>(*archive_)) {}

CExchangeFileInput::~CExchangeFileInput() = default;

CExchangeFileOutput::CExchangeFileOutput(std::string path, std::uint32_t count)
    : path_(std::move(path)), count_(count) {}

CExchangeFileOutput::~CExchangeFileOutput() = default;

void CExchangeFileOutput::Write(CPPItem& item) {
  Open();
  writer_->Write(item);
}

void CExchangeFileOutput::Finish(std::uint32_t trailer) {
  Open();
  writer_->Finish(trailer);
  archive_->Close();
}

void CExchangeFileOutput::Open() {
  if (writer_) return;
  file_ = OpenArchiveFile(path_, CArchive::Mode::kStore);
  archive_ = std::make_unique<CArchive>(*file_, CArchive::Mode::kStore, path_);
  writer_ = std::make_unique<CExchangeFileWriter>(*archive_, count_);
}

void StoreExchangeFile(CPPDataStorage& storage, const std::string& path) {
  std::unique_ptr<File> file = OpenArchiveFile(path, CArchive::Mode::kStore);
  // Declared after the file it refers to, so it is destroyed first, also when Serialize throws.
  CArchive archive(*file, CArchive::Mode::kStore, path);
  storage.Serialize(archive);
  archive.Close();
}

void LoadExchangeFile(CPPDataStorage& storage, const std::string& path) {
  std::unique_ptr<File> file = OpenArchiveFile(path, CArchive::Mode::kLoad);
  CArchive archive(*file, CArchive::Mode::kLoad, path);
  // If the read throws part way, the storage keeps its former contents, since Serialize swaps the
  // new items in at the end.
  storage.Serialize(archive);
  archive.Close();
}

}  // namespace tes

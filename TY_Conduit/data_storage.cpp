#include "TY_Conduit/data_storage.h"

#include <bit>

#include "Shared/ownassert.h"
#include "TY_Conduit/archive.h"
#include "TY_Conduit/byte_coding.h"
#include "platform/palm/hotsync_log.h"

namespace tes {
namespace {

// Bytes of an item's fixed fields after its caption (see CPPItem::Serialize).
constexpr std::size_t kItemFixedSize = 2 + 5 * 4 + 4 + 8 + 4;
static_assert(kItemFixedSize == 38);

// Flags travel as dwords; only 1 reads back as set.
std::uint8_t ReadFlag(CArchive& archive) { return archive.ReadDWord() == 1 ? 1 : 0; }

}  // namespace

// --- per-item exchange form ---------------------------------------------------

void CPPItem::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteString(caption);
    // The fixed fields between caption and sync record in one piece: level,
    // flagA, flagB, hasAux, flagC, flagD, date status, date value, hasSync.
    const OleDate date = syncInfo ? syncInfo->Date() : OleDate{};
    std::uint8_t fixed[kItemFixedSize];
    StoreLE16(fixed, level);
    StoreLE32(fixed + 2, flagA);
    StoreLE32(fixed + 6, flagB);
    StoreLE32(fixed + 10, aux ? 1 : 0);
    StoreLE32(fixed + 14, flagC);
    StoreLE32(fixed + 18, flagD);
    StoreLE32(fixed + 22, date.status);
    const auto bits = std::bit_cast<std::uint64_t>(date.value);
    StoreLE32(fixed + 26, static_cast<std::uint32_t>(bits));
    StoreLE32(fixed + 30, static_cast<std::uint32_t>(bits >> 32));
    StoreLE32(fixed + 34, syncInfo ? 1 : 0);
    archive.WriteBytes(fixed, sizeof fixed);
    if (syncInfo) {
      const SyncRecord record = syncInfo->ToSyncRecord();
      archive.WriteBytes(record.data(), record.size());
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
      archive.WriteDWord(aux->first);
      archive.WriteDWord(aux->second);
    }
    archive.WriteString(text);
    return;
  }

  CPPItem item;
  item.caption = archive.ReadString();
  item.level = archive.ReadWord();
  item.flagA = ReadFlag(archive);
  item.flagB = ReadFlag(archive);
  const bool hasAux = archive.ReadDWord() != 0;
  item.flagC = ReadFlag(archive);
  item.flagD = ReadFlag(archive);
  OleDate date;
  date.status = archive.ReadDWord();
  date.value = archive.ReadDouble();
  if (archive.ReadDWord() != 0) {
    SyncRecord record;
    archive.ReadBytes(record.data(), record.size());
    item.syncInfo = std::make_unique<CSyncItem>(record, date);
    if (item.syncInfo->IsSyncbase()) {
      CSyncHistory history;
      history.Serialize(archive);
      item.syncInfo->SetHistory(std::move(history));
    }
  }
  if (hasAux) {
    AuxPair pair;
    pair.first = archive.ReadDWord();
    pair.second = archive.ReadDWord();
    item.aux = pair;
  }
  item.text = archive.ReadString();
  *this = std::move(item);
}

// --- CPPDataStorage -----------------------------------------------------------

CPPDataStorage::~CPPDataStorage() = default;

int CPPDataStorage::Add(std::unique_ptr<CPPItem> item) {
  if (!item) {
    TES_REPORT_FAILED_CHECK();
    return -1;
  }
  items_.push_back(std::move(item));
  return Count() - 1;
}

CPPItem* CPPDataStorage::GetAt(int index) const {
  if (index < 0 || index >= Count()) {
    TES_REPORT_FAILED_CHECK();
    return nullptr;
  }
  return items_[static_cast<std::size_t>(index)].get();
}

void CPPDataStorage::Clear() { items_.clear(); }

void CPPDataStorage::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    version_ = kExchangeFormatVersion;
    archive.WriteDWord(static_cast<std::uint32_t>(version_));
    archive.WriteDWord(static_cast<std::uint32_t>(items_.size()));
    for (const auto& item : items_) item->Serialize(archive);
    archive.WriteDWord(trailer_);
    return;
  }

  const auto version = static_cast<std::int32_t>(archive.ReadDWord());
  if (version > kExchangeFormatVersion) {
    HsLogAdd(kNewFormatMessage, kLogStorage, 0);
    items_.clear();
    version_ = version;
    return;
  }
  // Everything is read aside first: a file that fails half way changes nothing.
  const auto count = static_cast<std::int32_t>(archive.ReadDWord());
  std::vector<std::unique_ptr<CPPItem>> items;
  for (std::int32_t i = 0; i < count; ++i) {
    auto item = std::make_unique<CPPItem>();
    item->Serialize(archive);
    items.push_back(std::move(item));
  }
  const std::uint32_t trailer = archive.ReadDWord();
  items_ = std::move(items);
  version_ = version;
  trailer_ = trailer;
}

void StoreExchangeFile(CPPDataStorage& storage, const std::string& path) {
  std::unique_ptr<File> file = OpenArchiveFile(path, CArchive::Mode::kStore);
  CArchive archive(*file, CArchive::Mode::kStore, path);
  storage.Serialize(archive);
  archive.Close();
}

void LoadExchangeFile(CPPDataStorage& storage, const std::string& path) {
  std::unique_ptr<File> file = OpenArchiveFile(path, CArchive::Mode::kLoad);
  CArchive archive(*file, CArchive::Mode::kLoad, path);
  storage.Serialize(archive);
  archive.Close();
}

}  // namespace tes

// Decodes arbitrary bytes as a handheld item record. A record that decodes
// must encode again (unless too large) and decode to the same item.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "TY_Conduit/item_record.h"

namespace {

bool SameItem(const tes::CPPItem& a, const tes::CPPItem& b) {
  if (a.caption != b.caption || a.text != b.text || a.level != b.level || a.flagA != b.flagA ||
      a.flagB != b.flagB || a.flagC != b.flagC || a.flagD != b.flagD || a.aux != b.aux) {
    return false;
  }
  if (!a.syncInfo || !b.syncInfo) return !a.syncInfo && !b.syncInfo;
  if (a.syncInfo->GetBlock() != b.syncInfo->GetBlock()) return false;
  if (a.syncInfo->HasHistory() != b.syncInfo->HasHistory()) return false;
  return !a.syncInfo->HasHistory() ||
         a.syncInfo->History()->Entries() == b.syncInfo->History()->Entries();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so any read past the record is an ASan report.
  const std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[size == 0 ? 1 : size]);
  for (std::size_t i = 0; i < size; ++i) record[i] = data[i];
  const auto item = tes::DecodeItemRecord(size == 0 ? nullptr : record.get(), size);
  if (!item) return 0;

  std::vector<std::uint8_t> buffer(tes::kItemRecordBufferSize);
  std::size_t recordSize = 0;
  const tes::RecordError error =
      tes::EncodeItemRecord(*item, buffer.data(), buffer.size(), &recordSize);
  if (error == tes::RecordError::kTooLarge) return 0;
  if (error != tes::RecordError::kNone) std::abort();
  buffer.resize(recordSize);
  const auto again = tes::DecodeItemRecord(buffer.data(), buffer.size());
  if (!again || !SameItem(*item, *again)) std::abort();
  return 0;
}

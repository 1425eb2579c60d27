// Reads arbitrary bytes as the sync properties record OpenConduit receives
// (cut or zero-padded to the record's fixed size, and handed over as an
// exact-size copy so any read past it is an ASan report).
// Properties: each text is the field's bytes up to its first NUL and never
// reaches past its field; the numbers are read from their offsets; what is
// read and written back into a record reads again to the same properties;
// the exchange file path is the path followed by the local file name.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "TY_Conduit/hotsync_records.h"
#include "TY_Conduit/sync_monitor.h"
#include "fuzz/fuzz_support.h"
#include "platform/byte_coding.h"

namespace {

using tes::fuzz::Check;

std::string FieldText(const std::uint8_t* record, std::size_t offset) {
  const char* field = reinterpret_cast<const char*>(record + offset);
  return std::string(field, strnlen(field, tes::kPropsTextSize));
}

bool SameProperties(const tes::SyncProperties& a, const tes::SyncProperties& b) {
  return a.syncType == b.syncType && a.path == b.path && a.localName == b.localName &&
         a.userName == b.userName && a.userId == b.userId && a.cardNumber == b.cardNumber;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<std::uint8_t[]> record(new std::uint8_t[tes::kSyncPropertiesSize]());
  std::memcpy(record.get(), data, std::min(size, tes::kSyncPropertiesSize));
  const std::uint8_t* r = record.get();

  const tes::SyncProperties props = tes::ReadSyncProperties(r);
  const std::uint32_t type = tes::LoadLE32(r);
  Check(props.syncType == static_cast<std::int32_t>(type), "sync type misread");
  Check(props.path == FieldText(r, tes::kPropsPathOffset), "path misread");
  Check(props.localName == FieldText(r, tes::kPropsLocalNameOffset), "local name misread");
  Check(props.userName == FieldText(r, tes::kPropsUserNameOffset), "user name misread");
  Check(props.cardNumber == r[tes::kPropsCardOffset], "card number misread");

  const tes::CSyncMonitor monitor(props);
  Check(monitor.ExchangeFilePath() == props.path + props.localName, "exchange file path");

  // A text that fills its whole field is cut to 255 bytes on writing; all
  // else must survive a write and a read unchanged.
  const std::unique_ptr<std::uint8_t[]> again(new std::uint8_t[tes::kSyncPropertiesSize]);
  tes::WriteSyncProperties(props, again.get());
  tes::SyncProperties expected = props;
  for (std::string* text : {&expected.path, &expected.localName, &expected.userName}) {
    if (text->size() == tes::kPropsTextSize) text->resize(tes::kPropsTextSize - 1);
  }
  Check(SameProperties(tes::ReadSyncProperties(again.get()), expected),
        "properties do not survive a write and a read");
  return 0;
}

#include "TY_Conduit/hotsync_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tes {
namespace {

// Records laid out by hand at the offsets the HotSync Manager uses, so a
// wrong offset in the code cannot hide behind its own writer.
std::vector<std::uint8_t> PropertiesRecord() {
  std::vector<std::uint8_t> record(kSyncPropertiesSize, 0);
  const std::uint8_t type[] = {0xFE, 0xFF, 0xFF, 0xFF};  // -2, little-endian
  std::memcpy(record.data(), type, 4);
  std::memcpy(record.data() + 4, "C:\\Users\\Ann\\", 13);
  std::memcpy(record.data() + 260, "Tessary.ppd", 11);
  record[912] = 2;
  return record;
}

TEST(HotSyncRecordsTest, PropertiesAreReadAtTheirOffsets) {
  std::vector<std::uint8_t> record = PropertiesRecord();
  SyncProperties props = ReadSyncProperties(record.data());
  EXPECT_EQ(props.syncType, -2);
  EXPECT_EQ(props.path, "C:\\Users\\Ann\\");
  EXPECT_EQ(props.localName, "Tessary.ppd");
  EXPECT_EQ(props.cardNumber, 2);

  // A path filling its 256 bytes without a terminator ends with its field.
  std::memset(record.data() + 4, 'p', 256);
  props = ReadSyncProperties(record.data());
  EXPECT_EQ(props.path, std::string(256, 'p'));
  EXPECT_EQ(props.localName, "Tessary.ppd");
}

TEST(HotSyncRecordsTest, PropertiesAreWrittenAtTheirOffsets) {
  SyncProperties props;
  props.syncType = -2;
  props.path = "C:\\Users\\Ann\\";
  props.localName = "Tessary.ppd";
  props.cardNumber = 2;
  std::vector<std::uint8_t> record(kSyncPropertiesSize, 0xCC);
  WriteSyncProperties(props, record.data());
  EXPECT_EQ(record, PropertiesRecord());  // every other byte zero

  // An over-long text is cut to 255 bytes and keeps its terminator.
  props.path = std::string(300, 'p');
  WriteSyncProperties(props, record.data());
  EXPECT_EQ(record[4 + 254], 'p');
  EXPECT_EQ(record[4 + 255], 0);
}

TEST(HotSyncRecordsTest, PreferenceFieldsAreLittleEndianAtTheirOffsets) {
  std::vector<std::uint8_t> record(kSyncPreferenceSize, 0);
  WritePrefsInt(record.data(), 516, 2);
  WritePrefsInt(record.data(), 520, -2);
  std::vector<std::uint8_t> expected(kSyncPreferenceSize, 0);
  expected[516] = 0x02;
  expected[520] = 0xFE;
  expected[521] = expected[522] = expected[523] = 0xFF;
  EXPECT_EQ(record, expected);
  EXPECT_EQ(kPrefsKindOffset, 516u);
  EXPECT_EQ(kPrefsSyncTypeOffset, 520u);
  EXPECT_EQ(ReadPrefsInt(record.data(), kPrefsKindOffset), 2);
  EXPECT_EQ(ReadPrefsInt(record.data(), kPrefsSyncTypeOffset), -2);
}

}  // namespace
}  // namespace tes

// The two records the HotSync Manager hands the conduit, read and written a
// byte at a time at fixed offsets (little-endian, as they lie in the PC's
// memory). Beyond the fields named here the layout is ours: the stand-in
// HotSync Manager builds the records with the same functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tes {

// Sync properties record (argument of OpenConduit; the conduit only reads it).
constexpr std::size_t kPropsSyncTypeOffset = 0;     // 32-bit signed
constexpr std::size_t kPropsPathOffset = 4;         // 256 bytes, zero-terminated
constexpr std::size_t kPropsLocalNameOffset = 260;  // 256 bytes, zero-terminated
constexpr std::size_t kPropsTextSize = 256;
constexpr std::size_t kPropsUserNameOffset = 516;  // ours: 256 bytes, zero-terminated
constexpr std::size_t kPropsUserIdOffset = 772;    // ours: 32-bit
constexpr std::size_t kPropsCardOffset = 912;      // 8-bit
constexpr std::size_t kSyncPropertiesSize = 916;

// Sync types.
constexpr std::int32_t kSyncTypeSynchronize = 0;
constexpr std::int32_t kSyncTypeSynchronizeAlt = 1;
constexpr std::int32_t kSyncTypeDoNothing = 6;

struct SyncProperties {
  std::int32_t syncType = kSyncTypeSynchronize;
  std::string path;       // directory part of the local file, with its trailing separator
  std::string localName;  // the local file name
  std::string userName;
  std::uint32_t userId = 0;
  std::uint8_t cardNumber = 0;
};

// Reads the fields from a record of kSyncPropertiesSize bytes. A text that
// fills its whole field without a terminator ends with the field: nothing
// past it is read.
SyncProperties ReadSyncProperties(const std::uint8_t* record);
// Writes a zero-filled record of kSyncPropertiesSize bytes; texts longer than
// 255 bytes are cut.
void WriteSyncProperties(const SyncProperties& props, std::uint8_t* record);

// Sync preference record (argument of ConfigureConduit; read and written).
constexpr std::size_t kPrefsKindOffset = 516;      // 32-bit, written by the conduit
constexpr std::size_t kPrefsSyncTypeOffset = 520;  // 32-bit, read and written
constexpr std::size_t kSyncPreferenceSize = 524;

std::int32_t ReadPrefsInt(const std::uint8_t* record, std::size_t offset);
void WritePrefsInt(std::uint8_t* record, std::size_t offset, std::int32_t value);

}  // namespace tes

// Our own declarations of the Sync Manager calls the conduit makes (SYNC20.dll).
// Functions named Sync...Database/Record and SyncRegister/Unregister are
// imported by ordinal in the Windows build (see sync_manager.def); the names
// here are ours. All results: 0 = success.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/palm/calling.h"

// Results the conduit tells apart.
constexpr std::int32_t kSyncErrNoRoom = 0x4013;        // handheld memory full
constexpr std::int32_t kSyncErrNoRoomCard = 0x4014;    // no room on the card
constexpr std::uint8_t kSyncOpenModeExclusive = 0xE0;  // read, write, exclusive

#pragma pack(push, 1)
// Record transfer block for reads by index and writes of new records.
struct SyncRecordBlock {
  std::uint8_t dbHandle;
  std::uint32_t recordId;     // 0 when writing: a new record
  std::uint16_t recordIndex;  // read: the index to read; write: 0
  std::uint8_t attributes;
  std::uint16_t category;
  std::uint32_t reserved1;   // not set by the conduit
  std::uint32_t recordSize;  // read: filled with the record's real size; write: bytes to store
  std::uint16_t bufferSize;
  std::uint8_t* buffer;
  std::uint32_t reserved2;
};

// Database creation block.
struct SyncCreateBlock {
  std::uint8_t dbHandle;  // returned
  std::uint32_t creator;
  std::uint32_t flags;
  std::uint8_t cardNumber;
  char name[32];
  std::uint32_t type;
  std::uint16_t version;
  std::uint32_t reserved;
};
#pragma pack(pop)

static_assert(offsetof(SyncRecordBlock, recordIndex) == 5);
static_assert(offsetof(SyncRecordBlock, recordSize) == 14);
static_assert(offsetof(SyncRecordBlock, bufferSize) == 18);
static_assert(offsetof(SyncRecordBlock, buffer) == 20);
static_assert(sizeof(void*) != 4 || sizeof(SyncRecordBlock) == 28);
static_assert(sizeof(SyncCreateBlock) == 52);
static_assert(offsetof(SyncCreateBlock, cardNumber) == 9);
static_assert(offsetof(SyncCreateBlock, name) == 10);
static_assert(offsetof(SyncCreateBlock, type) == 42);
static_assert(offsetof(SyncCreateBlock, version) == 46);

// Remote module call: launches the handheld application (creator, type) with
// an action code, hands it the parameter block and brings back its result block.
struct SyncRemoteCallBlock {
  std::uint32_t creator;
  std::uint32_t type;
  std::uint16_t actionCode;
  std::uint32_t paramSize;
  void* param;
  std::uint32_t resultBufferSize;
  void* result;
  std::uint32_t resultCode;        // filled by the Sync Manager
  std::uint32_t actualResultSize;  // filled by the Sync Manager
  std::uint32_t reserved;
};

// Natural alignment, as the 32-bit Sync Manager lays the record out.
static_assert(offsetof(SyncRemoteCallBlock, actionCode) == 8);
static_assert(offsetof(SyncRemoteCallBlock, paramSize) == 12);
static_assert(offsetof(SyncRemoteCallBlock, param) == 16);
static_assert(sizeof(void*) != 4 || sizeof(SyncRemoteCallBlock) == 40);
static_assert(sizeof(void*) != 4 || offsetof(SyncRemoteCallBlock, result) == 24);

extern "C" {
std::int32_t TES_CDECL SyncRegister(std::uint32_t* registration);   // ordinal 22
std::int32_t TES_CDECL SyncUnregister(std::uint32_t registration);  // ordinal 23
std::int32_t TES_CDECL SyncOpenDatabase(const char* name, std::int32_t card, std::uint8_t* handle,
                                        std::uint8_t mode);            // ordinal 26
std::int32_t TES_CDECL SyncCreateDatabase(SyncCreateBlock* block);     // ordinal 27
std::int32_t TES_CDECL SyncCloseDatabase(std::uint8_t handle);         // ordinal 28
std::int32_t TES_CDECL SyncWriteRecord(SyncRecordBlock* block);        // ordinal 32
std::int32_t TES_CDECL SyncReadRecordByIndex(SyncRecordBlock* block);  // ordinal 36
std::int32_t TES_CDECL SyncPurgeAllRecords(std::uint8_t handle);       // ordinal 41
std::int32_t TES_CDECL SyncGetDBRecordCount(std::uint8_t handle, std::uint16_t* count);
std::int32_t TES_CDECL SyncCallRemoteModule(SyncRemoteCallBlock* call);
std::uint16_t TES_CDECL SyncHHToHostWord(std::uint16_t value);
std::uint16_t TES_CDECL SyncHostToHHWord(std::uint16_t value);
std::uint32_t TES_CDECL SyncHHToHostDWord(std::uint32_t value);
std::uint32_t TES_CDECL SyncHostToHHDWord(std::uint32_t value);
}

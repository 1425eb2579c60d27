// The simulated handheld: record databases by name, the one-byte handles of
// open databases and a memory budget. Its operations are what the Sync
// Manager stand-in does for each call; results are 0 or one of the codes below.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/palm/sync_manager.h"
#include "standins/sim_export.h"

// The C++ control of the simulated handheld serves code in the same module:
// native programs through the shared world library and the static Windows
// unit tests. Across a Windows DLL boundary (each side with its own static
// runtime) only the plain C control calls are used, so nothing C++ is exported there.
#if defined(_WIN32)
#define TES_SIM_CXX
#else
#define TES_SIM_CXX TES_SIM_EXPORT
#endif

namespace tes::sim {

// Failure results of the simulated Sync Manager (0x4013 and 0x4014, no room,
// are the platform's own and come from the memory budget or fault injection).
constexpr std::int32_t kSimErrParam = 0x4003;           // missing or inconsistent argument
constexpr std::int32_t kSimErrNotFound = 0x4004;        // no such database or record
constexpr std::int32_t kSimErrBadHandle = 0x4005;       // handle not open
constexpr std::int32_t kSimErrAlreadyOpen = 0x4006;     // database open elsewhere
constexpr std::int32_t kSimErrExists = 0x4007;          // create: the name is taken
constexpr std::int32_t kSimErrBufferTooSmall = 0x4008;  // read: record larger than the buffer
constexpr std::int32_t kSimErrTooManyOpen = 0x4009;     // all 255 handles in use
constexpr std::int32_t kSimErrReadOnly = 0x400A;        // write on a database opened for reading
constexpr std::int32_t kSimErrNotRegistered = 0x400B;   // unknown registration handle
constexpr std::int32_t kSimErrDatabaseFull = 0x400C;    // 65535 records, or no unique ID left
constexpr std::int32_t kSimErrNoApplication = 0x400D;   // no handheld application (creator, type)
constexpr std::int32_t kSimErrRemoteCall = 0x400E;      // the application refused the call
constexpr std::int32_t kSimErrInternal = 0x400F;        // the stand-in itself failed

constexpr std::uint8_t kSimOpenRead = 0x80;
constexpr std::uint8_t kSimOpenWrite = 0x40;
constexpr std::uint8_t kSimRecordDirty = 0x40;  // record attribute: changed since the last sync
constexpr std::size_t kSimMaxRecords = 0xFFFF;  // the record count is 16 bits everywhere
constexpr std::size_t kSimMaxNameLength = 31;   // names are 32 bytes with their NUL

struct SimRecord {
  std::uint32_t uniqueId = 0;   // 24 bits
  std::uint8_t attributes = 0;  // high four bits of the PDB attribute byte
  std::uint8_t category = 0;    // low four bits
  std::vector<std::uint8_t> data;
  bool operator==(const SimRecord&) const = default;
};

struct SimDatabase {
  std::string name;
  std::uint16_t attributes = 0;
  std::uint16_t version = 0;
  std::uint32_t creator = 0;
  std::uint32_t type = 0;
  std::uint8_t card = 0;
  // Seconds since 1904-01-01, as on the handheld.
  std::uint32_t creationDate = 0;
  std::uint32_t modificationDate = 0;
  std::uint32_t backupDate = 0;
  std::uint32_t modificationNumber = 0;
  std::uint32_t uniqueIdSeed = 0;  // as stored in a PDB file; new IDs start above every used one
  std::vector<std::uint8_t> appInfo;
  std::vector<std::uint8_t> sortInfo;
  std::vector<SimRecord> records;
  // File name (without directory) this database was loaded from; saving
  // writes it back there instead of under a name derived from `name`.
  std::string sourceFile;
  bool operator==(const SimDatabase&) const = default;
};

// Seconds since 1904-01-01 of the moment given in seconds since 1970-01-01.
constexpr std::uint32_t PalmSecondsFromUnix(std::int64_t unixSeconds) {
  return static_cast<std::uint32_t>(unixSeconds + 2082844800);
}

class TES_SIM_CXX SimHandheld {
 public:
  // --- direct access (tests, the handheld application, loading and saving) ---
  SimDatabase* Find(std::string_view name);
  const SimDatabase* Find(std::string_view name) const;
  // Adds a database; an existing one of the same name is replaced (and closed).
  SimDatabase& Put(SimDatabase database);
  const std::map<std::string, SimDatabase, std::less<>>& Databases() const { return databases_; }
  // Replaces every database; all handles become invalid.
  void ReplaceAll(std::map<std::string, SimDatabase, std::less<>> databases);
  // A unique ID not used by any record of the database (0 when none is left).
  // Scans every record: for one ID at a time.
  static std::uint32_t NewUniqueId(SimDatabase& database);
  // Gives the records [first, first + count), whose IDs are 0, the IDs that
  // as many NewUniqueId calls in turn would give them, in one scan of the
  // database. False when the IDs ran out (the rest keep 0).
  static bool AssignNewUniqueIds(SimDatabase& database, std::size_t first, std::size_t count);
  void Touch(SimDatabase& database);

  // Bytes of record data the handheld may still take; nullopt = unlimited.
  void SetFreeSpace(std::optional<std::size_t> bytes) { freeSpace_ = bytes; }
  std::optional<std::size_t> FreeSpace() const { return freeSpace_; }
  // Fixed clock for the dates written (seconds since 1904); nullopt = real time.
  void SetTime(std::optional<std::uint32_t> palmSeconds) { time_ = palmSeconds; }
  std::uint32_t Now() const;

  int OpenCount() const;
  bool IsOpen(std::string_view name) const;
  // Databases still open when a registration ended (closed then by the Sync Manager).
  int LeftOpenAtUnregister() const { return leftOpen_; }

  // --- the Sync Manager operations ---
  std::int32_t Register(std::uint32_t* registration);
  std::int32_t Unregister(std::uint32_t registration);
  std::int32_t Open(const char* name, std::int32_t card, std::uint8_t* handle, std::uint8_t mode);
  std::int32_t Create(SyncCreateBlock* block);
  std::int32_t Close(std::uint8_t handle);
  std::int32_t ReadByIndex(SyncRecordBlock* block);
  std::int32_t Write(SyncRecordBlock* block);
  std::int32_t PurgeAll(std::uint8_t handle);
  std::int32_t RecordCount(std::uint8_t handle, std::uint16_t* count);

 private:
  struct OpenEntry {
    std::string name;  // empty: handle free
    std::uint8_t mode = 0;
    // The highest unique ID among the records, found at the first record
    // added through this handle and kept from then on, so that adding n
    // records costs n rather than n^2 steps. While a database is open its
    // records change only through its handle.
    std::optional<std::uint32_t> maxUsedId;
  };
  SimDatabase* ByHandle(std::uint8_t handle, std::uint8_t* mode = nullptr);
  std::uint32_t NewUniqueIdThrough(std::uint8_t handle, SimDatabase& database);
  std::int32_t OpenAs(SimDatabase& database, std::uint8_t mode, std::uint8_t* handle);
  void CloseAllOf(std::string_view name);

  std::map<std::string, SimDatabase, std::less<>> databases_;
  std::array<OpenEntry, 256> open_{};  // index = handle; 0 is never used
  std::optional<std::size_t> freeSpace_;
  std::optional<std::uint32_t> time_;
  std::uint32_t nextRegistration_ = 1;
  std::vector<std::uint32_t> registrations_;
  int leftOpen_ = 0;
};

}  // namespace tes::sim

/*
 * Simulates a handheld's databases in memory: a map by name, a table of open handles and a list of
 * registrations. Open and Create hand out a handle, which the record calls turn back into a
 * database and its open mode through ByHandle; Close or the last Unregister frees it. These calls
 * return 0 or an error code. New record IDs come from the database's seed and the highest ID in
 * use, with a search for gaps once the top of the range is reached.
 */
#include "standins/handheld/sim_handheld.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <set>

namespace tes::sim {
namespace {

// Unique IDs have 24 bits. 0 stands for "no ID" here, so usable ones run from 1 to 16777215.
constexpr std::uint32_t kMaxUniqueId = 0xFFFFFF;
constexpr std::uint16_t kDbAttrResource = 0x0001;  // resource databases are not simulated

// The name of a fixed 32-byte field, when it is NUL-terminated and not empty.
std::optional<std::string> FieldName(const char (&field)[32]) {
  const void* nul = std::memchr(field, 0, sizeof field);
  if (!nul || nul == field) return std::nullopt;
  return std::string(field, static_cast<const char*>(nul) - field);
}

// Returns 0 for a database without records. It walks the whole list, which is why callers with
// many IDs to give out keep the result.
std::uint32_t MaxUsedId(const SimDatabase& database) {
  std::uint32_t maxUsed = 0;
  for (const SimRecord& record : database.records) maxUsed = std::max(maxUsed, record.uniqueId);
  return maxUsed;
}

// The next ID above every used one and the seed; 0 when that leaves the range.
std::uint32_t NextIdAbove(const SimDatabase& database, std::uint32_t maxUsed) {
  // The larger of the two wins. With seed 10 and highest ID 4 the result is 10, so IDs of deleted
  // records below the seed are not given out again at once.
  const std::uint32_t id = std::max(database.uniqueIdSeed, maxUsed + 1);
  return id > kMaxUniqueId ? 0 : id;
}

// Moves the seed past the ID just given out. After the top ID it wraps to 1, which keeps the seed
// inside the range.
void TakeId(SimDatabase& database, std::uint32_t id) {
  database.uniqueIdSeed = id < kMaxUniqueId ? id + 1 : 1;
}

}  // namespace

SimDatabase* SimHandheld::Find(std::string_view name) {
  auto it = databases_.find(name);
  return it == databases_.end() ? nullptr : &it->second;
}

const SimDatabase* SimHandheld::Find(std::string_view name) const {
  auto it = databases_.find(name);
  return it == databases_.end() ? nullptr : &it->second;
}

SimDatabase& SimHandheld::Put(SimDatabase database) {
  // Handles to a database of the same name are closed first, so none goes on working with replaced
  // content.
  CloseAllOf(database.name);
  // Copied because the database, with its name, is moved in the next statement.
  std::string name = database.name;
  auto [it, inserted] = databases_.insert_or_assign(std::move(name), std::move(database));
  return it->second;
}

void SimHandheld::ReplaceAll(std::map<std::string, SimDatabase, std::less<>> databases) {
  // Handles refer to databases by name; left open, they would reach into the new set.
  for (OpenEntry& entry : open_) entry = OpenEntry{};
  databases_ = std::move(databases);
}

// Returns 0 when no ID is free. The caller must store the ID in a record before asking again,
// because the gap search sees just the IDs that records hold.
std::uint32_t SimHandheld::NewUniqueId(SimDatabase& database) {
  std::uint32_t id = NextIdAbove(database, MaxUsedId(database));
  if (id == 0) {
    // The top of the range is used: take the lowest free ID instead.
    std::set<std::uint32_t> used;
    for (const SimRecord& record : database.records) used.insert(record.uniqueId);
    for (std::uint32_t candidate = 1; candidate <= kMaxUniqueId; ++candidate) {
      if (!used.count(candidate)) {
        id = candidate;
        break;
      }
    }
    if (id == 0) return 0;
  }
  TakeId(database, id);
  return id;
}

// The range must lie within the records. The highest ID is found once and then tracked, instead of
// walking the list for each record. On false, records already renumbered keep their new IDs.
bool SimHandheld::AssignNewUniqueIds(SimDatabase& database, std::size_t first, std::size_t count) {
  // Includes the old IDs of the records to be renumbered, so IDs taken above it do not clash with
  // those still waiting.
  std::uint32_t maxUsed = MaxUsedId(database);
  for (std::size_t i = first; i < first + count; ++i) {
    std::uint32_t id = NextIdAbove(database, maxUsed);
    if (id == 0) {
      id = NewUniqueId(database);  // the range is exhausted at the top: search for gaps
      if (id == 0) return false;
    } else {
      TakeId(database, id);
      maxUsed = std::max(maxUsed, id);
    }
    database.records[i].uniqueId = id;
  }
  return true;
}

// Keeps the highest used ID with the open handle, so adding many records does not walk the list
// each time. The handle must be open on this database, and the kept value must not fall below an
// ID in use; PurgeAll resets it when the records go.
std::uint32_t SimHandheld::NewUniqueIdThrough(std::uint8_t handle, SimDatabase& database) {
  std::optional<std::uint32_t>& maxUsed = open_[handle].maxUsedId;
  if (!maxUsed) maxUsed = MaxUsedId(database);
  const std::uint32_t id = NextIdAbove(database, *maxUsed);
  // The kept value is at the top of the range, so this falls back to the full search.
  if (id == 0) return NewUniqueId(database);
  TakeId(database, id);
  *maxUsed = std::max(*maxUsed, id);
  return id;
}

void SimHandheld::Touch(SimDatabase& database) {
  ++database.modificationNumber;
  database.modificationDate = Now();
}

std::uint32_t SimHandheld::Now() const {
  // A set time_ replaces the system clock, which makes the dates repeatable.
  return time_ ? *time_ : PalmSecondsFromUnix(static_cast<std::int64_t>(std::time(nullptr)));
}

int SimHandheld::OpenCount() const {
  return static_cast<int>(std::count_if(open_.begin(), open_.end(),
                                        [](const OpenEntry& e) { return !e.name.empty(); }));
}

bool SimHandheld::IsOpen(std::string_view name) const {
  return std::any_of(open_.begin(), open_.end(),
                     [&](const OpenEntry& e) { return !e.name.empty() && e.name == name; });
}

void SimHandheld::CloseAllOf(std::string_view name) {
  for (OpenEntry& entry : open_) {
    // An empty name marks a free slot, so assigning a blank entry is what closes a handle.
    if (!entry.name.empty() && entry.name == name) entry = OpenEntry{};
  }
}

SimDatabase* SimHandheld::ByHandle(std::uint8_t handle, std::uint8_t* mode) {
  // Handle 0 is not given out, so a zeroed block is refused. The result is also null when the
  // named database is no longer in the map.
  if (handle == 0 || open_[handle].name.empty()) return nullptr;
  if (mode) *mode = open_[handle].mode;
  return Find(open_[handle].name);
}

std::int32_t SimHandheld::Register(std::uint32_t* registration) {
  if (!registration) return kSimErrParam;
  *registration = nextRegistration_++;
  registrations_.push_back(*registration);
  return 0;
}

std::int32_t SimHandheld::Unregister(std::uint32_t registration) {
  auto it = std::find(registrations_.begin(), registrations_.end(), registration);
  if (it == registrations_.end()) return kSimErrNotRegistered;
  registrations_.erase(it);
  // The conduit's work is over: whatever it left open is closed for it, so
  // that the handheld can be saved and synced again.
  if (registrations_.empty()) {
    // Counted before the slots are cleared, and added to earlier totals.
    leftOpen_ += OpenCount();
    for (OpenEntry& entry : open_) entry = OpenEntry{};
  }
  return 0;
}

// A database can be open once at a time, whatever the mode. Slots are tried from 1 up, so a closed
// handle's number is used again.
std::int32_t SimHandheld::OpenAs(SimDatabase& database, std::uint8_t mode, std::uint8_t* handle) {
  if (IsOpen(database.name)) return kSimErrAlreadyOpen;
  for (std::size_t h = 1; h < open_.size(); ++h) {
    if (open_[h].name.empty()) {
      open_[h] = OpenEntry{database.name, mode, std::nullopt};
      *handle = static_cast<std::uint8_t>(h);
      return 0;
    }
  }
  return kSimErrTooManyOpen;
}

std::int32_t SimHandheld::Open(const char* name, std::int32_t card, std::uint8_t* handle,
                               std::uint8_t mode) {
  // At least one of read and write must be asked for; other mode bits alone are not enough.
  if (!name || !handle || (mode & (kSimOpenRead | kSimOpenWrite)) == 0) return kSimErrParam;
  SimDatabase* database = Find(name);
  // A database on another card is reported as not found.
  if (!database || database->card != card) return kSimErrNotFound;
  return OpenAs(*database, mode, handle);
}

// Creates the database and leaves it open, with the handle returned in the block.
std::int32_t SimHandheld::Create(SyncCreateBlock* block) {
  if (!block) return kSimErrParam;
  std::optional<std::string> name = FieldName(block->name);
  // Flags must fit the 16-bit attributes they are stored in.
  if (!name || (block->flags & kDbAttrResource) || block->flags > 0xFFFF) return kSimErrParam;
  if (Find(*name)) return kSimErrExists;
  SimDatabase database;
  database.name = *name;
  database.creator = block->creator;
  database.type = block->type;
  database.attributes = static_cast<std::uint16_t>(block->flags);
  database.version = block->version;
  database.card = block->cardNumber;
  database.creationDate = database.modificationDate = Now();
  database.uniqueIdSeed = 1;
  SimDatabase& created = Put(std::move(database));
  std::uint8_t handle = 0;
  const std::int32_t result =
      OpenAs(created, kSimOpenRead | kSimOpenWrite | kSyncOpenModeExclusive, &handle);
  if (result != 0) {
    // Put has closed handles under this name, so a full handle table is what leads here.
    databases_.erase(*name);  // a database nobody can reach is not left behind
    return result;
  }
  block->dbHandle = handle;
  return 0;
}

std::int32_t SimHandheld::Close(std::uint8_t handle) {
  if (!ByHandle(handle)) return kSimErrBadHandle;
  open_[handle] = OpenEntry{};
  return 0;
}

std::int32_t SimHandheld::ReadByIndex(SyncRecordBlock* block) {
  if (!block) return kSimErrParam;
  std::uint8_t mode = 0;
  SimDatabase* database = ByHandle(block->dbHandle, &mode);
  if (!database) return kSimErrBadHandle;
  if (!(mode & kSimOpenRead)) return kSimErrParam;
  if (block->recordIndex >= database->records.size()) return kSimErrNotFound;
  const SimRecord& record = database->records[block->recordIndex];
  // The ID, attributes and size are filled in before the buffer is checked, so a caller told that
  // its buffer is too small can read the needed size and try again.
  block->recordId = record.uniqueId;
  block->attributes = record.attributes;
  block->category = record.category;
  block->recordSize = static_cast<std::uint32_t>(record.data.size());
  if (record.data.size() > block->bufferSize) return kSimErrBufferTooSmall;
  if (!record.data.empty()) {
    if (!block->buffer) return kSimErrParam;
    std::memcpy(block->buffer, record.data.data(), record.data.size());
  }
  return 0;
}

// A record ID of 0 adds a record; another ID replaces the record that has it. The checks come
// before the first change, so a refused write leaves records and free space as they were.
std::int32_t SimHandheld::Write(SyncRecordBlock* block) {
  if (!block) return kSimErrParam;
  std::uint8_t mode = 0;
  SimDatabase* database = ByHandle(block->dbHandle, &mode);
  if (!database) return kSimErrBadHandle;
  if (!(mode & kSimOpenWrite)) return kSimErrReadOnly;
  if (block->recordSize > block->bufferSize || (block->recordSize > 0 && !block->buffer) ||
      block->category > 0x0F) {
    return kSimErrParam;
  }
  SimRecord* existing = nullptr;
  if (block->recordId != 0) {
    auto it = std::find_if(database->records.begin(), database->records.end(),
                           [&](const SimRecord& r) { return r.uniqueId == block->recordId; });
    if (it == database->records.end()) return kSimErrNotFound;
    existing = &*it;
  } else if (database->records.size() >= kSimMaxRecords) {
    return kSimErrDatabaseFull;
  }
  const std::size_t oldSize = existing ? existing->data.size() : 0;
  // Only growth counts against the free space: replacing 4 bytes with 12 needs 8. The sizes are
  // compared first because the unsigned difference would wrap for a shrinking record.
  if (freeSpace_ && block->recordSize > oldSize && block->recordSize - oldSize > *freeSpace_) {
    return kSyncErrNoRoomCard;
  }
  SimRecord record;
  record.attributes = static_cast<std::uint8_t>(block->attributes & 0xF0);
  record.category = static_cast<std::uint8_t>(block->category);
  record.data.assign(block->buffer, block->buffer + block->recordSize);
  if (existing) {
    record.uniqueId = existing->uniqueId;
    *existing = std::move(record);
  } else {
    record.uniqueId = NewUniqueIdThrough(block->dbHandle, *database);
    if (record.uniqueId == 0) return kSimErrDatabaseFull;
    // Tells the caller the new ID, so a second write with the same block replaces this record
    // instead of adding another.
    block->recordId = record.uniqueId;
    database->records.push_back(std::move(record));
  }
  // Adds before subtracting, so the unsigned value does not dip below zero: 10 free, 4 old and 12
  // new bytes leave 2.
  if (freeSpace_) *freeSpace_ = *freeSpace_ + oldSize - block->recordSize;
  Touch(*database);
  return 0;
}

std::int32_t SimHandheld::PurgeAll(std::uint8_t handle) {
  std::uint8_t mode = 0;
  SimDatabase* database = ByHandle(handle, &mode);
  if (!database) return kSimErrBadHandle;
  if (!(mode & kSimOpenWrite)) return kSimErrReadOnly;
  if (freeSpace_) {
    // Must run before the records are cleared, as their sizes are what is given back.
    for (const SimRecord& record : database->records) *freeSpace_ += record.data.size();
  }
  database->records.clear();
  // No ID is in use now. The seed is kept, so new records still continue after the old IDs.
  open_[handle].maxUsedId = 0;
  Touch(*database);
  return 0;
}

std::int32_t SimHandheld::RecordCount(std::uint8_t handle, std::uint16_t* count) {
  if (!count) return kSimErrParam;
  SimDatabase* database = ByHandle(handle);
  if (!database) return kSimErrBadHandle;
  *count = static_cast<std::uint16_t>(database->records.size());
  return 0;
}

}  // namespace tes::sim

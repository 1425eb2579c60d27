/*
 * Gives the fuzz targets a registry, a file system and a conduit manager that live only in memory.
 * Constructing a RegistrationWorld clears the shared conduit manager state, installs the world's
 * members as services and then binds the API, whose symbols StandInModules answers from a table of
 * functions defined here. Those functions carry no context argument, so they reach the
 * registrations and the answer hooks through the one static object behind ConduitManager().
 * Registry and file names are folded to lower case on the way in and on lookup. The destructor
 * unbinds before it withdraws the services, because they point into the world being destroyed.
 */
#include "fuzz/registration_world.h"

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/palm/conduit_manager.h"
#include "platform/services.h"
#include "tesinstall/conduit_manager_api.h"

namespace tes::fuzz {
namespace {

// Folds only the letters A to Z, independent of any locale, so bytes above 0x7F pass through
// unchanged.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Strips every trailing backslash before folding, so "C:\Tools\\" and "c:\tools" give the same
// key, while a root such as "C:\" becomes "c:".
std::string FolderKey(std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return Lower(path);
}

}  // namespace

// ---- input ----

std::uint32_t InputBytes::Dword() {
  std::uint32_t value = 0;
  // The first byte taken is the lowest one. Bytes past the end count as 0, so an input ending
  // after 34 12 gives 0x1234.
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
  return value;
}

std::string InputBytes::Text(std::size_t maxBytes) {
  std::size_t length = Byte();
  // A first byte of 0xFF is an escape that takes two more bytes as the length, which allows
  // lengths of 255 and above.
  if (length == 0xFF) length = Byte() | (static_cast<std::size_t>(Byte()) << 8);
  // The excess is not skipped: with a length of 10 and maxBytes of 4, four bytes are taken and the
  // other six stay for the next read.
  if (length > maxBytes) length = maxBytes;
  // The subtraction cannot wrap, since no reader moves pos_ beyond size_.
  if (length > size_ - pos_) length = size_ - pos_;
  std::string text(reinterpret_cast<const char*>(data_ + pos_), length);
  pos_ += length;
  return text;
}

// Consumes the input, so Empty() is true afterwards and a second call gives an empty text.
std::string InputBytes::Rest() {
  std::string rest(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
  pos_ = size_;
  return rest;
}

// ---- registry ----

bool MemoryRegistry::OpenKey(const std::string& path, Key* key) {
  // A missing key leaves *key untouched. Each successful open gets a fresh number, and since
  // CloseKey does nothing, a handle keeps resolving to its path for the life of the registry.
  if (!keys_.count(Lower(path))) return false;
  *key = next_++;
  handles_[*key] = Lower(path);
  return true;
}

bool MemoryRegistry::CreateKey(const std::string& path, Key* key) {
  // The subscript creates an empty key when there is none and leaves the values of an existing one
  // alone, so the OpenKey that follows always finds it.
  keys_[Lower(path)];
  return OpenKey(path, key);
}

// Replaces type and bytes together and creates the key if needed. It needs no handle and adds no
// terminator, so a target can plant data that SetString would not write.
void MemoryRegistry::Put(const std::string& path, const std::string& name, Type type,
                         std::string bytes) {
  keys_[Lower(path)][Lower(name)] = Value{type, std::move(bytes)};
}

const MemoryRegistry::Value* MemoryRegistry::Find(const std::string& path,
                                                  const std::string& name) const {
  // Uses find rather than the subscript, so that looking for a key or value never creates it. The
  // returned pointer lasts until that value is erased; inserting others does not move it.
  auto key = keys_.find(Lower(path));
  if (key == keys_.end()) return nullptr;
  auto value = key->second.find(Lower(name));
  return value == key->second.end() ? nullptr : &value->second;
}

std::optional<std::string> MemoryRegistry::ReadString(Key key, const std::string& name,
                                                      std::size_t maxBytes) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return std::nullopt;
  const Value* value = Find(handle->second, name);
  if (!value || value->type != Type::kString) return std::nullopt;
  // As the Windows registry reader does: the data up to its first
  // terminator, which need not be stored; room for one is always needed.
  const std::string& bytes = value->bytes;
  // Counts the terminator whether or not it is stored: "abc" with or without its NUL needs 4
  // bytes, so a maxBytes of 3 refuses both. An empty value needs 1.
  const std::size_t stored = bytes.size() + (bytes.empty() || bytes.back() != '\0' ? 1 : 0);
  if (stored > maxBytes) return std::nullopt;
  // Bytes holding "ab", a NUL and "cd" read as "ab"; without a NUL the whole value is returned.
  return std::string(bytes.c_str(), strnlen(bytes.data(), bytes.size()));
}

std::optional<std::uint32_t> MemoryRegistry::ReadDword(Key key, const std::string& name) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return std::nullopt;
  const Value* value = Find(handle->second, name);
  // Only the size is tested, not the type. A value shorter than four bytes is widened with zeros,
  // so 34 12 reads as 0x1234 and an empty value as 0.
  if (!value || value->bytes.size() > 4) return std::nullopt;
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < value->bytes.size(); ++i) {
    // The inner cast to an unsigned byte matters where char is signed: 0x80 would otherwise extend
    // its sign into all higher bits of the number.
    number |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(value->bytes[i])) << (8 * i);
  }
  return number;
}

bool MemoryRegistry::SetDword(Key key, const std::string& name, std::uint32_t value) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return false;
  std::string bytes;
  // Stores the lowest byte first, the order in which ReadDword puts the bytes together.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  Put(handle->second, name, Type::kDword, bytes);
  return true;
}

bool MemoryRegistry::SetString(Key key, const std::string& name, const std::string& value) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return false;
  // The terminator is stored with the text, so reading back "abc" needs a maxBytes of at least 4.
  Put(handle->second, name, Type::kString, value + '\0');
  return true;
}

std::optional<std::string> MemoryRegistry::ReadBinary(Key key, const std::string& name,
                                                      std::size_t maxBytes) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return std::nullopt;
  const Value* value = Find(handle->second, name);
  // No terminator is counted here, unlike in ReadString, so a value of exactly maxBytes bytes is
  // returned whole.
  if (!value || value->type != Type::kBinary || value->bytes.size() > maxBytes) {
    return std::nullopt;
  }
  return value->bytes;
}

bool MemoryRegistry::SetBinary(Key key, const std::string& name, const std::string& bytes) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return false;
  Put(handle->second, name, Type::kBinary, bytes);
  return true;
}

bool MemoryRegistry::DeleteValue(Key key, const std::string& name) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return false;
  // False when the value was not there. The key itself stays even when its last value goes.
  return keys_[handle->second].erase(Lower(name)) == 1;
}

Registry::Presence MemoryRegistry::ValuePresence(const std::string& path, const std::string& name) {
  return Find(path, name) ? Presence::kPresent : Presence::kMissing;
}

// ---- files ----

namespace {

// One open handle: a private position over bytes that belong to the MemoryFiles map. Handles on
// the same path therefore see each other's writes. The map does not move its entries when others
// are added, so the pointer holds until this entry is erased, and a handle must not be used after
// that or after the MemoryFiles is gone.
class MemoryFile final : public File {
 public:
  MemoryFile(MemoryFiles& files, std::string* bytes, bool writable)
      : files_(files), bytes_(bytes), writable_(writable) {}
  bool Read(void* data, std::size_t size, std::size_t* got) override {
    *got = 0;
    // Clamping the position first keeps the subtraction from wrapping after a seek beyond the end:
    // with 10 bytes and position 15 the piece is 0.
    std::size_t piece = std::min(size, bytes_->size() - std::min(pos_, bytes_->size()));
    if (files_.readPiece) {
      // The hook is told the size asked for, not what remains, and its answer can only shrink the
      // piece. On nullopt the position stays put and *got is already 0.
      const auto answered = files_.readPiece(size);
      if (!answered) return false;
      piece = std::min(piece, *answered);
    }
    // An empty piece skips the copy, because the position may then lie outside the string.
    if (piece != 0) std::memcpy(data, bytes_->data() + pos_, piece);
    pos_ += piece;
    files_.bytesHandedOut += piece;
    *got = piece;
    return true;
  }
  bool Write(const void* data, std::size_t size) override {
    if (!writable_) return false;
    // Writing after a seek beyond the end fills the gap with zeros: two bytes written at position
    // 5 of a 3-byte file leave 7 bytes, of which 3 and 4 are zero.
    if (bytes_->size() < pos_ + size) bytes_->resize(pos_ + size);
    if (size != 0) std::memcpy(bytes_->data() + pos_, data, size);
    pos_ += size;
    return true;
  }
  bool Seek(std::uint64_t offset) override {
    pos_ = static_cast<std::size_t>(offset);
    return true;
  }
  std::optional<std::uint64_t> Size() override {
    // The hook may report a size that disagrees with the content; Read still goes by the bytes
    // really held.
    return files_.reportedSize ? files_.reportedSize(bytes_->size()) : bytes_->size();
  }
  bool Truncate() override {
    if (!writable_) return false;
    // Cuts at the current position and never lengthens the file.
    bytes_->resize(std::min(pos_, bytes_->size()));
    return true;
  }

 private:
  MemoryFiles& files_;
  std::string* bytes_;
  bool writable_;
  std::size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<File> MemoryFiles::Open(const std::string& path, OpenMode mode, OpenError* error) {
  if (error) *error = OpenError::kNone;
  const std::string key = Lower(path);
  auto found = files_.find(key);
  const bool creates = mode == OpenMode::kCreateWrite || mode == OpenMode::kCreateExclusive;
  if (found == files_.end()) {
    // A new file needs a folder registered through PutFolder: "C:\Tools\a.txt" requires
    // "c:\tools". Files planted with Put are exempt, since they are already in the map.
    if (!creates || !folders_.count(FolderKey(path.substr(0, path.rfind('\\'))))) {
      if (error) *error = OpenError::kNotFound;
      return nullptr;
    }
    found = files_.emplace(key, std::string()).first;
  } else if (mode == OpenMode::kCreateExclusive) {
    if (error) *error = OpenError::kOther;
    return nullptr;
  } else if (mode == OpenMode::kCreateWrite) {
    // Empties the string in place, so a handle already open on this file sees the loss too.
    found->second.clear();
  }
  const bool writable = mode != OpenMode::kRead && mode != OpenMode::kReadBesideWriters;
  return std::make_unique<MemoryFile>(*this, &found->second, writable);
}

bool MemoryFiles::Exists(const std::string& path) {
  // A folder exists only once it is registered; a planted file does not imply the folder in its
  // path.
  return files_.count(Lower(path)) || folders_.count(FolderKey(path));
}

bool MemoryFiles::Copy(const std::string& from, const std::string& to) {
  auto source = files_.find(Lower(from));
  if (source == files_.end()) return false;
  // Overwrites an existing target and asks for no registered folder, unlike creating a file
  // through Open.
  files_[Lower(to)] = source->second;
  return true;
}

bool MemoryFiles::Delete(const std::string& path) { return files_.erase(Lower(path)) == 1; }

bool MemoryFiles::Rename(const std::string& from, const std::string& to) {
  if (!Copy(from, to)) return false;
  files_.erase(Lower(from));
  return true;
}

bool MemoryFiles::SameFolder(const std::string& a, const std::string& b) {
  return FolderKey(a) == FolderKey(b);
}

void MemoryFiles::Put(const std::string& path, std::string bytes) {
  files_[Lower(path)] = std::move(bytes);
}

void MemoryFiles::PutFolder(const std::string& path) { folders_[FolderKey(path)] = true; }

const std::string* MemoryFiles::Find(const std::string& path) const {
  auto found = files_.find(Lower(path));
  return found == files_.end() ? nullptr : &found->second;
}

// ---- the conduit manager ----

ConduitManagerStandIn& ConduitManager() {
  static ConduitManagerStandIn standIn;
  return standIn;
}

namespace {

using Field = std::string CConduitRegistration::*;
using Number = std::int32_t CConduitRegistration::*;

CConduitRegistration* Lookup(const char* creator) {
  // A null creator is looked up as the empty string, because a std::string must not be built from
  // a null pointer.
  auto found = ConduitManager().registrations.find(creator ? creator : "");
  return found == ConduitManager().registrations.end() ? nullptr : &found->second;
}

std::int32_t SetText(const char* creator, const char* text, Field field) {
  ++ConduitManager().calls;
  CConduitRegistration* r = Lookup(creator);
  if (!r) return kCmErrNotFound;
  r->*field = text;
  return 0;
}

std::int32_t GetText(int call, const char* creator, char* buffer, std::int32_t* size, Field field) {
  ++ConduitManager().calls;
  // The hook comes before the lookup, so it can answer even for a creator that was never
  // registered, and its result is final.
  if (ConduitManager().textAnswer) return ConduitManager().textAnswer(call, buffer, size);
  CConduitRegistration* r = Lookup(creator);
  if (!r) return kCmErrNotFound;
  const std::string& text = r->*field;
  // An empty field is reported as having no value, not as an empty text.
  if (text.empty()) return kCmErrNoValue;
  const auto needed = static_cast<std::int32_t>(text.size() + 1);
  // The size includes the terminator, so a 7-letter text needs 8. When the room is too small the
  // buffer is left alone and the needed size is handed back.
  if (*size < needed) {
    *size = needed;
    return -1010;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *size = needed;
  return 0;
}

std::int32_t SetNumber(const char* creator, std::int32_t value, Number field) {
  ++ConduitManager().calls;
  CConduitRegistration* r = Lookup(creator);
  if (!r) return kCmErrNotFound;
  r->*field = value;
  return 0;
}

std::int32_t GetNumber(int call, const char* creator, std::int32_t* value, Number field) {
  ++ConduitManager().calls;
  if (ConduitManager().numberAnswer) {
    // Unlike textAnswer, this hook may decline with nullopt, and the stored field is then used.
    if (auto answer = ConduitManager().numberAnswer(call, value)) return *answer;
  }
  CConduitRegistration* r = Lookup(creator);
  if (!r) return kCmErrNotFound;
  *value = r->*field;
  return 0;
}

}  // namespace
}  // namespace tes::fuzz

namespace {

using tes::CConduitRegistration;
using tes::fuzz::ConduitManager;

// Defines a setter and a getter for one text field. The getter passes its own call number on, so a
// hook can tell which field is being asked for. The first argument must match the ending of a
// kCmGetCreator constant, the second a member of CConduitRegistration.
#define FUZZ_CM_TEXT(Field, member)                                                             \
  std::int32_t TES_STDCALL FuzzSet##Field(const char* creator, const char* text) {              \
    return tes::fuzz::SetText(creator, text, &CConduitRegistration::member);                    \
  }                                                                                             \
  std::int32_t TES_STDCALL FuzzGet##Field(const char* creator, char* buffer, std::int32_t* s) { \
    return tes::fuzz::GetText(tes::kCmGetCreator##Field, creator, buffer, s,                    \
                              &CConduitRegistration::member);                                   \
  }
// The same pair for a numeric field, going through SetNumber and GetNumber.
#define FUZZ_CM_INT(Field, member)                                                    \
  std::int32_t TES_STDCALL FuzzSet##Field(const char* creator, std::int32_t value) {  \
    return tes::fuzz::SetNumber(creator, value, &CConduitRegistration::member);       \
  }                                                                                   \
  std::int32_t TES_STDCALL FuzzGet##Field(const char* creator, std::int32_t* value) { \
    return tes::fuzz::GetNumber(tes::kCmGetCreator##Field, creator, value,            \
                                &CConduitRegistration::member);                       \
  }

FUZZ_CM_TEXT(Name, name)
FUZZ_CM_TEXT(Directory, directory)
FUZZ_CM_TEXT(Remote, remote)
FUZZ_CM_TEXT(File, file)
FUZZ_CM_INT(Integrate, integrate)
FUZZ_CM_TEXT(Info, info)
FUZZ_CM_INT(Priority, priority)
FUZZ_CM_TEXT(User, user)
FUZZ_CM_TEXT(Title, title)
FUZZ_CM_TEXT(Module, module)
FUZZ_CM_TEXT(Argument, argument)

std::int32_t TES_STDCALL FuzzInstallCreator(const char* creator, std::int32_t) {
  ++ConduitManager().calls;
  // Refused attempts have already been counted in calls.
  if (creator == nullptr || std::strlen(creator) != 4) return kCmErrInvalidCreator;
  auto& registrations = ConduitManager().registrations;
  // An existing registration is kept as it is, not reset.
  if (registrations.count(creator)) return -1004;
  CConduitRegistration r;
  r.creator = creator;
  // A new registration reports priority 2 until a setter changes it; its text fields are left as
  // default construction makes them.
  r.priority = 2;
  registrations[creator] = r;
  return 0;
}
std::int32_t TES_STDCALL FuzzGetConduitByCreator(const char*, void*) { return kCmErrNotFound; }
std::int32_t TES_STDCALL FuzzRemove(const char* creator) {
  ++ConduitManager().calls;
  // Success is kCmRemoved rather than 0, so a caller has to compare with that constant.
  return ConduitManager().registrations.erase(creator ? creator : "") ? kCmRemoved : kCmErrNotFound;
}
std::int32_t TES_STDCALL FuzzNmGetCount(std::int32_t* count) {
  *count = ConduitManager().notifierCount;
  return 0;
}
std::int32_t TES_STDCALL FuzzNmGetByIndex(std::int32_t index, char* buffer, std::int32_t* size) {
  ++ConduitManager().calls;
  // Holds the calling code to the count it was given: with a count of 3, only indexes 0 to 2 pass.
  tes::fuzz::Check(index >= 0 && index < ConduitManager().notifierCount,
                   "a notifier asked for outside the list");
  // No notifier names are stored, so without a hook there is nothing to hand out.
  if (!ConduitManager().textAnswer) return -1001;
  return ConduitManager().textAnswer(tes::kNmGetByIndex, buffer, size);
}
// Fills two slots of the table below, as both take one path and keep nothing.
std::int32_t TES_STDCALL FuzzNmPath(const char*) { return 0; }
std::int32_t TES_STDCALL FuzzSetAppStatus(std::int32_t, std::int32_t) { return 0; }
std::int32_t TES_STDCALL FuzzRefresh() { return 0; }

// In the order of the binding's table (tesinstall/conduit_manager_api.h).
void* const kEntries[tes::kCmCallCount] = {
    reinterpret_cast<void*>(&FuzzInstallCreator), reinterpret_cast<void*>(&FuzzSetName),
    reinterpret_cast<void*>(&FuzzGetName),        reinterpret_cast<void*>(&FuzzSetDirectory),
    reinterpret_cast<void*>(&FuzzGetDirectory),   reinterpret_cast<void*>(&FuzzSetRemote),
    reinterpret_cast<void*>(&FuzzGetRemote),      reinterpret_cast<void*>(&FuzzSetFile),
    reinterpret_cast<void*>(&FuzzGetFile),        reinterpret_cast<void*>(&FuzzSetIntegrate),
    reinterpret_cast<void*>(&FuzzGetIntegrate),   reinterpret_cast<void*>(&FuzzSetInfo),
    reinterpret_cast<void*>(&FuzzGetInfo),        reinterpret_cast<void*>(&FuzzSetPriority),
    reinterpret_cast<void*>(&FuzzGetPriority),    reinterpret_cast<void*>(&FuzzSetUser),
    reinterpret_cast<void*>(&FuzzGetUser),        reinterpret_cast<void*>(&FuzzSetTitle),
    reinterpret_cast<void*>(&FuzzGetTitle),       reinterpret_cast<void*>(&FuzzSetModule),
    reinterpret_cast<void*>(&FuzzGetModule),      reinterpret_cast<void*>(&FuzzSetArgument),
    reinterpret_cast<void*>(&FuzzGetArgument),    reinterpret_cast<void*>(&FuzzGetConduitByCreator),
    reinterpret_cast<void*>(&FuzzRemove),         reinterpret_cast<void*>(&FuzzNmGetCount),
    reinterpret_cast<void*>(&FuzzNmGetByIndex),   reinterpret_cast<void*>(&FuzzNmPath),
    reinterpret_cast<void*>(&FuzzNmPath),         reinterpret_cast<void*>(&FuzzSetAppStatus),
    reinterpret_cast<void*>(&FuzzRefresh),
};

}  // namespace

namespace tes::fuzz {

Modules::Library StandInModules::LoadLibraryByPath(const std::string& path, ImportSearch) {
  // Loading never fails. The two handles differ only in number, since Symbol ignores which library
  // it is asked about.
  return Lower(path).find("condmgr.dll") != std::string::npos ? 1 : 2;
}

void* StandInModules::Symbol(Library, const char* name) {
  for (int call = 0; call < kCmCallCount; ++call) {
    // The position in the name list is used directly as the position in kEntries, so both must
    // keep the same order. The casts to void* hide a mismatch from the compiler, and a swapped
    // pair would be called with the wrong signature.
    if (std::strcmp(kConduitManagerCallNames[call], name) == 0) return kEntries[call];
  }
  return nullptr;
}

RegistrationWorld::RegistrationWorld() {
  // Clears registrations, hooks and counters left by an earlier input, so that each input starts
  // from the same state.
  ConduitManager() = ConduitManagerStandIn{};
  Services services;
  services.registry = &registry;
  services.files = &files;
  services.modules = &modules;
  services.ui = &ui;
  InstallServices(services);
  // Drops any earlier binding, so that the Bind below starts afresh with this world's services in
  // place.
  ConduitManagerApi().Unbind();
  (void)ConduitManagerApi().Bind("C:\\Tools\\");
}

RegistrationWorld::~RegistrationWorld() {
  ConduitManagerApi().Unbind();
  InstallServices(Services{});
  // Also releases the hooks, which may refer to variables of the target that end with this input.
  ConduitManager() = ConduitManagerStandIn{};
}

}  // namespace tes::fuzz

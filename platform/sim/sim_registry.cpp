/*
 * Keeps keys in one map sorted by canonical path, with values in a nested map by folded name, so
 * names are folded before a lookup. Opening a path yields a handle that stores the canonical path,
 * and later calls resolve it again through NodeOf. Public lookups are preceded by Refresh, which
 * can rebuild the whole map, so a KeyNode pointer is good only within the call that obtained it.
 * Reads and writes by handle ask the fault plan before they touch the tree, while the calls that
 * set or get by path skip it. Successful changes end in Save.
 */
#include "platform/sim/sim_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/byte_coding.h"
#include "platform/sim/percent_coding.h"
#include "platform/sim/sim_instances.h"

namespace tes::sim {
namespace {

constexpr char kStateFileName[] = "registry.txt";
// The little-endian value of up to four bytes, zero-filled.
std::uint32_t SmallBytesValue(const std::string& bytes) {
  // Bytes beyond the given ones stay zero, so 10 20 becomes 10 20 00 00 and loads as 0x2010, and
  // empty data gives 0.
  std::uint8_t padded[4] = {};
  std::memcpy(padded, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof padded));
  return LoadLE32(padded);
}

}  // namespace

// Folds A to Z and leaves other bytes alone, whatever the locale. Canonical repeats this folding
// inline and the two must agree, because Ensure builds map keys with Fold while Find looks them up
// with Canonical.
std::string SimRegistry::Fold(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Runs of separators and those at either end yield no part, which lets Ensure arrive at the same
// key that Canonical names.
std::vector<std::string> SimRegistry::Components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// One pass, no list of parts: every registry call of a run looks its key up
// through this, so it is what the long generated test runs spend most on.
std::string SimRegistry::Canonical(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  bool separatorDue = false;
  for (char c : path) {
    if (c == '\\') {
      separatorDue = !out.empty();
      continue;
    }
    if (separatorDue) out += '\\';
    separatorDue = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Returns null for a missing key and creates nothing but the root entry, which Clear or a reload
// may have taken out of the map.
SimRegistry::KeyNode* SimRegistry::Find(const std::string& path) {
  const std::string canonical = Canonical(path);
  if (canonical.empty()) return &Ensure("");  // the hive itself always exists
  auto it = keys_.find(canonical);
  return it == keys_.end() ? nullptr : &it->second;
}

// Walks down from the root and adds each missing level, so a key in the tree has its parents there
// too. For Software\Lark the entries are "", software and software\lark. Map nodes do not move on
// insertion, so the returned reference survives later additions.
SimRegistry::KeyNode& SimRegistry::Ensure(const std::string& path) {
  KeyNode* node = nullptr;
  std::string canonical;
  std::string spelled;
  auto root = keys_.try_emplace("");
  node = &root.first->second;
  for (const std::string& part : Components(path)) {
    if (!canonical.empty()) {
      canonical += '\\';
      spelled += '\\';
    }
    canonical += Fold(part);
    spelled += part;
    auto [it, added] = keys_.try_emplace(canonical);
    // Only a new node takes the spelling of this call, parents included: with Software present,
    // SOFTWARE\New adds a node whose path reads SOFTWARE\New while the parent keeps its own.
    if (added) it->second.path = spelled;
    node = &it->second;
  }
  return *node;
}

// Null for an unknown or closed handle, and also for an open one whose key has been deleted. Since
// the handle holds a path and not a pointer, it survives a reload of the tree and works again if
// the key is recreated.
SimRegistry::KeyNode* SimRegistry::NodeOf(Key key) {
  auto handle = handles_.find(key);
  if (handle == handles_.end()) return nullptr;
  if (handle->second.empty()) return &Ensure("");
  auto it = keys_.find(handle->second);
  return it == keys_.end() ? nullptr : &it->second;
}

// Numbers only go up, and Clear does not reset them, so a stale handle does not come to name a key
// opened later.
Registry::Key SimRegistry::NewHandle(const std::string& canonical) {
  const Key key = nextHandle_;
  nextHandle_ += 4;
  handles_[key] = canonical;
  return key;
}

// --- Registry seam ---

bool SimRegistry::OpenKey(const std::string& path, Key* key) {
  Refresh();
  *key = 0;
  // The output is already zero here, so a failed open leaves the caller with no old handle, and no
  // entry is added to handles_.
  if (faults_.Check("RegOpenKey")) return false;
  if (Find(path) == nullptr) return false;
  *key = NewHandle(Canonical(path));
  return true;
}

bool SimRegistry::CreateKey(const std::string& path, Key* key) {
  Refresh();
  *key = 0;
  if (faults_.Check("RegCreateKey")) return false;
  // Must be asked before Ensure, which would make the answer true. An existing key is opened
  // without rewriting the state file.
  const bool existed = Find(path) != nullptr;
  Ensure(path);
  if (!existed) Save();
  *key = NewHandle(Canonical(path));
  return true;
}

void SimRegistry::CloseKey(Key key) { handles_.erase(key); }

// A planned fault gives kUnknown, which keeps "could not find out" apart from kMissing, the answer
// for an absent key as well as an absent value.
Registry::Presence SimRegistry::ValuePresence(const std::string& path, const std::string& name) {
  Refresh();
  if (faults_.Check("RegValuePresence")) return Presence::kUnknown;
  const KeyNode* node = Find(path);
  if (node == nullptr || !node->values.count(Fold(name))) return Presence::kMissing;
  return Presence::kPresent;
}

std::optional<std::string> SimRegistry::ReadString(Key key, const std::string& name,
                                                   std::size_t maxBytes) {
  Refresh();
  if (faults_.Check("RegReadString")) return std::nullopt;
  KeyNode* node = NodeOf(key);
  if (node == nullptr) return std::nullopt;
  auto it = node->values.find(Fold(name));
  // A wrong type, and below it a limit that is too small, give the same nullopt as a missing
  // value; the caller cannot tell them apart.
  if (it == node->values.end() || it->second.type != ValueType::kString) return std::nullopt;
  if (it->second.data.size() + 1 > maxBytes) return std::nullopt;  // terminator must fit
  return it->second.data;
}

// Converts by size and not by type: strings and binary data of up to four bytes are read as a
// little-endian number. A string's terminator counts, so three characters are the most it may
// have.
std::optional<std::uint32_t> SimRegistry::ReadDword(Key key, const std::string& name) {
  Refresh();
  if (faults_.Check("RegReadDword")) return std::nullopt;
  KeyNode* node = NodeOf(key);
  if (node == nullptr) return std::nullopt;
  auto it = node->values.find(Fold(name));
  if (it == node->values.end()) return std::nullopt;
  const Value& value = it->second;
  switch (value.type) {
    case ValueType::kDword:
      return value.dword;
    case ValueType::kString:
      // Stored with its terminator, as Windows keeps string data.
      if (value.data.size() + 1 > 4) return std::nullopt;
      return SmallBytesValue(value.data);
    case ValueType::kBinary:
      if (value.data.size() > 4) return std::nullopt;
      return SmallBytesValue(value.data);
  }
  return std::nullopt;
}

bool SimRegistry::SetDword(Key key, const std::string& name, std::uint32_t value) {
  Refresh();
  if (faults_.Check("RegSetDword")) return false;
  KeyNode* node = NodeOf(key);
  // A write through a handle does not bring a deleted key back; setting a value by path does,
  // through Ensure.
  if (node == nullptr) return false;
  Value v;
  v.name = name;
  v.type = ValueType::kDword;
  v.dword = value;
  Put(*node, std::move(v));
  Save();
  return true;
}

bool SimRegistry::DeleteValue(Key key, const std::string& name) {
  Refresh();
  if (faults_.Check("RegDeleteValue")) return false;
  KeyNode* node = NodeOf(key);
  if (node == nullptr) return false;
  if (node->values.erase(Fold(name)) == 0) return false;
  Save();
  return true;
}

// --- Control API ---

void SimRegistry::SetValue(const std::string& path, Value value) {
  Refresh();
  Put(Ensure(path), std::move(value));
  Save();
}

// try_emplace copies the value, so it is still whole when the name turns out to be taken. The old
// spelling is then put into it before it replaces the entry, type included.
void SimRegistry::Put(KeyNode& node, Value value) {
  auto [it, added] = node.values.try_emplace(Fold(value.name), value);
  if (!added) {
    value.name = it->second.name;
    it->second = std::move(value);
  }
}

bool SimRegistry::SetString(Key key, const std::string& name, const std::string& value) {
  Refresh();
  if (faults_.Check("RegSetString")) return false;
  KeyNode* node = NodeOf(key);
  if (node == nullptr) return false;
  Value v;
  v.name = name;
  v.type = ValueType::kString;
  v.data = value;
  Put(*node, std::move(v));
  Save();
  return true;
}

std::optional<std::string> SimRegistry::ReadBinary(Key key, const std::string& name,
                                                   std::size_t maxBytes) {
  Refresh();
  if (faults_.Check("RegReadBinary")) return std::nullopt;
  KeyNode* node = NodeOf(key);
  if (node == nullptr) return std::nullopt;
  auto it = node->values.find(Fold(name));
  if (it == node->values.end() || it->second.type != ValueType::kBinary) return std::nullopt;
  // Binary data has no terminator, so a value of exactly maxBytes still fits, unlike in
  // ReadString.
  if (it->second.data.size() > maxBytes) return std::nullopt;
  return it->second.data;
}

bool SimRegistry::SetBinary(Key key, const std::string& name, const std::string& bytes) {
  Refresh();
  if (faults_.Check("RegSetBinary")) return false;
  KeyNode* node = NodeOf(key);
  if (node == nullptr) return false;
  Value v;
  v.name = name;
  v.type = ValueType::kBinary;
  v.data = bytes;
  auto [it, added] = node->values.try_emplace(Fold(name), v);
  if (!added) {
    v.name = it->second.name;
    it->second = v;
  }
  Save();
  return true;
}

void SimRegistry::SetString(const std::string& path, const std::string& name,
                            const std::string& text) {
  Value v;
  v.name = name;
  v.type = ValueType::kString;
  v.data = text;
  SetValue(path, v);
}

void SimRegistry::SetDwordValue(const std::string& path, const std::string& name,
                                std::uint32_t value) {
  Value v;
  v.name = name;
  v.type = ValueType::kDword;
  v.dword = value;
  SetValue(path, v);
}

void SimRegistry::SetBinary(const std::string& path, const std::string& name,
                            const std::string& bytes) {
  Value v;
  v.name = name;
  v.type = ValueType::kBinary;
  v.data = bytes;
  SetValue(path, v);
}

void SimRegistry::CreateKeyPath(const std::string& path) {
  Refresh();
  Ensure(path);
  Save();
}

// Handles to the removed keys stay open and count in OpenHandleCount until closed, but NodeOf
// finds nothing for them.
bool SimRegistry::DeleteKey(const std::string& path) {
  Refresh();
  const std::string canonical = Canonical(path);
  if (canonical.empty()) return false;  // the hive itself stays
  if (keys_.erase(canonical) == 0) return false;
  const std::string prefix = canonical + '\\';
  for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix);) {
    it = keys_.erase(it);
  }
  Save();
  return true;
}

bool SimRegistry::KeyExists(const std::string& path) {
  Refresh();
  return Find(path) != nullptr;
}

// Hands out a copy, so the result stays valid when a later Refresh rebuilds the tree.
std::optional<SimRegistry::Value> SimRegistry::GetValue(const std::string& path,
                                                        const std::string& name) {
  Refresh();
  KeyNode* node = Find(path);
  if (node == nullptr) return std::nullopt;
  auto it = node->values.find(Fold(name));
  if (it == node->values.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> SimRegistry::GetString(const std::string& path,
                                                  const std::string& name) {
  auto value = GetValue(path, name);
  if (!value || value->type != ValueType::kString) return std::nullopt;
  return value->data;
}

std::optional<std::uint32_t> SimRegistry::GetDword(const std::string& path,
                                                   const std::string& name) {
  auto value = GetValue(path, name);
  // Accepts a DWORD only, without the conversion from short strings and binary data that ReadDword
  // makes.
  if (!value || value->type != ValueType::kDword) return std::nullopt;
  return value->dword;
}

std::string SimRegistry::Dump() {
  Refresh();
  std::string out;
  for (const auto& [canonical, node] : keys_) {
    // The root entry appears as soon as something is looked up or created, so it is shown only
    // when it holds values.
    if (canonical.empty() && node.values.empty()) continue;
    out += "[" + node.path + "]\n";
    for (const auto& [folded, value] : node.values) {
      out += "  " + value.name + " = ";
      switch (value.type) {
        case ValueType::kString:
          out += "\"" + value.data + "\"";
          break;
        case ValueType::kDword:
          out += "dword:" + std::to_string(value.dword);
          break;
        case ValueType::kBinary:
          out += "binary:" + PercentEncode(value.data);
          break;
      }
      out += "\n";
    }
  }
  return out;
}

// Saves without a Refresh first, so state written by another process is replaced and not merged.
void SimRegistry::Clear() {
  keys_.clear();
  handles_.clear();
  faults_.Clear();
  Save();
}

// --- Persistence ---

std::string SimRegistry::Serialize() const {
  std::string out = RegistryTextHeader();
  for (const auto& [canonical, node] : keys_) {
    // Value lines follow the line of their key, since they do not name it themselves. Map order
    // makes equal trees give equal text.
    out += RegistryKeyLine(node.path);
    for (const auto& [folded, value] : node.values) out += RegistryValueLine(value);
  }
  return out;
}

bool SimRegistry::Deserialize(const std::string& text) {
  // The whole text is parsed before keys_ is touched, which is what leaves the tree intact on
  // malformed input.
  const std::optional<std::vector<RegistryTextKey>> read = ParseRegistryText(text);
  if (!read) return false;
  // A key or value written twice: the later line counts.
  std::map<std::string, KeyNode> keys;
  for (const RegistryTextKey& key : *read) {
    KeyNode& node = keys[Canonical(key.path)];
    node.path = key.path;
    for (const Value& value : key.values) node.values[Fold(value.name)] = value;
  }
  // Every parent of a key exists, as in a real hive.
  keys_.clear();
  for (auto& [canonical, node] : keys) {
    // Creates the parents that the text leaves out. Parents sort before their subkeys, so one that
    // was listed is already in place with its values, and Ensure does not overwrite it.
    Ensure(node.path);
    keys_[canonical] = std::move(node);
  }
  return true;
}

// Replaces the tree in memory with the directory's state, whereas an empty dir keeps the tree and
// merely detaches it from the file. Forgetting the seen time makes the Refresh below load the file
// whatever was read before.
void SimRegistry::Persist(const std::filesystem::path& dir) {
  seenTime_.reset();
  seenSize_ = 0;
  if (dir.empty()) {
    stateFile_.reset();
    return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  stateFile_ = dir / kStateFileName;
  keys_.clear();
  Refresh();
}

void SimRegistry::Refresh() {
  if (!stateFile_) return;
  std::error_code error;
  // Time and size are taken before the content, so if the file is replaced in between, the older
  // stamp is remembered and the next call can notice the difference.
  const auto time = std::filesystem::last_write_time(*stateFile_, error);
  if (error) {
    // No state yet (or it was removed): an empty tree.
    if (seenTime_) keys_.clear();
    seenTime_.reset();
    return;
  }
  const auto size = std::filesystem::file_size(*stateFile_, error);
  if (error || (seenTime_ && *seenTime_ == time && seenSize_ == size)) return;
  std::ifstream in(*stateFile_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!Deserialize(text.str())) {
    std::fprintf(stderr, "simulated registry: ignoring malformed state file %s\n",
                 stateFile_->string().c_str());
  }
  // Recorded even for a malformed file, so the message appears once for that file and not on every
  // call; the tree stays as it was.
  seenTime_ = time;
  seenSize_ = size;
}

void SimRegistry::Save() {
  if (!stateFile_) return;
  // Written beside the state and moved into place, so that another program
  // never reads half a file.
  std::filesystem::path temp = *stateFile_;
  temp += ".tmp" + std::to_string(std::random_device{}());  // unique per writer
  {
    // The inner scope closes the stream, and so flushes it, before the file is renamed.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << Serialize();
    if (!out) {
      std::fprintf(stderr, "simulated registry: cannot write %s\n", temp.string().c_str());
      return;
    }
  }
  std::error_code error;
  std::filesystem::rename(temp, *stateFile_, error);
  if (error) return;
  // Remembers the stamp of our own write so that the next Refresh does not read it back. Without a
  // time, seenTime_ is empty and the file is read again.
  seenTime_ = std::filesystem::last_write_time(*stateFile_, error);
  if (error) seenTime_.reset();
  seenSize_ = std::filesystem::file_size(*stateFile_, error);
}

SimRegistry& TheRegistry() {
  // The static's initializer runs once, so a later change of the environment variable has no
  // effect.
  static SimRegistry* registry = [] {
    auto* created = new SimRegistry();  // never destroyed: used until the process ends
    const char* dir = std::getenv("TES_SIM_STATE_DIR");
    if (dir != nullptr && *dir != '\0') created->Persist(dir);
    return created;
  }();
  return *registry;
}

Registry* DefaultRegistry() { return &TheRegistry(); }

}  // namespace tes::sim

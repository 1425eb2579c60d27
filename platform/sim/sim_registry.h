// The simulated HKEY_CURRENT_USER: an in-memory tree of keys holding string,
// DWORD and binary values. Key and value names compare without regard to
// ASCII case, as Windows does, and keep the spelling they were created with.
//
// Persistence: when the environment variable TES_SIM_STATE_DIR names a
// directory (or a test calls Persist(dir)), the tree is loaded from
// <dir>/registry.txt and written back after every change, so that programs
// run one after another natively (an installer, then an uninstaller) see one
// registry. A file changed by another process is read again before the next
// call. The file is plain text, one line per key or value, with every byte
// outside printable ASCII (and '%' itself) written as %XX
// (platform/sim/sim_registry_text.h).
//
// Fault kinds: "RegOpenKey", "RegCreateKey", "RegReadString", "RegReadDword",
// "RegSetDword", "RegSetString", "RegReadBinary", "RegSetBinary", "RegDeleteValue" (the result of a
// failed call is simply failure; the FaultPlan's result value is not used).
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/sim/faults.h"
#include "platform/sim/sim_registry_text.h"

namespace tes::sim {

class SimRegistry : public Registry {
 public:
  using ValueType = RegistryValueType;
  using Value = RegistryValue;

  SimRegistry() = default;

  // --- Registry seam ---
  bool OpenKey(const std::string& path, Key* key) override;
  bool CreateKey(const std::string& path, Key* key) override;
  void CloseKey(Key key) override;
  std::optional<std::string> ReadString(Key key, const std::string& name,
                                        std::size_t maxBytes) override;
  std::optional<std::uint32_t> ReadDword(Key key, const std::string& name) override;
  bool SetDword(Key key, const std::string& name, std::uint32_t value) override;
  bool SetString(Key key, const std::string& name, const std::string& value) override;
  std::optional<std::string> ReadBinary(Key key, const std::string& name,
                                        std::size_t maxBytes) override;
  bool SetBinary(Key key, const std::string& name, const std::string& bytes) override;
  bool DeleteValue(Key key, const std::string& name) override;
  Presence ValuePresence(const std::string& path, const std::string& name) override;

  // --- Control API for tests and stand-ins (no fault injection) ---
  void SetString(const std::string& path, const std::string& name, const std::string& value);
  void SetDwordValue(const std::string& path, const std::string& name, std::uint32_t value);
  void SetBinary(const std::string& path, const std::string& name, const std::string& bytes);
  void CreateKeyPath(const std::string& path);
  // Removes the key with all its subkeys; false when it did not exist.
  bool DeleteKey(const std::string& path);
  bool KeyExists(const std::string& path);
  std::optional<Value> GetValue(const std::string& path, const std::string& name);
  std::optional<std::string> GetString(const std::string& path, const std::string& name);
  std::optional<std::uint32_t> GetDword(const std::string& path, const std::string& name);
  // Every key and value, sorted, one per line ("[path]", "name = ..."), for
  // test failure messages and the stand-in tools.
  std::string Dump();
  // Empties the tree, closes every handle and clears the fault plan; when
  // persisting, the emptied tree is saved.
  void Clear();
  // Handles opened and not closed yet (tests check for leaks).
  std::size_t OpenHandleCount() const { return handles_.size(); }

  // Loads the state of dir (an empty tree when it has none) and saves there
  // after every change from now on. An empty dir stops persisting.
  void Persist(const std::filesystem::path& dir);
  std::optional<std::filesystem::path> StateFile() const { return stateFile_; }

  FaultPlan& Faults() { return faults_; }

  // The text form of the state file, and its reader (false when malformed,
  // leaving the tree untouched). Exposed for tests.
  std::string Serialize() const;
  bool Deserialize(const std::string& text);

 private:
  struct KeyNode {
    std::string path;                     // as first spelled, components joined by '\'
    std::map<std::string, Value> values;  // by folded name
  };

  static std::string Fold(const std::string& text);
  static std::vector<std::string> Components(const std::string& path);
  static std::string Canonical(const std::string& path);  // folded, clean
  KeyNode* Find(const std::string& path);
  KeyNode& Ensure(const std::string& path);
  KeyNode* NodeOf(Key key);
  Key NewHandle(const std::string& canonical);
  void SetValue(const std::string& path, Value value);
  // Sets the value under its folded name; one that exists keeps its spelling.
  static void Put(KeyNode& node, Value value);

  void Refresh();  // re-reads the state file when another process changed it
  void Save();

  std::map<std::string, KeyNode> keys_;  // by canonical path; "" is the root
  std::map<Key, std::string> handles_;   // open handle -> canonical path
  Key nextHandle_ = 0x1000;
  FaultPlan faults_;
  std::optional<std::filesystem::path> stateFile_;
  std::optional<std::filesystem::file_time_type> seenTime_;
  std::uintmax_t seenSize_ = 0;
};

// The process-wide simulated registry (the one DefaultServices() installs).
// Persists to TES_SIM_STATE_DIR when that variable is set at first use.
SimRegistry& TheRegistry();

}  // namespace tes::sim

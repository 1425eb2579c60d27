// Registry seam: keys and values under HKEY_CURRENT_USER, the only hive the
// system touches. Key paths use backslashes ("Software\\Lark Field\\Tessary").
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tes {

class Registry {
 public:
  using Key = std::uintptr_t;  // 0 = no key
  virtual ~Registry() = default;

  // Opens an existing key with full access; false when it does not exist or is refused.
  virtual bool OpenKey(const std::string& path, Key* key) = 0;
  // Opens the key, creating it (and missing parents) when needed.
  virtual bool CreateKey(const std::string& path, Key* key) = 0;
  virtual void CloseKey(Key key) = 0;

  // A string value whose data, terminator included, fits in maxBytes; anything
  // else (missing, not a string, longer) is nullopt.
  virtual std::optional<std::string> ReadString(Key key, const std::string& name,
                                                std::size_t maxBytes) = 0;
  // A value whose data fits in 4 bytes, whatever its type.
  virtual std::optional<std::uint32_t> ReadDword(Key key, const std::string& name) = 0;
  virtual bool SetDword(Key key, const std::string& name, std::uint32_t value) = 0;
  virtual bool SetString(Key key, const std::string& name, const std::string& value) = 0;
  // A REG_BINARY value of at most maxBytes bytes; anything else is nullopt.
  virtual std::optional<std::string> ReadBinary(Key key, const std::string& name,
                                                std::size_t maxBytes) = 0;
  virtual bool SetBinary(Key key, const std::string& name, const std::string& bytes) = 0;
  // False when the value does not exist or cannot be deleted.
  virtual bool DeleteValue(Key key, const std::string& name) = 0;

  // Whether a value is there, telling "not there" (its key or the value
  // missing) apart from a registry that refused to answer, which the
  // readers above both answer with nothing.
  enum class Presence { kPresent, kMissing, kUnknown };
  virtual Presence ValuePresence(const std::string& path, const std::string& name) = 0;
};

// Owns an open key for one scope.
class RegistryKey {
 public:
  explicit RegistryKey(Registry& registry) : registry_(registry) {}
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { Close(); }

  bool Open(const std::string& path) {
    Close();
    return registry_.OpenKey(path, &key_);
  }
  bool Create(const std::string& path) {
    Close();
    return registry_.CreateKey(path, &key_);
  }
  void Close() {
    if (key_ != 0) registry_.CloseKey(key_);
    key_ = 0;
  }
  Registry::Key get() const { return key_; }
  explicit operator bool() const { return key_ != 0; }

 private:
  Registry& registry_;
  Registry::Key key_ = 0;
};

}  // namespace tes

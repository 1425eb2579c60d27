// What the fuzz targets of the registration tools' inputs share: an
// in-memory registry, files whose reads a target cuts into pieces, and a
// conduit manager whose every answer a target can steer, so that each input
// the tools read from outside (the journal value, backup files, the earlier
// versions' values, the registrations the conduit manager reports) comes
// from the fuzzer's bytes and nothing touches the disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/user_interface.h"
#include "tesinstall/conduit_registration.h"

namespace tes::fuzz {

// The fuzzer's bytes, taken front to back; past their end every read gives 0
// or an empty text, so that every input is a whole scenario.
class InputBytes {
 public:
  InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t Dword();
  // A text of at most maxBytes bytes, its length taken first.
  std::string Text(std::size_t maxBytes);
  // Whatever is left.
  std::string Rest();
  bool Empty() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// HKEY_CURRENT_USER in memory: key and value names without regard to ASCII
// case; a string value holds its bytes as written (with or without a
// terminator, as another program may leave one).
class MemoryRegistry final : public Registry {
 public:
  enum class Type { kString, kDword, kBinary };
  struct Value {
    Type type;
    std::string bytes;
  };
  bool OpenKey(const std::string& path, Key* key) override;
  bool CreateKey(const std::string& path, Key* key) override;
  void CloseKey(Key) override {}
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

  void Put(const std::string& path, const std::string& name, Type type, std::string bytes);
  const Value* Find(const std::string& path, const std::string& name) const;

 private:
  std::map<std::string, std::map<std::string, Value>> keys_;  // by lower-case path and name
  std::map<Key, std::string> handles_;
  Key next_ = 1;
};

// Files in memory. A read hands out as many bytes as `readPiece` answers for
// the bytes asked (never more), or fails when it answers nullopt; `reportedSize`
// answers Size() from the true size (nullopt: the size cannot be told).
class MemoryFiles final : public Files {
 public:
  std::function<std::optional<std::size_t>(std::size_t asked)> readPiece;
  std::function<std::optional<std::uint64_t>(std::uint64_t size)> reportedSize;
  std::size_t bytesHandedOut = 0;  // by every read so far

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             OpenError* error = nullptr) override;
  bool Exists(const std::string& path) override;
  bool Copy(const std::string& from, const std::string& to) override;
  bool Delete(const std::string& path) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool SameFolder(const std::string& a, const std::string& b) override;

  void Put(const std::string& path, std::string bytes);
  void PutFolder(const std::string& path);
  const std::string* Find(const std::string& path) const;
  const std::map<std::string, std::string>& All() const { return files_; }

 private:
  std::map<std::string, std::string> files_;  // by lower-case path
  std::map<std::string, bool> folders_;       // by lower-case path without final '\'
};

// The conduit manager and HotSync API: one registration per creator, every
// getter's answer steerable. A getter asked for a text answers `textAnswer`
// when set (it writes into the buffer as it likes, within the size it was
// given, and sets the size and result it likes), else the field as the
// real library would.
struct ConduitManagerStandIn {
  std::map<std::string, CConduitRegistration> registrations;
  std::int32_t notifierCount = 0;  // NmGetByIndex answers through textAnswer
  std::function<std::int32_t(int call, char* buffer, std::int32_t* size)> textAnswer;
  std::function<std::optional<std::int32_t>(int call, std::int32_t* value)> numberAnswer;
  int calls = 0;
};
ConduitManagerStandIn& ConduitManager();

class StandInModules final : public Modules {
 public:
  std::string ModulePathOf(const void*, std::size_t) override { return {}; }
  Library LoadLibraryByPath(const std::string& path, ImportSearch) override;
  void* Symbol(Library library, const char* name) override;
  void FreeLibrary(Library) override {}
};

class SilentUserInterface final : public UserInterface {
 public:
  void ShowStopMessage(const std::string&, const std::string&) override { ++boxes; }
  bool ShellOpen(const std::string&, const std::string&) override { return false; }
  int boxes = 0;
};

// One fresh world per input, installed as the services in force for its
// lifetime; the conduit manager stand-in starts empty and bound.
class RegistrationWorld {
 public:
  RegistrationWorld();
  ~RegistrationWorld();
  RegistrationWorld(const RegistrationWorld&) = delete;
  RegistrationWorld& operator=(const RegistrationWorld&) = delete;

  MemoryRegistry registry;
  MemoryFiles files;
  StandInModules modules;
  SilentUserInterface ui;
};

}  // namespace tes::fuzz

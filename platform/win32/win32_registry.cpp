// The registry seam on Windows: HKEY_CURRENT_USER through the ANSI calls.
#include <windows.h>

#include <vector>

#include "platform/win32/win32_instances.h"

namespace tes::win32 {
namespace {

HKEY AsHkey(Registry::Key key) { return reinterpret_cast<HKEY>(key); }

class Win32Registry final : public Registry {
 public:
  bool OpenKey(const std::string& path, Key* key) override {
    *key = 0;
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &opened) !=
        ERROR_SUCCESS) {
      return false;
    }
    *key = reinterpret_cast<Key>(opened);
    return true;
  }

  bool CreateKey(const std::string& path, Key* key) override {
    *key = 0;
    HKEY created = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &created, &disposition) != ERROR_SUCCESS) {
      return false;
    }
    *key = reinterpret_cast<Key>(created);
    return true;
  }

  void CloseKey(Key key) override {
    if (key != 0) RegCloseKey(AsHkey(key));
  }

  std::optional<std::string> ReadString(Key key, const std::string& name,
                                        std::size_t maxBytes) override {
    if (key == 0 || maxBytes == 0) return std::nullopt;
    // One byte more than the caller allows, zeroed, so that data stored
    // without its terminator still ends inside the buffer.
    std::vector<char> buffer(maxBytes + 1, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(maxBytes);
    if (RegQueryValueExA(AsHkey(key), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
      return std::nullopt;  // missing, or longer than maxBytes (ERROR_MORE_DATA)
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
    std::size_t length = 0;
    while (length < size && buffer[length] != '\0') ++length;
    // Data without a terminator must still leave room for one.
    if (length == size && size >= maxBytes) return std::nullopt;
    return std::string(buffer.data(), length);
  }

  std::optional<std::uint32_t> ReadDword(Key key, const std::string& name) override {
    if (key == 0) return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExA(AsHkey(key), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
  }

  Presence ValuePresence(const std::string& path, const std::string& name) override {
    HKEY opened = nullptr;
    const LONG open = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &opened);
    if (open == ERROR_FILE_NOT_FOUND) return Presence::kMissing;
    if (open != ERROR_SUCCESS) return Presence::kUnknown;
    const LONG query = RegQueryValueExA(opened, name.c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(opened);
    if (query == ERROR_SUCCESS) return Presence::kPresent;
    return query == ERROR_FILE_NOT_FOUND ? Presence::kMissing : Presence::kUnknown;
  }

  bool SetDword(Key key, const std::string& name, std::uint32_t value) override {
    if (key == 0) return false;
    const DWORD data = value;
    return RegSetValueExA(AsHkey(key), name.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
  }

  bool SetString(Key key, const std::string& name, const std::string& value) override {
    if (key == 0) return false;
    return RegSetValueExA(AsHkey(key), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  }

  std::optional<std::string> ReadBinary(Key key, const std::string& name,
                                        std::size_t maxBytes) override {
    if (key == 0) return std::nullopt;
    std::vector<char> buffer(maxBytes + 1, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    if (RegQueryValueExA(AsHkey(key), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS) {
      return std::nullopt;  // missing, or longer than the buffer (ERROR_MORE_DATA)
    }
    if (type != REG_BINARY || size > maxBytes) return std::nullopt;
    return std::string(buffer.data(), size);
  }

  bool SetBinary(Key key, const std::string& name, const std::string& bytes) override {
    if (key == 0) return false;
    return RegSetValueExA(AsHkey(key), name.c_str(), 0, REG_BINARY,
                          reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
  }

  bool DeleteValue(Key key, const std::string& name) override {
    if (key == 0) return false;
    return RegDeleteValueA(AsHkey(key), name.c_str()) == ERROR_SUCCESS;
  }
};

}  // namespace

Registry* DefaultRegistry() {
  static Win32Registry registry;
  return &registry;
}

}  // namespace tes::win32

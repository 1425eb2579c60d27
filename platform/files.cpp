#include "platform/files.h"

#include "platform/codepage.h"

namespace tes {
namespace {

// The folder text without its final backslash (a backslash that is the trail
// byte of a double-byte character stays), ASCII letters in lower case.
std::string FolderKey(const std::string& path) {
  std::string key;
  key.reserve(path.size());
  bool endsInSeparator = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (SystemIsLeadByte(c) && i + 1 < path.size()) {
      key += path[i];
      key += path[++i];
      endsInSeparator = false;
      continue;
    }
    endsInSeparator = c == '\\' || c == '/';
    key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  // "C:\" keeps its backslash: "C:" alone is the drive's current folder.
  if (endsInSeparator && key.size() > 1 && !(key.size() == 3 && key[1] == ':')) key.pop_back();
  return key;
}

}  // namespace

bool SameFolderText(const std::string& a, const std::string& b) {
  return FolderKey(a) == FolderKey(b);
}

bool Files::SameFolder(const std::string& a, const std::string& b) { return SameFolderText(a, b); }

}  // namespace tes

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "notifier/notifier.h"
#include "platform/palm/user_data.h"
#include "platform/services.h"

namespace tes {
namespace {

constexpr std::uint16_t kFolderBuffer = 260;

// The folder a query left in its buffer, read no further than the room the
// query was given. Only a folder that ends there counts: one cut to fit would
// name another folder (another user's, or none), and an empty one names none.
std::optional<std::string> FolderText(const char* buffer, std::size_t room) {
  const std::size_t length = strnlen(buffer, room);
  if (length == 0 || length == room) return std::nullopt;
  return std::string(buffer, length);
}

}  // namespace

bool CopyOutlineBackup(std::uint32_t userId) {
  std::uint16_t size = kFolderBuffer;
  char dataFolder[kFolderBuffer] = {};
  if (UdGetDataFolder(dataFolder, &size) < 1) return false;
  const std::optional<std::string> data = FolderText(dataFolder, sizeof dataFolder);
  if (!data) return false;

  // The user-folder query is given the size as the first query left it, and
  // a buffer of that room (at least one byte, so that it is a buffer at all).
  const std::uint16_t room = size;
  std::vector<char> userFolder(room > 0 ? room : 1, '\0');
  if (UdGetUserFolder(userId, userFolder.data(), &size) < 0) return false;
  const std::optional<std::string> user = FolderText(userFolder.data(), room);
  if (!user) return false;

  // The data folder ends in its separator: the two are joined as they are.
  const std::string userPath = *data + *user;
  return CurrentServices().files->Copy(userPath + "\\Backup\\Tessary_Outline_DB.PDB",
                                       userPath + "\\Tessary\\Tessary_Outline_DB.PDB");
}

}  // namespace tes

#include <cstring>
#include <string>
#include <vector>

#include "notifier/notifier.h"
#include "platform/palm/user_data.h"
#include "platform/services.h"

namespace tes {
namespace {

constexpr std::uint16_t kFolderBuffer = 260;

// The text a query left in its buffer, never read past the buffer's end.
std::string BufferText(const char* buffer, std::size_t capacity) {
  return std::string(buffer, strnlen(buffer, capacity));
}

}  // namespace

bool CopyOutlineBackup(std::uint32_t userId) {
  std::uint16_t size = kFolderBuffer;
  char dataFolder[kFolderBuffer] = {};
  if (UdGetDataFolder(dataFolder, &size) < 1) return false;

  // The user-folder query gets the size as the first query left it; the
  // buffer is made that large, so the claim never exceeds the room there is.
  std::vector<char> userFolder(size > 0 ? size : 1, '\0');
  if (UdGetUserFolder(userId, userFolder.data(), &size) < 0) return false;

  // The data folder ends in its separator: the two are joined as they are.
  const std::string userPath =
      BufferText(dataFolder, sizeof dataFolder) + BufferText(userFolder.data(), userFolder.size());
  return CurrentServices().files->Copy(userPath + "\\Backup\\Tessary_Outline_DB.PDB",
                                       userPath + "\\Tessary\\Tessary_Outline_DB.PDB");
}

}  // namespace tes

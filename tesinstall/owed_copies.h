// What a sibling replaced is kept in two places, so that the loss or damage
// of one loses nothing: the journal in the running user's registry
// (sibling_journal.h), and files in the journal's tool folder that a
// registry cleaner cannot reach:
// - "<creator>.<account>.jnl": the journal's bytes, for every Windows user
//   (also one whose sibling replaced nothing);
// - the conduit backup file of earlier versions ("date.bak", "addr.bak", its
//   exact bytes), for the first Windows user whose journal names the folder
//   and has a before-image: what earlier versions of the tools read, so that
//   they still give it back after a downgrade or beside a newer installation.
// What can no longer be given back is kept aside, never deleted:
// "<creator>.<account>.kept" (numbered when taken) in the tool folder.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tesinstall/conduit_registration.h"
#include "tesinstall/regserv.h"

namespace tes {

// The account name as a file name gives (Modules::AccountName); "user" when
// the system gives none.
std::string AccountToken();

std::string JournalCopyPath(const std::string& folder, const ConduitDefinition& conduit);
std::string SharedBackupPath(const std::string& folder, const ConduitDefinition& conduit);
// A file name not yet taken in `folder` for bytes kept aside.
std::string KeptAsidePath(const std::string& folder, const ConduitDefinition& conduit);

// A whole file as found: missing, read (its bytes), or there but unreadable.
enum class FileFound { kMissing, kRead, kUnreadable };
FileFound ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes);
// Written beside its name and moved into place: an interrupted write never
// destroys what was there.
[[nodiscard]] bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// True once the file is gone (also when it was not there).
[[nodiscard]] bool DeleteFileIfThere(const std::string& path);

}  // namespace tes

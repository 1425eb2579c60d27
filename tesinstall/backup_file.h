// The conduit backup files ("date.bak", "addr.bak") that installations made
// by earlier versions of the tools keep in their folder: read once into the
// journal (sibling_journal.h), then deleted. The tools write none any more.
#pragma once
#include <string>

#include "tesinstall/conduit_registration.h"

namespace tes {

// The backup file as found: missing, read into a registration, or there but
// unusable (unreadable, cut short, malformed).
enum class BackupFile { kMissing, kRead, kUnusable };

BackupFile ReadBackupFile(const std::string& path, CConduitRegistration* record);
bool DeleteBackupFile(const std::string& path);

}  // namespace tes

// The conduit backup files ("date.bak", "addr.bak") as files: read, written
// and copied so that an interrupted write never destroys the good backup in
// place (a temporary file beside it is moved over it).
#pragma once
#include <string>

#include "tesinstall/conduit_registration.h"

namespace tes {

// The backup file as found: missing, read into a registration, or there but
// unusable (unreadable, cut short, malformed).
enum class BackupFile { kMissing, kRead, kUnusable };

BackupFile ReadBackupFile(const std::string& path, CConduitRegistration* record);
bool WriteBackupFile(const std::string& path, const CConduitRegistration& record);
// Copies a backup file over another, replacing it only once the copy is whole.
bool CopyBackupFile(const std::string& from, const std::string& to);
bool DeleteBackupFile(const std::string& path);

}  // namespace tes

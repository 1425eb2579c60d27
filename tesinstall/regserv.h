// The registration services of tesinstall and tesremove: the product's
// conduit, the two sibling conduits that replace the standard Datebook and
// Address Book conduits (with the backup of the registrations they replace),
// the installation marks and the notifier entry, all through the conduit
// manager table (tesinstall/conduit_manager_api.h).
//
// The building blocks answer result codes (RegResult) and only log; the
// operations the programs call answer true or false and show one error box
// through ShowRegistrationError when they fail. Log lines and failed-check
// reports go to the running tool's current log.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tesinstall/conduit_registration.h"
#include "tesinstall/registration_messages.h"

namespace tes {

// Whether Tessary for Windows is installed (its settings key exists).
bool IsDesktopInstalled();
// Ask the HotSync Manager to re-read its conduits / to restart; failures are logged.
void RefreshHotSync();
void RestartHotSync();

// --- Registrations, backup files and installation marks ---
inline constexpr std::uint32_t kInstallMarkValue = 218;
inline constexpr const char* kInstallMarkKey = "Software\\Lark Field\\Tessary for Palm\\Conduits";
inline constexpr const char* kDesktopSettingsKey = "Software\\Lark Field\\Tessary\\General";

// 0 with the registration, or 0 without one when no conduit is registered
// for the creator; 1 when a field could not be read; 2 or 4 (guard).
int ReadRegistration(const std::string& creator, std::optional<CConduitRegistration>* record);
// Installs the creator and sets the record's fields (empty texts skipped).
int WriteRegistration(const std::string& creator, const CConduitRegistration& record);
// Saves the registration in force to the backup file (0 and nothing written
// when there is none). A registration of one of the product's own libraries
// is never written as a backup: the backup an earlier installation left
// beside that library is carried over instead, else the file is left alone.
int BackupRegistration(const std::string& creator, const std::string& backupPath);
// Re-creates the registration of the backup file, whether or not Tessary for
// Windows is installed; the file is deleted only once the registration exists
// again, and a registration left half-written is taken out again.
int RestoreRegistration(const std::string& creator, const std::string& backupPath);
int SetInstallMark(const std::string& creator, std::uint32_t value);
int DeleteInstallMark(const std::string& creator);
bool HasInstallMark(const std::string& creator);

// --- Conduits ---
struct ConduitDefinition {
  const char* creator;
  const char* library;
  const char* directory;
  const char* remote;
  const char* file;
  const char* backupFile;  // empty for the product's own conduit
  const char* displayName;
};
extern const ConduitDefinition kTypConduit;
extern const ConduitDefinition kDatebookConduit;
extern const ConduitDefinition kAddressBookConduit;

int RegisterConduit(const std::string& creator, const std::string& library,
                    const std::string& directory, const std::string& remote,
                    const std::string& file);
int RemoveConduit(const std::string& creator);
// *own (set false by the caller) becomes whether the creator's registered
// library is `library`, letter case aside; left alone when none is registered.
int IsOwnConduit(const std::string& creator, const std::string& library, bool* own);

// The operations of the two programs. Each checks first what it needs and
// changes nothing when it is refused; the mark of a conduit is set before the
// conduit is registered (and before a sibling takes out the conduit it
// replaces), so that nothing of ours is ever registered without it.
bool InstallTypConduit(const std::string& toolDirectory);
bool UninstallTypConduit(const std::string& toolDirectory);
// Saves the registration in force, marks, takes it out and registers the
// sibling; when that fails the saved registration is put back at once, and
// when that fails too the user is told and backup and mark stay.
bool InstallSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit);
// Takes the sibling out only once its backup is read, re-creates the replaced
// registration (not depending on Tessary for Windows) and then deletes backup
// and mark; a failed restore is told and keeps both, and the next run, finding
// no conduit but the mark, restores it then.
bool UninstallSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit);

// --- The notifier entry ---
inline constexpr const char* kNotifierFileName = "teswatch.dll";

// The registered entry whose path contains fileName (letter case aside) with
// the highest index.
int FindNotifier(const std::string& fileName, std::string* foundPath, bool* present);
int IsNotifierRegistered(const std::string& fileName, bool* present);
int UnregisterNotifierByName(const std::string& fileName);
int RegisterNotifier(const std::string& path);
int UnregisterNotifier(const std::string& path);

bool InstallNotifier(const std::string& toolDirectory);
bool UninstallNotifier();

// Has the shell open "tessary.prc" of the tool directory when the Palm
// desktop software is present.
void OpenHandheldApplication(const std::string& toolDirectory);

}  // namespace tes

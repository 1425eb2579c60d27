// The registration services of tesinstall and tesremove: the product's
// conduit (product_conduit.cpp), the two sibling conduits that replace the
// standard Datebook and Address Book conduits and keep the registrations they
// replace (replaced_registrations.cpp), the notifier entry
// (notifier_registration.cpp), all through the conduit manager table
// (tesinstall/conduit_manager_api.h, conduit_calls.h), with the backup files
// (backup_file.h) and the installation marks (install_marks.h).
//
// The building blocks answer result codes (RegResult) and only log; the
// operations the programs call answer true or false and show one error box
// through ShowRegistrationError when they fail. Log lines and failed-check
// reports go to the running tool's current log.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tesinstall/conduit_calls.h"
#include "tesinstall/conduit_registration.h"
#include "tesinstall/install_marks.h"
#include "tesinstall/registration_messages.h"

namespace tes {

// Ask the HotSync Manager to re-read its conduits / to restart; failures are logged.
void RefreshHotSync();
void RestartHotSync();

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

// The operations of the two programs. Each checks first what it needs and
// changes nothing when it is refused; the mark of a conduit is set before the
// conduit is registered (and before a sibling takes out the conduit it
// replaces), so that nothing of ours is ever registered without it.
bool InstallTypConduit(const std::string& toolDirectory);
bool UninstallTypConduit(const std::string& toolDirectory);
// Saves the registration in force unless it is shown to be ours (carrying
// over a backup that an earlier installation keeps), records where the
// backup lies, marks, takes it out and registers the sibling; when that
// fails the saved registration is put back at once, and when that fails too
// the user is told and backup, record and mark stay.
bool InstallSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit);
// Takes the sibling of this folder out only once its backup is read (in this
// folder or where the registry records it), re-creates the replaced
// registration (not depending on Tessary for Windows) and then deletes
// backup, record and mark; a failed restore is told and keeps them, and the
// next tesremove, from any folder, restores it then. Another party's
// registration and another folder's sibling are left alone (false, no box).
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
// desktop software is present. Without the file it writes one plain line to
// the log; without the Palm desktop key, a failed-check report.
void OpenHandheldApplication(const std::string& toolDirectory);

}  // namespace tes

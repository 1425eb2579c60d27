// The registration services of tesinstall and tesremove: the product's
// conduit (product_conduit.cpp), the two sibling conduits that replace the
// standard Datebook and Address Book conduits and keep the registrations they
// replace (replaced_registrations.cpp), the notifier entry
// (notifier_registration.cpp), all through the conduit manager table
// (tesinstall/conduit_manager_api.h, conduit_calls.h), with the journals of
// the sibling creators (sibling_journal.h), the installation marks
// (install_marks.h) and, for installations of earlier versions, their backup
// files (backup_file.h).
//
// The building blocks answer result codes (RegResult) and only log; the
// operations the programs call answer true or false and show one error box
// through ShowRegistrationError when they fail. Log lines and failed-check
// reports go to the running tool's current log.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
// conduit is registered, so that nothing of ours is ever registered without it.
bool InstallTypConduit(const std::string& toolDirectory);
// Takes out this folder's product conduit, or one whose folder is gone.
bool UninstallTypConduit(const std::string& toolDirectory);
// The sibling conduits (replaced_registrations.cpp): what a sibling replaces
// is kept in the running user's journal of the creator (sibling_journal.h)
// before anything is taken out, and given back by the uninstall, from this
// folder or from any folder once the installation's own is gone. Another
// party's registration written over ours stays, and is told once. Both
// start with the recovery of what a run that stopped left.
bool InstallSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit);
bool UninstallSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit);
// Recovery alone, for a sibling a run does not install: what a run that
// stopped left for the creator is finished or undone, and a take-over by
// another party is told.
void RecoverSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit);

// --- The notifier entry ---
inline constexpr const char* kNotifierFileName = "teswatch.dll";

// The registered entry whose path contains fileName (letter case aside) with
// the highest index.
[[nodiscard]] RegResult FindNotifier(const std::string& fileName, std::string* foundPath,
                                     bool* present);
// Every entry of the list, in index order (23 or 24 when it cannot be read).
[[nodiscard]] RegResult ListNotifiers(std::vector<std::string>* paths);
[[nodiscard]] RegResult IsNotifierRegistered(const std::string& fileName, bool* present);
[[nodiscard]] RegResult UnregisterNotifierByName(const std::string& fileName);
[[nodiscard]] RegResult RegisterNotifier(const std::string& path);
[[nodiscard]] RegResult UnregisterNotifier(const std::string& path);

bool InstallNotifier(const std::string& toolDirectory);
bool UninstallNotifier();

// Has the shell open "tessary.prc" of the tool directory when the Palm
// desktop software is present. Without the file it writes one plain line to
// the log; without the Palm desktop key, a failed-check report.
void OpenHandheldApplication(const std::string& toolDirectory);

}  // namespace tes

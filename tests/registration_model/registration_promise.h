// Test support: the one promise of the registration tools, as code that every
// registration test checks. Another party's Datebook or Address Book
// registration is never lost: after any run it is
//   (a) in force with all twelve fields exactly as that party left it, or
//   (b) held exactly by a backup file in one of our tool folders (that a
//       later fault-free tesremove restores), and the run that left it out
//       told the user (a box naming the conduit, or in quiet mode the same
//       text in the log and a nonzero exit code).
// After a fault-free tesremove from every tool folder only (a) is allowed,
// nothing of ours is registered and no mark or backup file of ours remains.
//
// The checks answer the broken parts of the promise as readable lines (empty
// when it is kept), so that a property test can print them with the
// sequence that led there.
#pragma once
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim_registry.h"
#include "standins/condmgr/hsm_state.h"
#include "tesinstall/conduit_registration.h"
#include "tesinstall/install_marks.h"
#include "tesinstall/regserv.h"
#include "tesinstall/sibling_journal.h"

namespace tes::testing {

inline const char* const kPromiseCreators[] = {"date", "addr"};

inline const ConduitDefinition& SiblingOf(const std::string& creator) {
  return creator == "date" ? kDatebookConduit : kAddressBookConduit;
}

inline CConduitRegistration RecordOf(const sim::CmRegistration& r) {
  return {r.creator, r.name,     r.directory, r.remote, r.file,   r.integrate,
          r.info,    r.priority, r.user,      r.title,  r.module, r.argument};
}

inline std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// What the promise looks at: the conduit manager's registrations, the marks,
// and every backup file in every tool folder (decoded; nullopt when its
// bytes are no registration).
struct PromiseWorld {
  struct Backup {
    std::string folder;  // tool folder, ending in '\'
    std::string creator;
    std::optional<CConduitRegistration> held;
  };
  std::vector<sim::CmRegistration> registrations;
  std::vector<std::string> notifiers;
  std::set<std::string> marks;  // creators with a mark
  std::vector<Backup> backups;
  // What our journals hold (one per creator): the registration a sibling of
  // ours replaced, and the tool folder of that sibling.
  struct Held {
    std::string folder;
    std::string creator;
    CConduitRegistration image;
    // The account of a copy in a tool folder (its file name); empty for the
    // journal in the registry.
    std::string account;
    std::string copyIn;  // the tool folder of the copy that holds it; empty: the registry
  };
  std::vector<Held> journals;
  std::set<std::string> existingFolders;  // tool folders that are there
  // The journals' copies in the tool folders (their paths); what they hold
  // is among `journals`.
  std::vector<std::string> journalCopies;
  // Values beside the marks ("date Backup", "addr Writing"...): where
  // backups lie, what is being written, which sibling is ours.
  std::vector<std::pair<std::string, std::string>> records;  // creator, value name

  const sim::CmRegistration* Registered(const std::string& creator) const {
    for (const auto& r : registrations) {
      if (r.creator == creator) return &r;
    }
    return nullptr;
  }
  bool InForce(const sim::CmRegistration& owed) const {
    const auto* r = Registered(owed.creator);
    return r && *r == owed;
  }
  // The tool folder whose backup file or journal holds the registration
  // exactly.
  std::optional<std::string> HeldBy(const sim::CmRegistration& owed) const {
    for (const Held& j : journals) {
      if (j.creator == owed.creator && j.image == RecordOf(owed)) return j.folder;
    }
    for (const Backup& b : backups) {
      if (b.creator == owed.creator && b.held == RecordOf(owed)) return b.folder;
    }
    return std::nullopt;
  }
};

// The marks, the values beside them and what our journals hold, from the
// simulated registry of the user logged on.
inline void AddRegistryRecords(PromiseWorld& w) {
  for (const char* creator : {"Tsry", "date", "addr"}) {
    if (sim::TheRegistry().GetValue(kInstallMarkKey, creator)) w.marks.insert(creator);
  }
  for (const char* creator : kPromiseCreators) {
    for (const char* what : {" Backup", " Backup Copy", " Sibling", " Writing", " Journal"}) {
      const std::string name = creator + std::string(what);
      const auto value = sim::TheRegistry().GetValue(kReplacedConduitsKey, name);
      if (!value) continue;
      w.records.emplace_back(creator, name);
      const auto journal = DecodeSiblingJournal(
          reinterpret_cast<const std::uint8_t*>(value->data.data()), value->data.size());
      if (journal && journal->image)
        w.journals.push_back({journal->folder, creator, *journal->image, "", ""});
    }
  }
}

// What the user saw of one run of tesinstall or tesremove.
struct PromiseRun {
  bool tesinstall = false;
  std::string folder;
  std::set<std::string> siblingsAsked;  // creators of the sibling options given
  bool quiet = false;
  bool cutShort = false;              // the process was killed: it could tell nothing more
  std::vector<std::string> messages;  // box texts, or in quiet mode its standard error lines
  int exitCode = 0;
  int boxesInQuietMode = 0;  // boxes a quiet run showed (none is allowed)
  // A file or registry call of the run was refused: it could not see
  // whether a backup or journal is there, and counts it as there.
  bool filesRefused = false;
};

// The tool folders and the libraries of ours in them: a registration of ours
// is one whose library is a product library in one of these folders.
struct PromiseScope {
  std::vector<std::string> toolFolders;
  // The sibling creators every record of ours of which was deleted: a
  // sibling of ours left registered under one cannot be told from another
  // party's registration of our library.
  std::set<std::string> siblingsMayStay;

  bool IsOurs(const std::string& registeredName) const {
    const std::string name = LowerCase(registeredName);
    for (const std::string& folder : toolFolders) {
      for (const ConduitDefinition* c : {&kTypConduit, &kDatebookConduit, &kAddressBookConduit}) {
        if (name == LowerCase(folder + c->library)) return true;
      }
    }
    return false;
  }
  bool IsOurNotifier(const std::string& path) const {
    const std::string name = LowerCase(path);
    for (const std::string& folder : toolFolders) {
      if (name == LowerCase(folder + kNotifierFileName)) return true;
    }
    return false;
  }
};

// Told: a message naming the conduit, or one saying that the run could do
// nothing at all (the conduit manager could not be bound).
inline bool Told(const PromiseRun& run, const std::string& creator) {
  if (run.quiet && run.exitCode == 0) return false;
  const std::string name = SiblingOf(creator).displayName;
  return std::any_of(run.messages.begin(), run.messages.end(), [&](const std::string& m) {
    if (m.find(name) != std::string::npos) return true;
    for (int code : {kRegNoCondMgr, kRegNoHsApi, kRegNotResolved}) {
      if (m == RegistrationErrorText(code, "")) return true;
    }
    return false;
  });
}

// Told that another party's registration took the place of our sibling:
// that message, naming the conduit (in quiet mode with an exit code).
inline bool ToldTakeOver(const PromiseRun& run, const std::string& creator) {
  if (run.quiet && run.exitCode == 0) return false;
  // Told also by the message that nothing can be given back.
  for (const std::string& m : run.messages) {
    if (m.rfind(RegistrationErrorText(kRegOwedLost, SiblingOf(creator).displayName, "")
                    .value()
                    .substr(0, 60),
                0) == 0) {
      return true;
    }
  }
  for (int code : {kRegTakenOver, kRegTakenOut}) {
    const auto text = RegistrationErrorText(code, SiblingOf(creator).displayName);
    if (std::find(run.messages.begin(), run.messages.end(), *text) != run.messages.end()) {
      return true;
    }
  }
  return false;
}

// Whether a run from `folder` can see what holds `owed`: a record of ours
// in the registry (a journal, or values naming places), or a copy or backup
// file in the run's folder or in the folder of the library in force. With
// every record deleted, one held only in another folder is out of its sight:
// the registration in force (our library with our fields) is then exactly
// what the sibling distribution registers by itself, and nothing it can
// reach tells the two apart. A tesremove from the folder that holds it gives
// it back.
inline bool SeenBy(const PromiseWorld& w, const sim::CmRegistration& owed,
                   const std::string& folder) {
  for (const auto& record : w.records) {
    if (record.first == owed.creator) return true;
  }
  std::string libraryFolder;
  if (const auto* now = w.Registered(owed.creator)) {
    const auto slash = now->name.rfind('\\');
    if (slash != std::string::npos) libraryFolder = LowerCase(now->name.substr(0, slash + 1));
  }
  const auto reachable = [&](const std::string& where) {
    return LowerCase(where) == LowerCase(folder) || LowerCase(where) == libraryFolder;
  };
  for (const auto& j : w.journals) {
    if (j.creator == owed.creator && j.image == RecordOf(owed) &&
        (j.copyIn.empty() || reachable(j.copyIn))) {
      return true;
    }
  }
  for (const auto& b : w.backups) {
    if (b.creator == owed.creator && b.held == RecordOf(owed) && reachable(b.folder)) return true;
  }
  return false;
}

// The promise after a run (or after anything else that happened: run is
// then null), for the registrations owed (another party's, one per creator
// at most).
inline std::vector<std::string> CheckPromise(const std::vector<sim::CmRegistration>& owed,
                                             const PromiseWorld& before, const PromiseWorld& after,
                                             const PromiseRun* run) {
  std::vector<std::string> broken;
  if (run && !run->cutShort) {
    // Quiet: nobody is there to click a box, the exit code tells; else boxes
    // tell and the exit code is always 0.
    if (run->quiet && run->boxesInQuietMode > 0) broken.push_back("a quiet run showed a box");
    if (!run->quiet && run->exitCode != 0) {
      broken.push_back("a run without /QUIET ended with exit code " +
                       std::to_string(run->exitCode));
    }
    // Exit code 5 of tesremove: a backup stays to be restored (in its folder,
    // or where an earlier installation keeps it), or may stay: the run was
    // refused a look at it.
    if (run->quiet && !run->tesinstall && run->exitCode == 5 && after.backups.empty() &&
        after.journals.empty() && !run->filesRefused) {
      broken.push_back("tesremove from " + run->folder +
                       " ended with 5 (restore pending) but no backup stays");
    }
  }
  for (const sim::CmRegistration& r : owed) {
    const bool inForce = after.InForce(r);
    const auto heldBy = after.HeldBy(r);
    if (!inForce && !heldBy) {
      broken.push_back(r.creator + ": another party's registration (" + r.name +
                       ") is neither in force nor held exactly by a backup");
      continue;
    }
    if (inForce || !run || run->cutShort) continue;
    // Left out of force: the run that did so, or a tesremove from the very
    // folder that should have put it back, tells the user. A sibling of ours
    // in force from the folder of a tesinstall that asked for it is what the
    // user wanted.
    const auto* now = after.Registered(r.creator);
    const bool askedSiblingInForce =
        run->tesinstall && run->siblingsAsked.count(r.creator) && now &&
        LowerCase(now->name) == LowerCase(run->folder + SiblingOf(r.creator).library);
    const bool leftOutNow = before.InForce(r);
    // A tesremove from the folder that holds it, or from any folder when
    // that one is gone, gives it back or tells - when it can see what holds
    // it at all.
    const bool removeLeftItHeld =
        !run->tesinstall && (*heldBy == run->folder || !after.existingFolders.count(*heldBy)) &&
        SeenBy(after, r, run->folder);
    if (!askedSiblingInForce && (leftOutNow || removeLeftItHeld) && !Told(*run, r.creator)) {
      broken.push_back(r.creator + ": another party's registration is out of force (held by " +
                       *heldBy + "), and the run did not tell the user");
    }
  }
  return broken;
}

// After a fault-free tesremove from every tool folder there is: whatever
// folders the user deleted or moved, nothing of ours remains.
inline std::vector<std::string> CheckCleanedUp(const std::vector<sim::CmRegistration>& owed,
                                               const PromiseWorld& after,
                                               const PromiseScope& scope) {
  std::vector<std::string> broken;
  for (const char* creator : {"Tsry", "date", "addr"}) {
    const auto* now = after.Registered(creator);
    const auto it = std::find_if(owed.begin(), owed.end(), [&](const sim::CmRegistration& r) {
      return r.creator == creator;
    });
    if (it != owed.end() && !after.InForce(*it)) {
      broken.push_back(std::string(creator) + ": after a clean tesremove from every folder, " +
                       "another party's registration (" + it->name + ") is not in force exactly");
    }
    // Whatever stands under the product's own creator is ours, a registration
    // left without its library name included; under a sibling's, another
    // party's owed registration may name our library in our folder (the
    // sibling distribution's own).
    const bool owedInForce = it != owed.end() && after.InForce(*it);
    const bool sibling = std::string(creator) != kTypConduit.creator;
    if (now && !owedInForce && !(sibling && scope.siblingsMayStay.count(creator)) &&
        (scope.IsOurs(now->name) || !sibling)) {
      broken.push_back(std::string(creator) + ": after a clean tesremove from every folder, " +
                       "ours is still registered (" + now->name + ")");
    }
    if (after.marks.count(creator)) {
      broken.push_back(std::string(creator) + ": after a clean tesremove from every folder, " +
                       "its mark remains");
    }
  }
  for (const auto& [creator, name] : after.records) {
    broken.push_back("\"" + name + "\": after a clean tesremove from every folder, " +
                     "the record remains");
  }
  for (const auto& b : after.backups) {
    broken.push_back(b.folder + SiblingOf(b.creator).backupFile +
                     ": after a clean tesremove from every folder, the backup file remains");
  }
  for (const std::string& path : after.journalCopies) {
    broken.push_back(path +
                     ": after a clean tesremove from every folder, the journal's copy remains");
  }
  for (const std::string& n : after.notifiers) {
    if (scope.IsOurNotifier(n)) {
      broken.push_back("after a clean tesremove from every folder, our notifier remains (" + n +
                       ")");
    }
  }
  return broken;
}

}  // namespace tes::testing

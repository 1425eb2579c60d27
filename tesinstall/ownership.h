// Whose a registration in force is, decided once for every program that
// needs to know: tesremove acts on the answer (it takes out only what is
// ours, gives back what is owed, and leaves another program's alone), and
// tesreport tells it. Both call these functions, so that the report never
// calls "ours" what tesremove would leave as another program's.
#pragma once
#include <optional>
#include <string>

#include "tesinstall/conduit_calls.h"
#include "tesinstall/regserv.h"
#include "tesinstall/sibling_journal.h"

namespace tes {

// What an earlier version's run did to ours since the journal was written:
// nothing we follow, or moved our sibling to another folder (`movedTo`).
enum class EarlierToolsStep { kNone, kMoved };
EarlierToolsStep DecideEarlierTools(const SiblingJournal& journal,
                                    const std::optional<CConduitRegistration>& inForce,
                                    const ConduitDefinition& conduit, std::string* movedTo);

// What a sibling's recovery (the start of every run of ours) makes of its
// journal, as an earlier version's run left it, and the whole registration
// in force.
enum class RecoveryStep {
  kStays,         // in service, ours in force from the journal's folder
  kRollForward,   // taking over, and ours from the new folder is in force: in service
  kBackToFormer,  // taking over, ours of the former folder still in force: in service there
  kGiveBack,      // owed: ours (or a part of a write of ours, or nothing) goes, the image back
  kGivenBack,     // in service, but the image is back (an earlier version gave it back)
  kTakenOver,     // another party wrote over ours or took ours out: left as it is
};
RecoveryStep DecideRecovery(const SiblingJournal& journal,
                            const std::optional<CConduitRegistration>& inForce,
                            const ConduitDefinition& conduit);

// Where an installation of ours lies, seen from the running program's folder.
enum class InstallationPlace {
  kHere,       // the running program's folder (by its long or short name)
  kElsewhere,  // another folder, which still exists: its own tesremove must act
  kGone,       // another folder, moved or deleted: any tesremove acts for it
};
// A folder holds our installation while our tesremove and the sibling's
// library are there.
InstallationPlace PlaceOfInstallation(const std::string& folder, const std::string& toolDirectory,
                                      const ConduitDefinition& conduit);

// What the next run of ours takes for the journal when the registry's is
// missing, damaged (its bytes in `damaged`) or of a newer version: its copy
// in a tool folder; nullopt when there is none.
std::optional<SiblingJournal> JournalFromCopies(const std::string& damaged,
                                                const std::string& toolDirectory,
                                                const std::optional<CConduitRegistration>& inForce,
                                                const ConduitDefinition& conduit);

// The answer the report gives, and tesremove from toolDirectory acts on.
enum class Whose {
  kNothing,         // nothing registered, and nothing of ours to finish
  kOursHere,        // ours from this folder: tesremove here takes it out (and gives back)
  kOursElsewhere,   // ours from another folder that exists: tesremove there must act
  kOursFolderGone,  // ours from a folder that is gone: tesremove from any folder acts
  kGiveBackOwed,    // a give-back of ours is unfinished: the next run of ours finishes it
  kAnotherProgram,  // another program's: no run of ours changes it
  kUnknown,         // not readable, or an earlier version's records the next run takes in
};
struct Ownership {
  Whose whose = Whose::kNothing;
  std::string folder;  // the installation's folder, for the three "ours"
};

// A sibling creator: from its journal (or what the next run takes for it;
// none when there is neither) and the whole registration in force. Without
// a journal nothing in force is ours: only what a run of ours recorded is.
// kUnknown after a take-over: the run that tells it drops our records and
// then takes in whatever an earlier version's installation left.
Ownership DecideSiblingOwnership(const std::optional<SiblingJournal>& journal,
                                 const std::optional<CConduitRegistration>& inForce,
                                 const std::string& toolDirectory,
                                 const ConduitDefinition& conduit);

// The product's own creator, from the library name registered.
Ownership DecideProductOwnership(const RegisteredName& registered,
                                 const std::string& toolDirectory);

}  // namespace tes

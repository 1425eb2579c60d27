// Sequences that once lost or stranded another party's registration, each
// replayed against the model world (registration_model.h): the promise holds
// after every command, and a fault-free tesremove from every tool folder
// gives everything back and leaves nothing of ours. The first rows are the
// faults users met; the others are what the property test
// (registration_model_test.cpp) shrank its failures to.
#include <gtest/gtest.h>

#include <map>

#include "tesinstall/sibling_journal.h"
#include "tests/registration_model/registration_model.h"

namespace tes::testing {
namespace {

using K = Command::Kind;
constexpr int A = 0, B = 1, C = 2;
constexpr int kDate = 0, kAddrCreator = 1;
// Variants of another party's registration (RegistrationWorld::OtherParty).
constexpr int kVendorTwo = 1, kBareName = 3, kDriveRelativeName = 4;

Command Install(int folder, unsigned options, std::vector<Fault> faults = {},
                std::optional<int> cutAfter = std::nullopt) {
  Command c;
  c.kind = K::kInstall;
  c.folder = folder;
  c.options = options;
  c.faults = std::move(faults);
  c.cutAfter = cutAfter;
  return c;
}
Command Remove(int folder, std::vector<Fault> faults = {},
               std::optional<int> cutAfter = std::nullopt) {
  Command c = Install(folder, 0, std::move(faults), cutAfter);
  c.kind = K::kRemove;
  return c;
}
Command Quiet(Command c) {
  c.options |= Command::kQuiet;
  return c;
}
Command Other(K kind, int creator, int variant = 0, int folder = 0) {
  Command c;
  c.kind = kind;
  c.creator = creator;
  c.variant = variant;
  c.folder = folder;
  return c;
}
Command AsUserY(Command c) {
  c.user = 1;
  return c;
}
Command Move(int from, int to) {
  Command c = Other(K::kMoveFolder, 0, 0, from);
  c.target = to;
  return c;
}
Command Copy(int from, int to) {
  Command c = Move(from, to);
  c.kind = K::kCopyFolder;
  return c;
}
Fault Refuse(const std::string& call, int nth = 1, bool fromThenOn = false) {
  return {Fault::Source::kCondMgr, nth, fromThenOn, call};
}
// The nth call of any kind of one part of the platform refused.
Fault RefuseNth(Fault::Source source, int nth, bool fromThenOn = false) {
  return {source, nth, fromThenOn, ""};
}
// A run whose working directory is not its tool folder.
Command Elsewhere(Command c) {
  c.elsewhere = true;
  return c;
}
// The earlier version's programs from a folder, with the sibling options given.
Command EarlierInstall(int folder, unsigned options) {
  Command c = Install(folder, options);
  c.kind = K::kEarlierInstall;
  return c;
}
// A byte changed in what keeps `creator`'s registration (the journal 0, the
// backup file 1, the journal's copy 2, in `folder`) at `at`, or its last 4
// bytes cut (99).
Command Damage(int creator, int variant, int folder, int at) {
  Command c = Other(K::kDamage, creator, variant, folder);
  c.target = at;
  return c;
}
Command EarlierRemove(int folder) {
  Command c = Remove(folder);
  c.kind = K::kEarlierRemove;
  return c;
}
constexpr auto kCondMgr = Fault::Source::kCondMgr, kRegistry = Fault::Source::kRegistry,
               kFiles = Fault::Source::kFiles;

constexpr unsigned kTyp = Command::kTyp, kDat = Command::kDate, kAb = Command::kAddr;

struct Row {
  const char* what;
  std::vector<Command> commands;
};

// An installation moved from B to A by a run killed after `calls` calls, then
// the journal value deleted and A emptied.
std::vector<Command> MoveKilledAfter(int calls) {
  return {EarlierRemove(A),
          Elsewhere(Install(B, kDat)),
          AsUserY(Other(K::kOtherRegister, kDate)),
          Damage(kDate, 0, A, 0),
          Other(K::kOtherRegister, kAddrCreator),
          Install(A, kDat | kAb, {}, calls),
          Other(K::kDeleteJournal, kDate),
          Other(K::kEmptyFolder, 0, 0, A)};
}

const Row kRows[] = {
    // What the real programs lost while other programs, the user and Windows
    // acted between our runs.
    {"the sibling distribution registers by bare file name over ours, then installed again",
     {Install(A, kDat), Other(K::kOtherRegister, kDate, kBareName), Install(A, kDat), Remove(A)}},
    {"the same by drive-relative name",
     {Install(A, kDat), Other(K::kOtherRegister, kDate, kDriveRelativeName), Install(A, kDat),
      Remove(A)}},
    {"a restore cut short, then the other party upgrades its conduit",
     {Install(B, kDat),
      Remove(B, {Refuse("CmSetCreatorInfo"), Refuse("CmRemoveConduitByCreatorID", 2)}),
      Other(K::kOtherUpgrade, kDate), Remove(B)}},
    {"the user moves the tool folder, then removes from the new place",
     {Install(A, kDat), Other(K::kDeleteFolder, 0, 0, C), Move(A, C), Remove(C)}},
    {"two Windows users share one tool folder",
     {Install(A, kDat), AsUserY(Install(A, kDat)), Remove(A), AsUserY(Remove(A))}},
    {"another party writes over ours, then takes its own conduit out",
     {Install(A, kDat), Other(K::kOtherRegister, kDate, kVendorTwo), Remove(A),
      Other(K::kOtherUnregister, kDate), Remove(A)}},
    // What users met before.
    {"the sibling distribution's own Datebook conduit is another party's, and is backed up",
     {Other(K::kOtherRegister, kDate, 2), Install(A, kDat), Remove(A)}},
    {"a restore left to folder A is not given up by an install and remove in folder B",
     {Install(A, kDat), Remove(A, {Refuse("CmInstallCreator")}), Install(B, kTyp), Remove(B)}},
    {"a restore stopped midway, and taking the half-written registration out refused too",
     {Install(A, kDat),
      Remove(A, {Refuse("CmSetCreatorDirectory"), Refuse("CmRemoveConduitByCreatorID", 2)}),
      Install(A, kDat), Remove(A)}},
    // What the model shrank its failures to.
    {"the removal of the conduit in force refused after its backup was written",
     {Install(A, kTyp | kDat, {Refuse("CmRemoveConduitByCreatorID")})}},
    {"installed from B, then from A: B's copy of the backup", {Install(B, kDat), Install(A, kDat)}},
    {"a Tsry registration half-written, and taking it out refused",
     {Install(
         A, kTyp,
         {Refuse("CmSetCreatorName", 1, true), Refuse("CmRemoveConduitByCreatorID", 1, true)})}},
    {"the user deletes the backup of an installation, then installs from B",
     {Install(A, kDat), Other(K::kDeleteBackup, kDate, 0, A), Install(B, kDat)}},
    {"marks deleted after an install over nothing, then installed from B",
     {Other(K::kOtherUnregister, kDate), Install(A, kDat), Other(K::kDeleteMarks, kDate),
      Install(B, kDat)}},
    {"marks deleted between the installs in A and B",
     {Install(A, kDat), Other(K::kDeleteMarks, kDate), Remove(B), Install(B, kDat)}},
    {"a restore refused from its first setter on, the half-written registration kept",
     {Install(A, kDat), Remove(A, {Refuse("CmSetCreatorName", 1, true),
                                   Refuse("CmRemoveConduitByCreatorID", 2, true)})}},
    {"an install over nothing with a registry call refused, then installed from B",
     {Other(K::kOtherUnregister, kDate), Install(A, kTyp | kDat, {RefuseNth(kRegistry, 21)}),
      Remove(A, {RefuseNth(kCondMgr, 1)}), Install(B, kDat)}},
    {"a killed install from A, a refused one from B, folder B deleted, installed from B again",
     {Remove(A, {RefuseNth(kCondMgr, 1)}), Install(A, kAb, {}, 81),
      Install(B, kAb, {RefuseNth(kCondMgr, 14, true)}), Other(K::kDeleteFolder, 0, 0, B),
      Install(B, kAb)}},
    {"a killed install over the sibling distribution's own Address Book conduit",
     {Remove(A), Other(K::kOtherRegister, kAddrCreator, 2), Quiet(Install(A, kTyp | kAb, {}, 88))}},
    {"another party writes over ours, then an install from a folder without the library",
     {Install(A, kDat), Other(K::kOtherRegister, kDate, kVendorTwo), Install(C, kDat), Remove(A)}},
    {"an earlier installation taken over, and deleting its backup file refused",
     {EarlierInstall(C, kDat), Other(K::kOtherRegister, kDate), EarlierInstall(A, kAb),
      Other(K::kOtherRegister, kAddrCreator, kVendorTwo), Other(K::kOtherRegister, kDate),
      AsUserY(Other(K::kOtherUnregister, kDate)), Remove(A, {RefuseNth(kFiles, 16)})}},
    {"an earlier installation's backup damaged, another user's backup in the folder of the run",
     {EarlierInstall(B, kAb), AsUserY(Install(A, kAb)), Damage(kAddrCreator, 1, B, 99)}},
    {"an earlier installation's backup damaged, the run keeping it aside killed",
     {EarlierInstall(A, kDat), Damage(kDate, 1, A, 0), Install(A, 0, {}, 103)}},
    {"a damaged journal naming a folder deleted since, the sibling distribution in the next",
     {Install(B, kDat), Damage(kDate, 0, A, 0), Other(K::kDeleteFolder, 0, 0, B),
      Other(K::kDistributionHere, kDate, 0, A)}},
    {"an installation moved to B, forgetting the value naming A's backup refused",
     {Other(K::kEmptyFolder, kDate, 0, A), Other(K::kDeleteOurKey, kDate, 0),
      Other(K::kChangePriority, kDate), Install(A, kDat), Other(K::kEmptyFolder, kDate, 0, C),
      Other(K::kDeleteBackup, kDate, 0, A),
      Quiet(Install(B, kDat | kAb, {RefuseNth(kRegistry, 28)}))}},
    {"an earlier installation's backup damaged, the look at it refused before it is kept aside",
     {EarlierInstall(B, kAb), EarlierRemove(A), Other(K::kOtherUpgrade, kAddrCreator),
      Damage(kAddrCreator, 1, B, 0), Remove(A, {RefuseNth(kFiles, 21)})}},
    {"the earlier version over the distribution's bare name, which comes back and is reordered",
     {EarlierInstall(A, kDat), Other(K::kOtherRegister, kAddrCreator, kBareName),
      EarlierInstall(A, kAb), Other(K::kDeleteFolder, 0, 0, B),
      Elsewhere(Remove(A, {RefuseNth(kCondMgr, 1, true)})),
      Other(K::kOtherRegister, kAddrCreator, kBareName), Other(K::kChangePriority, kAddrCreator)}},
    {"the journal's folder deleted, its copy written in B, then the journal value deleted",
     {Other(K::kOtherUpgrade, kDate), AsUserY(Install(B, kAb)), Elsewhere(Install(A, 0)),
      Other(K::kChangePriority, kDate), Other(K::kDeleteFolder, 0, 0, B),
      AsUserY(Install(C, 0, {RefuseNth(kCondMgr, 1)})),
      AsUserY(Other(K::kDeleteJournal, kAddrCreator))}},
    {"a journal damaged in its folder's name, that folder deleted, the distribution in A",
     {Install(B, kDat), Damage(kDate, 0, A, 11), Other(K::kDeleteFolder, 0, 0, B),
      Other(K::kDistributionHere, kDate, 0, A)}},
    {"a journal's copy written in A while B was gone, B made again, every record deleted",
     {Other(K::kOtherRegister, kDate), Install(B, kDat), Other(K::kDeleteFolder, 0, 0, B),
      AsUserY(Other(K::kOtherRegister, kDate)), Install(A, 0), Other(K::kDeleteOurKey, kDate, 0),
      Install(B, 0)}},
    {"another user's backup taken in as an earlier installation's, that user's last copy emptied",
     {EarlierInstall(A, kAb), AsUserY(Install(B, kAb)), Other(K::kEmptyFolder, 0, 0, A),
      AsUserY(Damage(kAddrCreator, 0, A, 0)), Install(B, 0), Other(K::kEmptyFolder, 0, 0, B)}},
    {"another user's backup in the folder of the run, the earlier installation's folder there",
     {EarlierInstall(A, kAb), AsUserY(Install(B, kAb)), Other(K::kEmptyFolder, 0, 0, A),
      AsUserY(Damage(kAddrCreator, 0, A, 5)), AsUserY(Damage(kAddrCreator, 2, B, 5)),
      Install(B, 0)}},
    {"a journal damaged in its version byte, its folder moved where nothing of it names",
     {AsUserY(Install(A, kAb)), AsUserY(Damage(kAddrCreator, 0, A, 0)),
      Other(K::kDeleteFolder, 0, 0, C), Move(A, C)}},
    {"every record deleted, the folder moved, a new installation where it was",
     {Install(A, kDat), Other(K::kDeleteOurKey, kDate, 0), Other(K::kDeleteFolder, 0, 0, B),
      Move(A, B), Install(A, 0)}},
    {"our folder moved with its backup where the sibling distribution registered its library",
     {Other(K::kDeleteFolder, 0, 0, A), Install(B, kDat, {RefuseNth(kCondMgr, 23, true)}),
      Other(K::kOtherUnregister, kDate), Other(K::kDistributionHere, kDate, 0, A), Move(B, A)}},
    {"a journal cut short, our folder moved where the sibling distribution registered",
     {Other(K::kDeleteFolder, 0, 0, A), Install(A, kDat), Other(K::kDeleteFolder, 0, 0, B),
      Damage(kDate, 0, A, 99), Other(K::kDistributionHere, kDate, 0, B), Move(A, B)}},
    {"a give-back of the distribution's own refused, the distribution with our fields over ours",
     {Other(K::kOtherUnregister, kDate), Other(K::kDeleteMarks, kDate),
      Other(K::kDistributionHere, kDate, 1, A), Other(K::kOtherRepair, kDate),
      Other(K::kDeleteMarks, kDate), Quiet(Install(B, kDat)), Other(K::kDeleteMarks, kDate),
      Remove(B, {RefuseNth(kCondMgr, 12)}), Other(K::kDistributionHere, kDate, 0, A)}},
    {"the distribution's with our fields taken over and given back, the run refused, reordered",
     {Other(K::kDistributionHere, kDate, 0, B), Install(B, kDat),
      Elsewhere(Remove(B, {RefuseNth(kCondMgr, 20)})), Other(K::kChangePriority, kDate)}},
    {"an install refused after its journal, the sibling distribution with our fields there",
     {Quiet(Install(A, kDat, {RefuseNth(kRegistry, 36, true)})), Other(K::kEmptyFolder, 0, 0, A),
      Other(K::kDistributionHere, kDate, 0, A)}},
    {"an earlier installation taken in from C with a look at its folder refused, that folder "
     "then emptied and the journal value deleted",
     {EarlierInstall(A, kAb), Remove(C, {RefuseNth(kFiles, 17)}),
      AsUserY(Other(K::kEmptyFolder, 0, 0, A)), Other(K::kDeleteJournal, kAddrCreator)}},
    {"a give-back written part-way with taking it out refused, then reordered",
     {EarlierRemove(A), Other(K::kOtherUpgrade, kDate), Install(B, kDat),
      Remove(B, {RefuseNth(kCondMgr, 22, true)}), Other(K::kDeleteMarks, kDate),
      Other(K::kChangePriority, kDate)}},
    // A limit: from B nothing names C, where the only copy went; tesremove
    // from B takes ours out, and the one from C tells.
    {"the journal value deleted, then its folder moved where no record names it",
     {Install(A, kAb), Other(K::kDeleteJournal, kAddrCreator), Other(K::kDeleteFolder, 0, 0, C),
      Move(A, C)}},
    // A limit: a move from B to A killed before B's copy went (nothing in
    // force, ours from A part-way or whole, A's journal in service), then the
    // move's journal value and its copy in A gone: B's copy in service is
    // what a take-out by another program leaves.
    {"a move killed with nothing in force, then its records deleted", MoveKilledAfter(146)},
    {"a move killed with ours from the new folder in force", MoveKilledAfter(160)},
    {"a move killed once in service, before the former folder's copy went", MoveKilledAfter(185)},
    {"a move of the installation to B refused its registry calls, B deleted, A emptied",
     {Other(K::kDeleteBackup, kDate, 0, A), Install(A, kDat | kAb),
      Install(B, kDat, {RefuseNth(kRegistry, 30, true)}), AsUserY(Other(K::kDeleteFolder, 0, 0, B)),
      Other(K::kEmptyFolder, kDate, 0, A)}},
    {"a move from B killed before ours is registered in A, both folders deleted",
     {Install(A, 0), AsUserY(Install(A, 0)), Install(B, kDat),
      AsUserY(Other(K::kDeleteFolder, 0, 0, B)), Other(K::kOtherRegister, kAddrCreator),
      Install(A, kTyp | kDat | kAb, {}, 170), Other(K::kDeleteFolder, 0, 0, A)}},
    {"a take-over seen by an install from B, forgetting the value naming A's library refused",
     {Other(K::kOtherUnregister, kDate), Install(A, kDat), Other(K::kOtherRegister, kDate),
      AsUserY(Other(K::kEmptyFolder, kDate, 0, A)),
      Install(B, kDat | kAb, {RefuseNth(kRegistry, 14)})}},
    {"a move from emptied B refused, then rolled back once the other party's own is in force",
     {AsUserY(Install(A, 0)), Install(B, kDat), Other(K::kOtherRegister, kAddrCreator),
      AsUserY(Other(K::kDeleteBackup, kDate, 0, A)), Other(K::kEmptyFolder, kDate, 0, B),
      AsUserY(Other(K::kDeleteOurKey, kDate, 0)),
      Quiet(Install(A, kDat, {RefuseNth(kCondMgr, 23, true)})), Other(K::kOtherRegister, kDate),
      Other(K::kEmptyFolder, kDate, 0, A)}},
    {"copies written in emptied B, a cleaner, then the other party's own conduit over ours",
     {Other(K::kOtherRegister, kDate), Install(B, kAb),
      AsUserY(Other(K::kEmptyFolder, kDate, 0, B)), Install(A, 0),
      Other(K::kDeleteOurKey, kDate, 0), AsUserY(Remove(A, {RefuseNth(kCondMgr, 1)})),
      Other(K::kDeleteMarks, kDate), Other(K::kOtherRegister, kAddrCreator)}},
    {"an earlier installation taken over, its backup deleted, another user's backup in B",
     {EarlierInstall(A, kDat), Other(K::kOtherRegister, kDate, kDriveRelativeName),
      Other(K::kDeleteBackup, kDate, 0, A),
      AsUserY(Other(K::kOtherRegister, kDate, kDriveRelativeName)), AsUserY(Install(B, kDat)),
      Install(B, 0)}},
    // Every record deleted, the journal's copy only in a folder the run
    // cannot know: tesremove from elsewhere sees the distribution's own
    // registration and stays silent; the one from the copy's folder gives
    // it back (told to run from the library's folder first when that one
    // holds our installation).
    {"the installation folder moved away, every record deleted, removed from a third folder",
     {Install(B, kAb), Other(K::kDeleteFolder, 0, 0, A), Move(B, A), Other(K::kDeleteOurKey, 0),
      Remove(C)}},
    {"the same, our programs installed again in the old place and removed from there",
     {Install(A, kDat), Other(K::kDeleteFolder, 0, 0, C), Move(A, C), Other(K::kDeleteOurKey, 0),
      Install(A, 0), Remove(A)}},
    {"every record deleted, a look at the folder refused while removing",
     {Elsewhere(Install(A, 0)), Quiet(Install(A, kDat)), Other(K::kDeleteOurKey, 0),
      Elsewhere(Remove(A, {RefuseNth(kFiles, 8)}))}},
    {"an earlier installation taken over, its backup damaged, the run keeping it aside killed",
     {Other(K::kOtherUnregister, kDate), Other(K::kOtherRegister, kDate), EarlierInstall(B, kDat),
      Other(K::kOtherRegister, kDate, kVendorTwo), Damage(kDate, 1, B, 99),
      Remove(A, {RefuseNth(kCondMgr, 12)}, 106), Install(A, 0, {}, 0), Remove(A)}},
    // Another user's backup written where this user's deleted one lay, holding
    // what this user has in force: it looks given back (no take-over told).
    {"an earlier installation taken over, its backup deleted, another user's written there",
     {AsUserY(Other(K::kOtherRegister, kAddrCreator, kVendorTwo)), EarlierInstall(B, kAb),
      Other(K::kOtherRegister, kAddrCreator, kVendorTwo),
      Other(K::kDeleteBackup, kAddrCreator, 0, B), AsUserY(Install(B, kAb)),
      AsUserY(Other(K::kDeleteMarks, 0)), Install(A, 0)}},
    {"an earlier installation's folder moved, its records named by no one once A removes",
     {EarlierInstall(B, kDat), Other(K::kDeleteFolder, 0, 0, C), Move(B, C)}},
    {"the same, then installed from the old place and from the new one",
     {EarlierInstall(A, kDat), Other(K::kDeleteFolder, 0, 0, B), Move(A, B), Install(A, 0),
      Install(B, kDat)}},
    {"an earlier installation taken over by an upgrade, its folder moved, installed from before",
     {EarlierInstall(B, kDat), Other(K::kOtherUpgrade, kDate), Other(K::kDeleteFolder, 0, 0, A),
      Move(B, A), Install(B, 0)}},
    {"a backup damaged into another whole registration, then its folder moved",
     {AsUserY(Install(A, kAb)), Damage(kAddrCreator, 1, A, 1), Other(K::kDeleteFolder, 0, 0, B),
      Move(A, B)}},
    {"an installation's backup damaged, the journal damaged, then its folder moved",
     {Quiet(Install(A, kDat)), Other(K::kOtherRegister, kDate), Damage(kDate, 1, A, 0),
      Other(K::kDeleteFolder, 0, 0, B), Damage(kDate, 0, A, 0), Move(A, B)}},
    {"a move from B to A killed after A's backup, then the journal value deleted",
     {EarlierInstall(B, kDat), Install(A, 0, {RefuseNth(kCondMgr, 12)}),
      Quiet(Install(A, kDat, {}, 149)), Other(K::kDeleteJournal, kDate)}},
    {"an install refused before it took the distribution's out, which then takes itself out",
     {Other(K::kDistributionHere, kDate, 0, A),
      Install(A, kDat | kAb, {RefuseNth(kRegistry, 22, true)}), Other(K::kOtherUnregister, kDate)}},
    {"a killed install over the distribution's, another party writing over it and taking it out",
     {Other(K::kDistributionHere, kDate, 0, A), Other(K::kChangePriority, kDate),
      Install(A, kTyp | kDat, {}, 176), Other(K::kOtherRegister, kDate),
      Other(K::kOtherUnregister, kDate)}},
    {"a journal's copy written in C while B was gone, every record deleted, B installed again",
     {EarlierInstall(B, kAb), Other(K::kDeleteFolder, 0, 0, B), Elsewhere(Install(C, 0)),
      Other(K::kDeleteOurKey, kDate, 0), Install(B, 0)}},
    {"our sibling half-written and left in force, its copies emptied away, its journal deleted",
     {Install(A, kTyp | kDat | kAb, {RefuseNth(kCondMgr, 22, true)}),
      Other(K::kEmptyFolder, kDate, 0, A), Other(K::kDeleteJournal, kDate)}},
    {"moved to B with the values refused, B emptied and the journal value deleted",
     {EarlierInstall(B, kDat), Quiet(Install(A, kDat)),
      Install(B, kDat | kAb, {RefuseNth(kRegistry, 24, true)}),
      AsUserY(Other(K::kEmptyFolder, 0, 0, B)), Other(K::kDeleteJournal, kDate)}},
    // Both users have the same registration in force; the first user's
    // earlier installation keeps it in the backup file, which the second
    // user's run (no record of ours) must not take for one given back.
    {"another user's earlier backup holding what this user has in force too",
     {AsUserY(Other(K::kOtherRegister, kAddrCreator, kVendorTwo)),
      Other(K::kOtherRegister, kAddrCreator, kVendorTwo), EarlierInstall(A, kAb),
      AsUserY(Install(A, kDat))}},
    {"the journal value deleted, its folder moved, a tesremove from elsewhere taking ours out",
     {EarlierInstall(A, kDat), Other(K::kDeleteFolder, 0, 0, C), Install(A, 0), AsUserY(Remove(A)),
      Other(K::kDeleteJournal, kDate), Move(A, C), Remove(B)}},
    // The give-back's journal deleted by a cleaner, a killed install from B
    // then writing one of its own: the copy in A still owes the give-back.
    {"a refused give-back's journal deleted, then an install from elsewhere killed",
     {EarlierInstall(A, kAb), Elsewhere(Install(A, 0)), Remove(A, {RefuseNth(kCondMgr, 24)}),
      Install(A, 0, {}, 0), Other(K::kDeleteOurKey, 0), Install(B, kAb, {}, 125)}},
    {"the journal value deleted, its folder moved, installed again in the old place",
     {Install(A, 0), Install(A, kAb), Other(K::kDeleteJournal, kAddrCreator),
      Other(K::kDeleteFolder, 0, 0, C), Move(A, C), Install(A, 0)}},
    {"a give-back of the distribution's refused, another party registering and taking it out",
     {Other(K::kDistributionHere, kDate, 0, A), Install(A, kDat, {RefuseNth(kCondMgr, 24, true)}),
      Other(K::kOtherRegister, kDate), Other(K::kOtherUpgrade, kDate),
      Other(K::kOtherUnregister, kDate)}},
    {"a give-back killed, then the reordered conduit registered again at its own priority",
     {AsUserY(Elsewhere(Install(A, 0))), AsUserY(Other(K::kOtherRepair, kDate)),
      Other(K::kOtherRegister, kDate, kBareName), AsUserY(Other(K::kOtherUpgrade, kDate)),
      Other(K::kChangePriority, kDate), Other(K::kChangePriority, kDate),
      Elsewhere(Quiet(Install(A, kDat, {}, 157))), Other(K::kOtherRegister, kDate, kBareName),
      Remove(A)}},
    {"an install refused midway, its journal damaged past reading and its folder emptied",
     {EarlierInstall(B, kDat), Other(K::kDeleteFolder, 0, 0, B),
      Install(B, 0, {RefuseNth(kRegistry, 33)}), Damage(kDate, 0, B, 2),
      Other(K::kEmptyFolder, 0, 0, B)}},
    {"a copy written in A while B was gone, then another user's backup written beside it",
     {EarlierInstall(B, kAb), AsUserY(Install(A, 0)), Other(K::kDeleteFolder, 0, 0, C),
      Other(K::kChangePriority, kDate), Install(A, 0), Other(K::kDeleteFolder, 0, 0, A), Remove(A),
      Other(K::kDeleteMarks, kDate), Other(K::kDeleteFolder, 0, 0, B), Install(A, 0),
      AsUserY(Install(A, kAb))}},
    {"a folder holding only a journal's copy copied where no record names it",
     {EarlierRemove(A), EarlierInstall(B, kAb), Other(K::kOtherUpgrade, kDate),
      AsUserY(Other(K::kDeleteFolder, 0, 0, A)), Other(K::kDeleteBackup, kDate, 0, A),
      AsUserY(Other(K::kEmptyFolder, 0, 0, B)), Install(C, 0), Copy(B, A)}},
    {"a journal's copy left in an emptied folder, then our key deleted and installed again",
     {EarlierInstall(A, kDat), Other(K::kEmptyFolder, 0, 0, A), Other(K::kDeleteMarks, kDate),
      AsUserY(Other(K::kEmptyFolder, 0, 0, A)), Install(B, 0), Other(K::kOtherRegister, kDate),
      Damage(kDate, 0, A, 99), Other(K::kOtherRegister, kDate),
      Other(K::kDeleteBackup, kDate, 0, A), Other(K::kDeleteOurKey, kDate, 0),
      Elsewhere(Install(B, kDat))}},
    {"a move from an earlier installation refused part-way, then the backup left behind damaged",
     {EarlierInstall(A, kDat), EarlierInstall(A, kDat), Remove(B),
      Quiet(Install(B, kDat, {RefuseNth(kCondMgr, 24, true)})), Damage(kDate, 1, A, 99)}},
    {"copies written in a folder the user emptied, then moved where no record names it",
     {EarlierInstall(A, kAb), Remove(B), AsUserY(Other(K::kEmptyFolder, 0, 0, A)),
      Other(K::kDeleteFolder, 0, 0, C), Elsewhere(Install(B, 0)), Other(K::kOtherUnregister, kDate),
      Move(A, C)}},
    {"an earlier installation's folder moved, ended from the old place, its backup then damaged",
     {EarlierInstall(A, kAb), Other(K::kDeleteFolder, 0, 0, B), AsUserY(Move(A, B)),
      Elsewhere(Install(A, 0)), Remove(A, {RefuseNth(kCondMgr, 1)}),
      AsUserY(Damage(kAddrCreator, 1, B, 0))}},
    {"an earlier installation's backup moved away, then its owner replacing what it holds",
     {Other(K::kOtherRegister, kDate), EarlierInstall(A, kDat), Other(K::kOtherRegister, kDate),
      Other(K::kDeleteFolder, 0, 0, B), Move(A, B), Other(K::kOtherRegister, kDate, kVendorTwo),
      AsUserY(Elsewhere(Install(A, 0)))}},
    {"a move from an earlier installation killed as it left the former folder",
     {EarlierRemove(A), EarlierInstall(B, kDat), Other(K::kOtherRegister, kAddrCreator), Remove(A),
      Install(A, kDat | kAb, {}, 177), Other(K::kOtherRepair, kDate),
      Other(K::kOtherRegister, kDate, kVendorTwo)}},
    {"a give-back refused its files, the journal value deleted, the owner replacing its own",
     {EarlierInstall(A, kDat), EarlierInstall(A, kDat), Remove(A, {RefuseNth(kFiles, 12, true)}),
      Other(K::kDeleteJournal, kDate), Other(K::kOtherUnregister, kDate),
      Other(K::kOtherRegister, kDate, kVendorTwo)}},
    {"a move refused its rollback, then the former folder's backup damaged",
     {AsUserY(Other(K::kDeleteFolder, 0, 0, A)), AsUserY(Other(K::kOtherRegister, kDate)),
      Other(K::kDeleteBackup, kDate, 0, A), AsUserY(Install(A, kDat)),
      AsUserY(Install(B, kDat, {RefuseNth(kCondMgr, 24, true)})),
      AsUserY(Other(K::kOtherUpgrade, kAddrCreator)), AsUserY(Damage(kDate, 1, A, 99))}},
    {"the distribution's registered over ours in another folder, taken over with a file refused",
     {Install(B, kAb), Elsewhere(Install(A, kDat)), Install(A, 0, {}, 0),
      Other(K::kDistributionHere, kAddrCreator, 1, A), Install(A, kAb, {RefuseNth(kFiles, 32)})}},
};

// Our own records and folder are as exposed as anyone's: a registry cleaner,
// a damaged journal, an emptied folder, the sibling distribution's own
// registration, a reordering, and the earlier version's programs before,
// beside and over ours. Each row was lost or stranded once; now the promise
// holds after every command, the last run ends with the exit code given
// (quiet), and another party's registration is in force exactly at the end
// when `otherBack`.
TEST(RegistrationTable, OurOwnRecordsAndFolderAreAsExposedAsAnyones) {
  auto quiet = [](Command c) {
    c.options |= Command::kQuiet;
    return c;
  };
  auto cleaner = [](int variant) {
    Command c = Other(K::kDeleteOurKey, kDate, variant);
    return c;
  };
  auto damage = [](int variant, int at, int folder = A) {
    Command c = Other(K::kDamage, kDate, variant, folder);
    c.target = at;
    return c;
  };
  auto empty = [](int folder, int variant) {
    return Other(K::kEmptyFolder, kDate, variant, folder);
  };
  auto distribution = [](int folder, int variant) {
    return Other(K::kDistributionHere, kDate, variant, folder);
  };
  auto earlierInstall = [](int folder) {
    Command c = Install(folder, kDat);
    c.kind = K::kEarlierInstall;
    return c;
  };
  auto earlierRemove = [](int folder) {
    Command c = Remove(folder);
    c.kind = K::kEarlierRemove;
    return c;
  };
  struct ExposedRow {
    const char* what;
    std::vector<Command> commands;
    int lastExitCode;
    bool otherBack;  // another party's Datebook registration in force at the end
    // The Datebook registration in force before the first install, taken
    // over from ours since, stays out.
    bool olderStaysOut = false;
  };
  const ExposedRow rows[] = {
      {"1. a registry cleaner deletes our key",
       {Install(A, kDat), cleaner(0), quiet(Remove(A))},
       0,
       true},
      {"1. or only the key of the journals",
       {Install(A, kDat), cleaner(1), quiet(Remove(A))},
       0,
       true},
      {"2. the sibling distribution registered first, in our folder, by full path",
       {distribution(A, 1), Install(A, kDat), quiet(Remove(A))},
       0,
       true},
      {"2. and with our very fields, told apart by nothing but a record of ours",
       {distribution(A, 0), Install(A, kDat), quiet(Remove(A))},
       0,
       true},
      {"3. the journal's last 4 bytes cut",
       {Install(A, kDat), damage(0, 99), quiet(Remove(A))},
       0,
       true},
      {"3. a byte of the journal changed, and its copy's too: told, kept aside, done",
       {Install(A, kDat), damage(0, 5), damage(2, 5), Other(K::kDeleteBackup, kDate, 0, A),
        quiet(Remove(A))},
       kExitOwedLost,
       false},
      {"4. only the priority of ours changed",
       {Install(A, kDat), Other(K::kChangePriority, kDate), quiet(Remove(A))},
       0,
       true},
      {"5. the installation folder emptied: tesremove from another folder gives back",
       {Install(A, kDat), empty(A, 0), quiet(Remove(B))},
       0,
       true},
      {"5. or deleted and created again empty",
       {Install(A, kDat), empty(A, 1), quiet(Remove(B))},
       0,
       true},
      {"6. an upgrade after the earlier version saw a take-over: the older one stays out",
       {earlierInstall(A), Other(K::kOtherRegister, kDate, kVendorTwo), earlierRemove(A),
        Other(K::kOtherUnregister, kDate), quiet(Install(A, kDat)), quiet(Remove(A))},
       0,
       false,
       true},
      {"7. the earlier version in A and ours in B, a repair in A, then B, A, B uninstalled",
       {earlierInstall(A), Install(B, kDat), earlierInstall(A), quiet(Remove(B)), earlierRemove(A),
        quiet(Remove(B))},
       0,
       true},
      {"8. a downgrade in place: the earlier programs over ours, installed and removed",
       {Install(A, kDat), earlierInstall(A), earlierRemove(A), quiet(Remove(A))},
       0,
       true},
  };
  RegistrationWorld world;
  world.AllowEarlierOverOurs();
  for (const ExposedRow& row : rows) {
    SCOPED_TRACE(row.what);
    world.Reset();
    for (const Command& command : row.commands) {
      const std::vector<std::string> broken = world.Execute(command);
      std::string text;
      for (const std::string& b : broken) text += "\n  " + b;
      EXPECT_TRUE(broken.empty()) << text << "\nwhat happened:" << world.Trace();
    }
    EXPECT_EQ(world.LastExitCode(), row.lastExitCode) << world.Trace();
    const auto& in = world.Hsm().registrations;
    const bool otherInForce =
        std::any_of(world.Owed().begin(), world.Owed().end(), [&](const auto& r) {
          return r.creator == "date" && std::find(in.begin(), in.end(), r) != in.end();
        });
    EXPECT_EQ(otherInForce, row.otherBack) << world.Trace();
    if (row.olderStaysOut) {
      EXPECT_EQ(std::find(in.begin(), in.end(), world.OtherParty(kDate, 0)), in.end())
          << world.Trace();
    }
  }
}

TEST(RegistrationTable, EverySequenceKeepsThePromise) {
  RegistrationWorld world;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    world.Reset();
    for (const Command& command : row.commands) {
      const std::vector<std::string> broken = world.Execute(command);
      if (broken.empty()) continue;
      std::string text;
      for (const std::string& b : broken) text += "\n  " + b;
      ADD_FAILURE() << text << "\nwhat happened:" << world.Trace();
      break;
    }
  }
}

// What the setup program relies on when it runs the tools with /QUIET: no box
// waits for a click, and the exit code tells the first failure; 5 from
// tesremove means a backup stays in its folder for the next tesremove there.
TEST(RegistrationTable, QuietRunsTellByTheirExitCode) {
  constexpr unsigned kQuiet = Command::kQuiet;
  struct QuietRow {
    const char* what;
    std::vector<Command> commands;
    int lastExitCode;
  };
  auto quietRemove = [](int folder, std::vector<Fault> faults = {}) {
    Command c = Remove(folder, std::move(faults));
    c.options = Command::kQuiet;
    return c;
  };
  const QuietRow rows[] = {
      {"an uninstall whose restore is refused keeps the backup and answers 5",
       {Install(A, kDat), quietRemove(A, {Refuse("CmInstallCreator")})},
       5},
      {"running tesremove again from that folder finishes the uninstall",
       {Install(A, kDat), quietRemove(A, {Refuse("CmInstallCreator")}), quietRemove(A)},
       0},
      {"an uninstall refused every look at its folder answers 5: a backup may be there",
       {Other(K::kOtherUnregister, kDate), quietRemove(A, {RefuseNth(kFiles, 1, true)})},
       5},
      {"and running it again, with the folder readable, finishes with 0",
       {Other(K::kOtherUnregister, kDate), quietRemove(A, {RefuseNth(kFiles, 1, true)}),
        quietRemove(A)},
       0},
      {"a restore from another folder's backup refused answers 5 too",
       {Install(A, kDat), quietRemove(A, {Refuse("CmInstallCreator")}),
        quietRemove(B, {Refuse("CmInstallCreator")})},
       5},
      {"so does one after a refused install from B",
       {Install(B, kDat | kAb, {RefuseNth(kCondMgr, 14, true)}),
        quietRemove(A, {RefuseNth(kCondMgr, 2)})},
       5},
      {"a silent install refused by the conduit manager shows no box and fails",
       {Install(A, kTyp | kDat | kQuiet, {Refuse("CmInstallCreator", 1, true)})},
       7},
      {"a silent install that goes well answers 0", {Install(A, kTyp | kDat | kQuiet)}, 0},
  };
  RegistrationWorld world;
  for (const QuietRow& row : rows) {
    SCOPED_TRACE(row.what);
    world.Reset();
    for (const Command& command : row.commands) {
      const std::vector<std::string> broken = world.Execute(command);
      std::string text;
      for (const std::string& b : broken) text += "\n  " + b;
      EXPECT_TRUE(broken.empty()) << text << "\nwhat happened:" << world.Trace();
    }
    EXPECT_EQ(world.LastExitCode(), row.lastExitCode) << world.Trace();
  }
}

// A run killed after each of its calls in turn (what the model found first:
// a killed install left a backup beside the other party's conduit in force,
// or a Tsry registration without its library name).
TEST(RegistrationTable, RunsKilledAfterAnyCall) {
  struct Sequence {
    const char* what;
    std::vector<Command> before;
    Command killed;
    std::vector<Command> after;
  };
  const Sequence sequences[] = {
      {"tesinstall, all three", {}, Install(A, kTyp | kDat | Command::kAddr), {}},
      {"tesremove after an installation", {Install(A, kTyp | kDat)}, Remove(A), {}},
      {"tesinstall from B after A", {Install(A, kDat)}, Install(B, kTyp | kDat), {}},
      {"tesremove killed anywhere, then the other party upgrades its conduit",
       {Install(B, kDat)},
       Remove(B),
       {Other(K::kOtherUpgrade, kDate), Remove(B)}},
      {"tesinstall from A, then marks deleted, installed from B and B's backup deleted",
       {},
       Install(A, kTyp | kAb),
       {Other(K::kDeleteMarks, kDate), Install(B, kAb),
        Other(K::kDeleteBackup, kAddrCreator, 0, B)}},
      // A registry cleaner then takes the journal: no file of ours may be
      // left that only the journal named.
      {"tesinstall, then the journal value deleted and the other party upgrades its conduit",
       {},
       Install(A, kDat),
       {Other(K::kDeleteJournal, kDate), Other(K::kOtherUpgrade, kDate)}},
  };
  RegistrationWorld world;
  for (const Sequence& sequence : sequences) {
    int cut = 0;
    for (int n = 0;; ++n) {
      SCOPED_TRACE(std::string(sequence.what) + ", killed after " + std::to_string(n) + " calls");
      world.Reset();
      for (const Command& command : sequence.before) {
        ASSERT_TRUE(world.Execute(command, false).empty()) << world.Trace();
      }
      Command killed = sequence.killed;
      killed.cutAfter = n;
      std::vector<std::string> broken = world.Execute(killed);
      const bool cutShort = world.LastRunCutShort();
      for (const Command& command : sequence.after) {
        if (!broken.empty()) break;
        broken = world.Execute(command);
      }
      std::string text;
      for (const std::string& b : broken) text += "\n  " + b;
      EXPECT_TRUE(broken.empty()) << text << "\nwhat happened:" << world.Trace();
      if (!cutShort) break;
      ++cut;
    }
    // Every call of a run is a place to die: an install makes dozens.
    EXPECT_GE(cut, 40) << sequence.what;
  }
}

}  // namespace
}  // namespace tes::testing

namespace tes::testing {
namespace {

// A run refused its nth call of one part of the platform (once, or from
// then on), for every n: what the model found as single numbered calls
// moves whenever the programs' calls change, a sweep does not.
TEST(RegistrationTable, RunsRefusedAtAnyCall) {
  struct Sequence {
    const char* what;
    std::vector<Command> before;
    Command refused;
    Fault::Source source;
    std::vector<Command> after = {};
  };
  const Sequence sequences[] = {
      // The registry refusing to show the marker of a half-written restore:
      // tesremove must not take it for another party's registration and
      // leave the backup untold.
      {"tesremove after a restore stopped midway, the registry refused",
       {Install(A, kDat),
        Remove(A, {Refuse("CmSetCreatorDirectory"), Refuse("CmRemoveConduitByCreatorID", 2)})},
       Remove(A),
       kRegistry},
      {"tesremove from A beside B's half-written sibling, the registry refused",
       {Install(A, kAb),
        Install(B, kAb,
                {Refuse("CmSetCreatorDirectory"), Refuse("CmRemoveConduitByCreatorID", 2)})},
       Remove(A),
       kRegistry},
      {"tesinstall from B after A, the registry refused",
       {Install(A, kDat)},
       Install(B, kDat),
       kRegistry},
      // A take-over told, its journal's deletion refused: nothing may bring
      // the older registration back once that party takes its own out.
      {"tesremove after a take-over, the registry refused, then the party takes its conduit out",
       {Install(A, kDat), Other(K::kOtherRegister, kDate, kVendorTwo)},
       Remove(A),
       kRegistry,
       {Other(K::kOtherUnregister, kDate), Remove(A)}},
      // An earlier installation taken into a journal whose claim on the
      // backup file beside it was refused, then that file cut short: it is
      // still this user's, and goes with the installation.
      {"tesremove from A taking in B's earlier installation, the registry refused, B's backup cut",
       {EarlierInstall(B, kDat)},
       Remove(A),
       kRegistry,
       {Damage(kDate, 1, B, 99)}},
  };
  RegistrationWorld world;
  world.AllowFaults(3);  // two to make the state, the one swept
  for (const Sequence& sequence : sequences) {
    for (bool fromThenOn : {false, true}) {
      for (int n = 1; n <= 60; ++n) {
        SCOPED_TRACE(std::string(sequence.what) + ", call " + std::to_string(n) +
                     (fromThenOn ? " and after" : " once"));
        world.Reset();
        for (const Command& command : sequence.before) {
          ASSERT_TRUE(world.Execute(command, false).empty()) << world.Trace();
        }
        Command refused = sequence.refused;
        refused.faults = {RefuseNth(sequence.source, n, fromThenOn)};
        std::vector<std::string> broken = world.Execute(refused);
        for (const Command& command : sequence.after) {
          if (!broken.empty()) break;
          broken = world.Execute(command);
        }
        std::string text;
        for (const std::string& b : broken) text += "\n  " + b;
        EXPECT_TRUE(broken.empty()) << text << "\nwhat happened:" << world.Trace();
      }
    }
  }
}

}  // namespace
}  // namespace tes::testing

namespace tes::testing {
namespace {

// What the report says of a creator (its "Whose:" line) in every state a
// row passes through, from every tool folder there is, is what a fault-free
// tesremove from that folder then does: it takes out and gives back what
// the report calls ours from this folder or from a folder that is gone,
// finishes a give-back it calls unfinished, and leaves in force what it
// calls another program's or ours from another folder.
std::string WhoseLine(const std::string& report, const std::string& heading) {
  const auto section = report.find("\n== " + heading + " ==\n");
  if (section == std::string::npos) return "(no section)";
  const std::string label = "\n  Whose:            ";
  const auto at = report.find(label, section);
  if (at == std::string::npos) return "(no verdict)";
  const auto start = at + label.size();
  return report.substr(start, report.find('\n', start) - start);
}

TEST(RegistrationTable, TheReportSaysWhatTesremoveThenDoes) {
  struct Creator {
    const char* id;
    const char* heading;
  };
  const Creator creators[] = {{"Tsry", "Tessary conduit (Tsry)"},
                              {"date", "Datebook conduit (date)"},
                              {"addr", "Address Book conduit (addr)"}};
  // Beside the rows above, the states our own records and folder meet (the
  // sequences of OurOwnRecordsAndFolderAreAsExposedAsAnyones).
  auto other = [](K kind, int variant, int folder = A) {
    return Other(kind, kDate, variant, folder);
  };
  auto damage = [&](int variant, int at) {
    Command c = other(K::kDamage, variant);
    c.target = at;
    return c;
  };
  auto earlier = [](K kind, int folder) {
    Command c = Install(folder, kDat);
    c.kind = kind;
    return c;
  };
  std::vector<Row> rows(std::begin(kRows), std::end(kRows));
  const Row exposed[] = {
      {"a registry cleaner deletes our key", {Install(A, kDat), other(K::kDeleteOurKey, 0)}},
      {"or only the journals' key", {Install(A, kDat), other(K::kDeleteOurKey, 1)}},
      {"the sibling distribution first, in our folder",
       {other(K::kDistributionHere, 1), Install(A, kDat)}},
      {"the journal cut short", {Install(A, kDat), damage(0, 99)}},
      {"the journal and its copy damaged, the backup deleted",
       {Install(A, kDat), damage(0, 5), damage(2, 5), other(K::kDeleteBackup, 0)}},
      {"only our priority changed", {Install(A, kDat), other(K::kChangePriority, 0)}},
      {"the folder emptied", {Install(A, kDat), other(K::kEmptyFolder, 0)}},
      {"the folder deleted and created again empty", {Install(A, kDat), other(K::kEmptyFolder, 1)}},
      {"the earlier version saw a take-over, then ours installed",
       {earlier(K::kEarlierInstall, A), Other(K::kOtherRegister, kDate, kVendorTwo),
        earlier(K::kEarlierRemove, A), Other(K::kOtherUnregister, kDate), Install(A, kDat)}},
      {"the earlier version in A, ours in B, a repair in A",
       {earlier(K::kEarlierInstall, A), Install(B, kDat), earlier(K::kEarlierInstall, A)}},
      {"the earlier programs over ours", {Install(A, kDat), earlier(K::kEarlierInstall, A)}},
  };
  rows.insert(rows.end(), std::begin(exposed), std::end(exposed));
  RegistrationWorld world;
  world.AllowEarlierOverOurs();
  std::map<std::string, int> seen;
  for (const Row& row : rows) {
    for (std::size_t upto = 1; upto <= row.commands.size(); ++upto) {
      for (int f = 0; f < RegistrationWorld::kFolders; ++f) {
        world.Reset();
        for (std::size_t i = 0; i < upto; ++i) world.Execute(row.commands[i], false);
        // Only a folder that holds our programs can run them.
        if (!fs::exists(world.Folder(f) / "tesremove.exe")) continue;
        SCOPED_TRACE(std::string(row.what) + ", after command " + std::to_string(upto) +
                     ", the report from " + FolderLetter(f));
        world.ActAs(0);
        const std::string registryBefore = sim::TheRegistry().Serialize();
        const auto registrationsBefore = world.Hsm().registrations;
        const auto notifiersBefore = world.Hsm().notifiers;
        sim::SimModules::Default().SetModulePath(world.ToolFolder(f) + "tesreport.exe");
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(RunTesreport("/QUIET"), 0);
        const std::string report = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(sim::TheRegistry().Serialize(), registryBefore) << "the report wrote";
        EXPECT_TRUE(world.Hsm().registrations == registrationsBefore &&
                    world.Hsm().notifiers == notifiersBefore)
            << "the report changed a registration";

        struct Before {
          std::optional<sim::CmRegistration> inForce;
          std::optional<SiblingJournal> journal;
        };
        auto stateOf = [&](const std::string& creator) {
          Before b;
          if (const auto* r = world.Hsm().Find(creator)) b.inForce = *r;
          if (const auto value =
                  sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(creator))) {
            b.journal = DecodeSiblingJournal(
                reinterpret_cast<const std::uint8_t*>(value->data.data()), value->data.size());
          }
          return b;
        };
        std::map<std::string, Before> before;
        for (const Creator& c : creators) before[c.id] = stateOf(c.id);
        world.Execute(Remove(f), false);
        world.ActAs(0);
        for (const Creator& c : creators) {
          const std::string whose = WhoseLine(report, c.heading);
          SCOPED_TRACE(std::string(c.id) + ": " + whose + "\nthe report:\n" + report +
                       "\nwhat happened:" + world.Trace());
          const Before& b = before[c.id];
          const Before a = stateOf(c.id);
          const bool product = std::string(c.id) == "Tsry";
          const auto imageOf = [&]() -> std::optional<sim::CmRegistration> {
            if (!b.journal || !b.journal->image) return std::nullopt;
            const CConduitRegistration& i = *b.journal->image;
            return sim::CmRegistration{c.id,   i.name,      i.directory, i.remote,
                                       i.file, i.integrate, i.info,      i.priority,
                                       i.user, i.title,     i.module,    i.argument};
          };
          const std::string kind = whose.substr(0, whose.find(':'));
          ++seen[kind];
          if (kind == "ours, from this folder" || kind == "ours, from a folder that is gone" ||
              kind == "ours, with a give-back not finished") {
            if (product) {
              EXPECT_FALSE(a.inForce) << "tesremove left ours in force";
            } else {
              EXPECT_FALSE(a.journal) << "tesremove kept the journal";
              // What was owed, when the journal showed it (the next run may
              // take it from its copy instead).
              // What was owed in force already at another priority is that
              // registration given back and reordered since: it stays.
              const auto owed = imageOf();
              const bool reordered = owed && b.inForce && a.inForce == b.inForce && [&] {
                sim::CmRegistration same = *owed;
                same.priority = b.inForce->priority;
                return same == *b.inForce;
              }();
              if (b.journal &&
                  report.find(std::string("This folder's copy:")) != std::string::npos &&
                  kind == "ours, with a give-back not finished") {
                // Then this folder's own copy's, as the report says.
                EXPECT_TRUE(a.inForce && a.inForce != b.inForce && a.inForce != owed)
                    << "tesremove did not give back what this folder's copy owed";
              } else if (b.journal) {
                if (!reordered) {
                  EXPECT_EQ(a.inForce, owed) << "tesremove did not give back what was owed";
                }
              } else {
                EXPECT_NE(a.inForce, b.inForce) << "tesremove left ours in force";
              }
            }
          } else if (kind == "ours, from another folder that still holds our installation") {
            EXPECT_EQ(a.inForce, b.inForce) << "tesremove changed another folder's";
            if (!product) {
              EXPECT_TRUE(a.journal) << "tesremove dropped another folder's journal";
            }
          } else if (kind == "another program's" || kind == "nothing registered") {
            EXPECT_EQ(a.inForce, b.inForce) << "tesremove changed what the report left alone";
          } else {
            // Only where what we kept cannot be read whole: the report claims
            // nothing, and says why.
            EXPECT_EQ(kind, "not known") << "no verdict the table can check";
          }
        }
      }
    }
  }
  // Every verdict of the report comes up in the table.
  for (const char* kind :
       {"ours, from this folder", "ours, from a folder that is gone",
        "ours, with a give-back not finished", "another program's", "nothing registered",
        "ours, from another folder that still holds our installation"}) {
    EXPECT_GT(seen[kind], 0) << kind;
  }
}

}  // namespace
}  // namespace tes::testing

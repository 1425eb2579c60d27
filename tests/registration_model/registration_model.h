// Test support: a small world of sequences of commands around the
// registration tools, checked against the promise (registration_promise.h)
// after every command. Shared by the property test that generates the
// sequences and the table test that replays the ones it found.
//
// The world: three tool folders (A and B hold every library, C only the
// product's), a Palm Desktop folder with the conduit manager stand-ins that
// all of them use, and the sibling conduits' own distribution in a folder of
// its own. Another party's Datebook and Address Book conduits are in force at
// the start. tesinstall and tesremove run in this process, against the
// simulated registry and files and the stand-ins' state held here, so that
// any call can be refused and a run can be cut short after any call.
#pragma once
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/env_var.h"
#include "platform/sim/faults.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_modules.h"
#include "platform/sim/sim_registry.h"
#include "platform/sim/sim_user_interface.h"
#include "standins/condmgr/hsm_state.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/programs.h"
#include "tests/registration_model/registration_promise.h"
#include "tests/registration_model/registration_test_support.h"

namespace tes::testing {

// A refusal of the nth call of one part of the platform during a run (of
// any kind, or only of the named call, e.g. "CmInstallCreator").
struct Fault {
  enum class Source { kCondMgr, kRegistry, kFiles };
  Source source = Source::kCondMgr;
  int nth = 1;
  bool fromThenOn = false;
  std::string call;
};

struct Command {
  enum class Kind {
    kInstall,          // tesinstall from `folder` with `options`
    kRemove,           // tesremove from `folder`
    kOtherRegister,    // another party registers `variant` under `creator`, over anything
    kOtherUnregister,  // another party takes its registration under `creator` out
    kDeleteFolder,     // the user deletes tool folder `folder`
    kDeleteBackup,     // the user deletes the backup file of `creator` in `folder`
    kDeleteMarks,      // the user deletes the key of our marks
    kOtherUpgrade,     // the party we replaced upgrades its conduit (same library, new fields)
    kOtherRepair,      // the party we replaced registers its conduit again, as it was
    kMoveFolder,       // the user moves tool folder `folder` to `target` (a new folder)
    kCopyFolder,       // the user copies tool folder `folder` to `target`
    // A registry cleaner deletes our key (variant 0) or only the key of the
    // journals beside the marks (variant 1).
    kDeleteOurKey,
    kDeleteJournal,  // the journal value of `creator` is deleted
    // One byte of what keeps `creator`'s registration is changed: the
    // journal (variant 0), the backup file in `folder` (1), the journal's
    // copy in `folder` (2); at offset `target` (from the end when the value
    // is that long), or its last 4 bytes cut (target 99).
    kDamage,
    // The user empties tool folder `folder` (variant 0), or deletes it and
    // creates it again empty (variant 1).
    kEmptyFolder,
    // The sibling conduits' own distribution registers its library from tool
    // folder `folder`, by full path: with our fields (variant 0) or its own
    // (1); priority 2.
    kDistributionHere,
    kChangePriority,  // the conduit manager gives whatever is in force for `creator` priority 7
    // The earlier version of our programs (the last before the journal), from
    // `folder`: its sibling operations as it ran them (earlier_tools_model.h).
    // Fault-free; its product conduit and notifier are not modelled.
    kEarlierInstall,
    kEarlierRemove,
  };
  static constexpr unsigned kTyp = 1, kDate = 2, kAddr = 4, kQuiet = 8;

  Kind kind = Kind::kInstall;
  int folder = 0;        // 0..2: A, B, C
  unsigned options = 0;  // kTyp | kDate | kAddr (tesinstall), kQuiet (both)
  int creator = 0;       // 0 date, 1 addr
  // 0, 1: vendors; 2: the sibling conduits' own distribution from its folder;
  // 3: the same by bare file name; 4: by drive-relative name.
  int variant = 0;
  int target = 0;          // folder moved or copied to
  int user = 0;            // 0, 1: the Windows user it happens as (X, Y)
  bool elsewhere = false;  // a run's working directory is not its tool folder
  std::vector<Fault> faults;
  std::optional<int> cutAfter;  // the run is killed after this many calls
};

inline const char* CreatorName(int creator) { return creator == 0 ? "date" : "addr"; }
inline char FolderLetter(int folder) { return static_cast<char>('A' + folder); }

inline std::ostream& operator<<(std::ostream& os, const Command& c) {
  using K = Command::Kind;
  switch (c.kind) {
    case K::kInstall:
      os << "tesinstall";
      if (c.options & Command::kTyp) os << " /INSTALL_TY_CONDUIT";
      if (c.options & Command::kDate) os << " /INSTALL_DAT_CONDUIT";
      if (c.options & Command::kAddr) os << " /INSTALL_AB_CONDUIT";
      if (c.options & Command::kQuiet) os << " /QUIET";
      os << " from " << FolderLetter(c.folder);
      break;
    case K::kRemove:
      os << "tesremove";
      if (c.options & Command::kQuiet) os << " /QUIET";
      os << " from " << FolderLetter(c.folder);
      break;
    case K::kOtherRegister:
      os << (c.variant >= 2 ? "the sibling distribution" : "vendor " + std::to_string(c.variant))
         << " registers its " << CreatorName(c.creator) << " conduit"
         << (c.variant == 3   ? " by bare file name"
             : c.variant == 4 ? " by drive-relative name"
                              : "");
      break;
    case K::kOtherUnregister:
      os << "the other party unregisters its " << CreatorName(c.creator) << " conduit";
      break;
    case K::kDeleteFolder:
      os << "the user deletes folder " << FolderLetter(c.folder);
      break;
    case K::kDeleteBackup:
      os << "the user deletes " << FolderLetter(c.folder) << "\\"
         << SiblingOf(CreatorName(c.creator)).backupFile;
      break;
    case K::kDeleteMarks:
      os << "the user deletes the marks key";
      break;
    case K::kOtherUpgrade:
      os << "the other party upgrades its " << CreatorName(c.creator) << " conduit";
      break;
    case K::kOtherRepair:
      os << "the other party repairs its " << CreatorName(c.creator) << " conduit";
      break;
    case K::kMoveFolder:
      os << "the user moves folder " << FolderLetter(c.folder) << " to " << FolderLetter(c.target);
      break;
    case K::kCopyFolder:
      os << "the user copies folder " << FolderLetter(c.folder) << " to " << FolderLetter(c.target);
      break;
    case K::kDeleteOurKey:
      os << "a registry cleaner deletes "
         << (c.variant == 0 ? "Tessary's key" : "the key of the journals");
      break;
    case K::kDeleteJournal:
      os << "the " << CreatorName(c.creator) << " journal value is deleted";
      break;
    case K::kDamage: {
      static const char* const what[] = {"the journal value", "the backup file in ",
                                         "the journal's copy in "};
      os << (c.target == 99 ? "the last 4 bytes are cut of " : "a byte is changed in ")
         << what[c.variant % 3];
      if (c.variant % 3 != 0) os << FolderLetter(c.folder);
      os << " of " << CreatorName(c.creator);
      if (c.target != 99) os << " at " << c.target;
      break;
    }
    case K::kEmptyFolder:
      os << "the user " << (c.variant == 0 ? "empties" : "deletes and re-creates empty")
         << " folder " << FolderLetter(c.folder);
      break;
    case K::kDistributionHere:
      os << "the sibling distribution registers its " << CreatorName(c.creator)
         << " library in folder " << FolderLetter(c.folder)
         << (c.variant == 0 ? " with our fields" : " with its own fields");
      break;
    case K::kChangePriority:
      os << "the " << CreatorName(c.creator) << " registration in force gets priority 7";
      break;
    case K::kEarlierInstall:
      os << "the earlier tesinstall";
      if (c.options & Command::kDate) os << " /INSTALL_DAT_CONDUIT";
      if (c.options & Command::kAddr) os << " /INSTALL_AB_CONDUIT";
      os << " from " << FolderLetter(c.folder);
      break;
    case K::kEarlierRemove:
      os << "the earlier tesremove from " << FolderLetter(c.folder);
      break;
  }
  if (c.user != 0) os << " (as user Y)";
  if (c.elsewhere) os << " (working directory elsewhere)";
  for (const Fault& f : c.faults) {
    static const char* const sources[] = {"conduit manager", "registry", "file"};
    os << " [" << (f.call.empty() ? sources[static_cast<int>(f.source)] : f.call.c_str())
       << " call " << f.nth << (f.fromThenOn ? " and after refused" : " refused once") << "]";
  }
  if (c.cutAfter) os << " [killed after " << *c.cutAfter << " calls]";
  return os;
}

class RegistrationWorld {
 public:
  static constexpr int kFolders = 3;
  static constexpr int kUsers = 2;
  // Faults per sequence: two in generated sequences; a table may allow more.
  static constexpr int kMaxFaults = 2;
  static constexpr int kMaxCuts = 2;

  RegistrationWorld();
  ~RegistrationWorld();

  // The PC at the start of every sequence: each Windows user has another
  // party's Datebook and Address Book conduits of their own.
  void Reset();

  // Runs one command and checks the promise; the broken parts (empty when
  // it was kept), with what the runs showed so far.
  std::vector<std::string> Execute(const Command& c, bool probeCleanUp = true);

  // Everything of ours removed by a fault-free tesremove from every tool
  // folder there is, as every user; the world is put back as it was
  // afterwards. The outcome depends only on the registrations, the registry,
  // the files of the tool folders and what is owed: outcomes of states seen
  // before are kept (most commands leave a state the sequence or an earlier
  // one had).
  std::vector<std::string> ProbeCleanUp();

  // The fault-free tesremove from every tool folder there is, as every
  // user, and the final check. With no tool folder left no tesremove can
  // run, and nothing is promised.
  std::vector<std::string> CleanUp();

  std::string Trace() const { return trace_.str(); }
  bool LastRunCutShort() const { return lastRunCutShort_; }
  void AllowFaults(int perSequence) { maxFaults_ = perSequence; }
  // The earlier version's programs also over a journal of today's (the
  // table's rows of a downgrade and of both versions side by side).
  void AllowEarlierOverOurs() { allowEarlierOverOurs_ = true; }
  int LastExitCode() const { return lastExitCode_; }
  const std::vector<sim::CmRegistration>& Owed() const { return promise_.owed; }
  sim::HotSyncManagerState& Hsm() { return hsm_; }
  const fs::path& Folder(int f) const { return folders_[static_cast<std::size_t>(f)]; }
  std::string ToolFolder(int f) const { return scope_.toolFolders[static_cast<std::size_t>(f)]; }

  PromiseWorld Snapshot() const;
  // The registry and HotSync Manager of that Windows user from now on (what
  // a program run in between sees).
  void ActAs(int user) { SwitchTo(user); }

  // For tests of the earlier version's commands against its real programs:
  // one command run in a fresh world, and the state it left (registrations,
  // the registry of the user, the files of the tool folders).
  struct State {
    std::vector<sim::CmRegistration> registrations;
    std::string registry;
    std::vector<std::pair<std::string, std::string>> files;  // path in the folder root, bytes
  };
  State Observe() const;

  // The registration of another party: two vendors, and the sibling
  // conduits' own distribution (our library names, from its own folder, by
  // bare file name or by drive-relative name).
  sim::CmRegistration OtherParty(int creator, int variant) const;

  static constexpr const char* kOtherNotifier = "C:\\Other\\notify.dll";

 private:
  // What the promise owes one Windows user.
  struct Promised {
    std::vector<sim::CmRegistration> owed;  // another party's, one per creator at most
    // Registrations another party wrote over while we held them, not yet
    // seen by a run of ours; once seen, they are never to come back.
    std::vector<sim::CmRegistration> superseded;
    std::vector<sim::CmRegistration> forbidden;
    std::set<std::string> toTell;  // creators whose take-over no run has told yet
    // Owed ones no longer owed because the user left their only copy where
    // no record of ours names it, and replaced ones whose backup the user
    // left so (ForgiveWhatTheUserDestroyed).
    std::vector<sim::CmRegistration> forgiven;
    // What a journal of ours that was taking a registration over or giving
    // it back held when another party left nothing in force (it took its own
    // out, maybe after writing over that one): a run of ours that then finds
    // nothing in force gives it back, as no program can tell that from a run
    // of ours killed after taking the registration out and before
    // registering our sibling or writing it back. Once a run of ours has put
    // one back, it is owed again.
    std::vector<sim::CmRegistration> inDoubt;
    // Owed ones a run of ours took ours out over while they lay only where
    // it could not reach them (OwedOutOfReach): owed no more, but a later
    // run that finds them must tell the user.
    std::vector<sim::CmRegistration> outOfReach;
  };
  // A user's registry, HotSync Manager and promise while another user is
  // logged on.
  struct UserState {
    std::string registry;
    sim::HotSyncManagerState hsm;
    Promised promise;
  };

  UserState Saved() const { return {sim::TheRegistry().Serialize(), hsm_, promise_}; }
  void Load(const UserState& state);
  void SwitchTo(int user);

  // Each user's own vendor conduit: user Y's differs from X's in every text.
  static sim::CmRegistration UsersConduit(const std::string& creator, int user);

  const sim::CmRegistration* OwedFor(const std::string& creator) const {
    for (const auto& r : promise_.owed) {
      if (r.creator == creator) return &r;
    }
    return nullptr;
  }
  bool OwedIs(const sim::CmRegistration& r) const {
    const auto* owed = OwedFor(r.creator);
    return owed && *owed == r;
  }

  // Another party writes its registration under a creator over whatever is
  // in force: from then on that one is owed. One it wrote over while we held
  // it is superseded: the first run of ours that sees the newer one tells
  // the user, and nothing of ours brings the older one back.
  void WriteOver(const std::string& creator, const sim::CmRegistration& registration);
  // Another party left nothing in force: what a journal of ours that is
  // part-way through replacing or restoring a registration holds is in
  // doubt, as the next run of ours gives it back.
  void NothingLeftInForce(const std::string& creator);
  // What a run of ours put back of what was in doubt is owed again.
  void OweWhatCameBack();

  // Every call of the stand-ins passes here: a killed process, or the fault
  // of this run.
  static bool Gate(const char* call, std::int32_t* result);
  static sim::FaultPlan& CondMgrFaults() {
    static sim::FaultPlan faults;
    return faults;
  }
  static void ClearFaults();

  // What the setup program copies into a tool folder.
  void CopyProgramFiles(int f);

  PromiseRun Run(const Command& c);
  // The run of the program itself, in this process.
  int RunProgram(const Command& c, const std::string& arguments);

  void Damage(const Command& c);

  // The party takes out its own registration, when that is what is in
  // force; it leaves anything else alone.
  void OtherUnregister(const Command& c);

  // Owed registrations of the user logged on, out of force, that a run from
  // `runFolder` cannot reach: the journal value is gone, and every copy and
  // backup file holding them lies in a folder the user moved the journal's
  // folder to, which no record of ours names.
  std::vector<sim::CmRegistration> OwedOutOfReach(const PromiseWorld& w,
                                                  const std::string& runFolder) const;
  // After a run of ours that started from `before` with `unreachable` owed
  // out of its reach: those it took ours out over are owed no more and wait
  // for a run to tell; those `run` told are done.
  void NoteWhatLayBeyondReach(const PromiseWorld& before,
                              const std::vector<sim::CmRegistration>& unreachable,
                              const PromiseRun& run);
  // A journal of the user logged on (its value or a copy of it) taking over
  // or in service, with what it replaced.
  struct MoveUnderWay {
    std::string creator;
    std::string folder;  // the folder of our sibling it names
    CConduitRegistration image;
  };
  std::vector<MoveUnderWay> JournalsTakingOver() const;
  // The copies of the logged-on user's journal of `creator`: folder, bytes.
  std::vector<std::pair<std::string, std::string>> JournalCopiesOf(
      const std::string& creator) const;
  // Nothing in force (or our sibling from the move's folder), and the records
  // still holding its before-image all say in service from other folders.
  bool OnlyStaleRecordsHold(const PromiseWorld& w, const MoveUnderWay& move) const;
  // A registration whose only copy the user deleted is no longer owed.
  void ForgiveWhatTheUserDestroyed();
  void ForgiveUnnamedReplacedBackups(const PromiseWorld& w);
  bool HeldKnown(const PromiseWorld& w, const sim::CmRegistration& r) const;
  static const char* AccountOf(int user) { return user == 0 ? "X" : "Y"; }
  // The name of a user's journal copy of a creator: "<creator>.<account>.jnl".
  static std::string CopyNameOf(const std::string& creator, int user) {
    return creator + "." + AccountOf(user) + ".jnl";
  }
  // A whole journal of the active user's (in the registry or a copy) names
  // the tool folder.
  bool OwnJournalNames(const std::string& creator, const std::string& toolFolder) const;
  // The whole journals of the active user's, in the registry and in copies.
  std::vector<SiblingJournal> OwnJournals(const std::string& creator) const;
  // A journal of the active user's that is taking over or giving back holds
  // a before-image whose write, stopped part-way, leaves `r`.
  bool OwnGiveBackMayLeave(const std::string& creator, const sim::CmRegistration& r) const;
  // `r` is our sibling from the folder of a journal of the active user's
  // (whatever its priority) whose before-image is of that library.
  bool OwnJournalHoldsAsOurs(const std::string& creator, const sim::CmRegistration& r) const;
  std::vector<fs::path> ReachOf(const std::string& creator, const std::string& toolFolder) const;
  bool OwnCopyIn(const fs::path& host, const std::string& creator) const;
  bool OwedOnlyBeyondReach(const std::string& creator, const std::string& toolFolder) const;

  // Journal copies no fault-free tesremove of their user can find: in a
  // folder without our programs that no record of the user names.
  std::set<std::string> CopiesNoRunCanFind();
  bool RecordsReach(int f) const;
  // Folders without our programs that nothing a run reads names.
  std::set<int> FoldersNoRunCanReach();
  bool AnotherUsersBackupLooksGivenBack(const PromiseWorld& w, const std::string& creator) const;
  // Backup files (host path, what they hold) that hold a registration
  // forgiven so, still named by no record of ours as the clean-up starts.
  std::map<std::string, CConduitRegistration> UnnamedForgivenBackups();

  std::vector<std::pair<fs::path, std::string>> FolderFiles() const;
  void RestoreFolderFiles(const std::vector<std::pair<fs::path, std::string>>& files,
                          const std::vector<bool>& existed);

  // The tool folders in memory: a sequence writes and deletes a few
  // hundred small files.
  TemporaryDirectory root_{"tes_regmodel"};
  TemporaryDirectory folderRoot_{"tes_regmodel_tools", MemoryTemporaryBase()};
  std::string startDirectory_;
  std::vector<fs::path> folders_;
  fs::path palm_;
  fs::path distribution_;
  std::vector<void*> handles_;
  sim::HotSyncManagerState hsm_;
  Promised promise_;
  int active_ = 0;
  std::array<UserState, kUsers> users_;
  PromiseScope scope_;
  int faultsUsed_ = 0;
  int maxFaults_ = kMaxFaults;
  int cutsUsed_ = 0;
  bool lastRunCutShort_ = false;
  bool refusedAny_ = false;  // the last run was refused a call
  int lastExitCode_ = 0;
  static constexpr std::size_t kKeptOutcomes = 50000;
  std::unordered_map<std::string, std::vector<std::string>> probeOutcomes_;
  std::ostringstream trace_;
  std::vector<std::string> probeMessages_;
  // Backup files a byte was changed in that still hold a whole registration
  // (path and bytes): no program can tell them from another user's.
  std::set<std::string> undecidable_;
  // The moves under way of each user before the command (JournalsTakingOver).
  std::array<std::vector<MoveUnderWay>, kUsers> movesBefore_;
  // The records of a move under way were destroyed while our sibling from
  // the new folder was in force: it may stay, as after a cleaner.
  bool moveRecordsLost_ = false;
  // The tool folders the user moved, and where to (their names as the
  // programs see them).
  std::set<std::pair<std::string, std::string>> movedTo_;
  bool cleaned_ = false;  // a registry cleaner or the user deleted our records
  // A registry cleaner deleted the key of that user's journals and values.
  std::array<bool, kUsers> keyDeleted_{};
  // "X date", "Y addr"...: a cleaner deleted that user's journal value of
  // that creator.
  std::set<std::string> journalsDeleted_;
  bool earlierRan_ = false;   // the earlier version's programs ran in this sequence
  bool distributed_ = false;  // the sibling distribution registered in a tool folder
  bool allowEarlierOverOurs_ = false;
  bool copied_ = false;  // the user copied a tool folder
  fs::path HostOf(const std::string& toolFolder) const {
    for (int f = 0; f < kFolders; ++f) {
      if (LowerCase(ToolFolder(f)) == LowerCase(toolFolder)) return Folder(f);
    }
    return {};
  }
};

}  // namespace tes::testing

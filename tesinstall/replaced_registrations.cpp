// The promise the registration tools make to other parties: a Datebook or
// Address Book registration that one of our sibling conduits replaces is
// never lost. The running user's journal of the creator (sibling_journal.h)
// is the one record of what was replaced; everything is decided from it and
// from the whole registration in force:
// - ours is exactly the registration our sibling gets from the journal's
//   folder; a registration part-way through one of our writes is a prefix of
//   what is being written, in the order of the writer's setters;
// - anything else was written by another party after us. It takes over: it
//   stays in force, the journal and the mark go, the user is told once, and
//   what our sibling had replaced is never put back over it. So does a
//   removal of ours by someone else: it may have been that party's, once it
//   took its own conduit out again.
//
// Install and remove move the journal through its phases:
//   (none) -> taking over -> in service -> giving back -> (none)
// with one rollback: a taking over that cannot finish becomes a giving back.
// Every run starts with recovery, which finishes or undoes what a run that
// stopped left, from the phase and the registration in force alone.
//
// What is owed is kept twice (owed_copies.h): the journal, and its copy in
// the tool folder (with the backup file the earlier versions read). Every
// run checks both, repairs a missing or damaged one from the other and
// decides only from one that decodes whole. When neither does, nothing can
// ever be given back: the run says so, keeps the damaged bytes aside and
// finishes, so that no state of ours blocks an uninstall.
#include <algorithm>
#include <optional>
#include <string>

#include "Shared/filesystem.h"
#include "Shared/ownassert.h"
#include "platform/services.h"
#include "tesinstall/backup_file.h"
#include "tesinstall/conduit_calls.h"
#include "tesinstall/conduit_library_check.h"
#include "tesinstall/install_marks.h"
#include "tesinstall/owed_copies.h"
#include "tesinstall/ownership.h"
#include "tesinstall/regserv.h"
#include "tesinstall/sibling_journal.h"

namespace tes {
namespace {

using Registration = std::optional<CConduitRegistration>;

// Our sibling as RegisterConduitFields writes it from a folder.
CConduitRegistration SiblingFrom(const std::string& folder, const ConduitDefinition& conduit) {
  return ConduitOf(conduit.creator, folder + conduit.library, conduit.directory, conduit.remote,
                   conduit.file);
}

// The fields after the creator in the writer's order (WriteRegistrationFields).
enum class Field { kText, kInteger, kPriority };
struct FieldOf {
  Field kind;
  std::string CConduitRegistration::*text;
  std::int32_t CConduitRegistration::*number;
};
const FieldOf kWriteOrder[] = {
    {Field::kText, &CConduitRegistration::name, nullptr},
    {Field::kText, &CConduitRegistration::directory, nullptr},
    {Field::kText, &CConduitRegistration::remote, nullptr},
    {Field::kText, &CConduitRegistration::file, nullptr},
    {Field::kInteger, nullptr, &CConduitRegistration::integrate},
    {Field::kText, &CConduitRegistration::info, nullptr},
    {Field::kPriority, nullptr, &CConduitRegistration::priority},
    {Field::kText, &CConduitRegistration::user, nullptr},
    {Field::kText, &CConduitRegistration::title, nullptr},
    {Field::kText, &CConduitRegistration::module, nullptr},
    {Field::kText, &CConduitRegistration::argument, nullptr},
};

// Whether `r` is what a write of `target` leaves after some number of its
// setters (all of them included): the fields up to there as in `target`,
// the rest as a newly installed creator has them. The priority is never
// compared: one the conduit manager chooses (ours: never set) or one not yet
// set may be anything, and one written may have been reordered since, which
// takes nothing over.
bool PartOf(const CConduitRegistration& r, const CConduitRegistration& target) {
  bool cut = false;
  for (const FieldOf& field : kWriteOrder) {
    if (field.kind == Field::kPriority) continue;
    const bool same = field.kind == Field::kText ? r.*field.text == target.*field.text
                                                 : r.*field.number == target.*field.number;
    if (!cut && same) continue;
    cut = true;
    // Not set yet: an empty text, integrate 0, a priority of the conduit
    // manager's choosing.
    const bool unset = field.kind == Field::kText      ? (r.*field.text).empty()
                       : field.kind == Field::kInteger ? r.*field.number == 0
                                                       : true;
    if (!unset) return false;
  }
  return true;
}

// Our sibling from the folder, whole, whatever its priority: the conduit
// manager or another program may reorder conduits, which takes nothing over.
bool IsSiblingFrom(const Registration& r, const std::string& folder,
                   const ConduitDefinition& conduit) {
  if (!r || folder.empty()) return false;
  CConduitRegistration ours = SiblingFrom(folder, conduit);
  ours.priority = r->priority;
  ours.creator = r->creator;
  // The name letter case aside, its folder by its long or its short name.
  if (!SamePath(r->name, ours.name)) return false;
  ours.name = r->name;
  return *r == ours;
}

bool SameRegistration(const Registration& a, const Registration& b) {
  if (!a || !b) return !a && !b;
  CConduitRegistration left = *a, right = *b;
  left.creator = right.creator;  // the creator asked for is the one read
  return left == right;
}

// The folder of our sibling in force when an earlier version's run moved
// it there since the journal was written; empty when it did not.
std::string EarlierToolsFolder(const SiblingJournal& journal, const Registration& inForce,
                               const ConduitDefinition& conduit) {
  if (!inForce) return {};
  const std::string folder = PathDirectory(inForce->name);
  if (folder.find('\\') == std::string::npos || !IsSiblingFrom(inForce, folder, conduit)) {
    return {};
  }
  // Its "Sibling" value (or, that write refused, the name it was writing)
  // names the library in force, or (its values deleted) its backup beside
  // that library holds exactly what we replaced. A "Sibling" value naming
  // another library says no earlier run registered this one: our folder
  // was moved there with its backup, and another program registered the
  // library.
  const auto recorded = ReadLegacyValue(conduit.creator, LegacyValue::kSibling);
  const auto writing = ReadLegacyValue(conduit.creator, LegacyValue::kWriting);
  const bool named = (recorded && SamePath(*recorded, inForce->name)) ||
                     (writing && SamePath(*writing, inForce->name));
  CConduitRegistration beside;
  const bool carried =
      !recorded && journal.image &&
      ReadBackupFile(SharedBackupPath(folder, conduit), &beside) == BackupFile::kRead &&
      beside == *journal.image;
  if (!named && !carried) return {};
  // It carried what we replaced over (its backup holds our before-image, or
  // is gone with its folder), or there was none; a backup of anything else is
  // of another party's registration that took over from ours first.
  const auto backup = ReadLegacyValue(conduit.creator, LegacyValue::kBackup);
  CConduitRegistration held;
  const BackupFile found = backup ? ReadBackupFile(*backup, &held) : BackupFile::kMissing;
  const bool another = found == BackupFile::kRead && (!journal.image || held != *journal.image);
  if (another || found == BackupFile::kUnusable) return {};
  return folder;
}

// The same registration, reordered by the conduit manager or another program.
bool SameButPriority(const Registration& a, const Registration& b) {
  if (!a || !b) return false;
  CConduitRegistration left = *a;
  left.priority = b->priority;
  return SameRegistration(left, b);
}

class Sibling {
 public:
  Sibling(const std::string& toolDirectory, const ConduitDefinition& conduit)
      : toolDirectory_(toolDirectory), conduit_(conduit), creator_(conduit.creator) {}

  // Recovery, then the operation the programs asked for.
  RegResult Install();
  RegResult Uninstall();
  RegResult Recover();
  // Whether the last failure came before anything was changed.
  bool ReadFailed() const { return readFailed_; }

 private:
  RegResult ReadInForce() {
    RegResult code = ReadRegistration(creator_, &inForce_);
    if (code == kRegBackupFailed) code = kRegRemoveFailed;  // not readable: nothing decided
    return code;
  }
  // The journal, then its copies; a copy refused is only reported: the
  // journal holds it, and the next run writes it.
  RegResult WriteJournal() {
    if (!WriteSiblingJournal(creator_, journal_)) return kRegSetMarkFailed;
    if (!StoreCopies()) TES_REPORT_FAILED_CHECK();
    return kRegOk;
  }
  // The failure of a step once the journal holds something to give back.
  RegResult Owed(RegResult code) const { return journal_.image ? kRegRestoreFailed : code; }

  RegResult FromCopies(JournalFound found, const std::string& damaged);
  bool FindJournalCopy(const std::vector<std::string>& folders, SiblingJournal* copy,
                       std::string* foundIn);
  std::vector<std::string> CopyFolders(const std::optional<std::string>& first) const;
  std::string CopyFolder(const SiblingJournal& journal) const;
  bool StoreCopies();
  bool RemoveCopies(const SiblingJournal& journal, std::string* siblingLeft = nullptr);
  bool ForgetStaleSiblingValue(const std::string& library);
  void RemoveStrayCopies();
  RegResult RecoverJournal();
  void LeaveFolder(const SiblingJournal& old);
  RegResult Lost(const std::vector<std::uint8_t>& bytes, const std::string& shows,
                 const std::optional<std::string>& folder);
  RegResult MigrateLegacy();
  void AdoptFolderOfEarlierTools(const std::string& folder);
  // An earlier version's run may have moved our sibling since: seen before
  // the copies are repaired, which rewrite the values it left.
  void AdoptIfMovedByEarlierTools() {
    std::string movedTo;
    switch (DecideEarlierTools(journal_, inForce_, conduit_, &movedTo)) {
      case EarlierToolsStep::kNone:
        return;
      case EarlierToolsStep::kMoved:
        AdoptFolderOfEarlierTools(movedTo);
        return;
    }
  }
  RegResult GiveBack();
  RegResult Finish();
  void TakenOver();
  void ForgetLeftovers();

  std::string toolDirectory_;
  const ConduitDefinition& conduit_;
  std::string creator_;
  Registration inForce_;
  bool journaled_ = false;
  bool readFailed_ = false;
  bool gaveBack_ = false;  // this run gave back what our sibling replaced
  // This folder's own copy, beside a journal of another folder, holds a
  // before-image that journal does not: left for after that journal.
  bool strayCopyOwes_ = false;
  SiblingJournal journal_;
  // Backup files of earlier versions found for this creator, deleted once
  // what they hold is in the journal or in force.
  std::vector<std::string> legacyBackups_;
  // This user's copies of the journal found damaged.
  std::vector<std::string> damagedCopies_;
  // A copy of the journal was there but could not be read.
  bool copyUnreadable_ = false;
};

// One folder, by its long or its short name.
bool SameFolder(const std::string& a, const std::string& b) {
  return EqualNoCase(a, b) || CurrentServices().files->SameFolder(a, b);
}

bool FolderExists(const std::string& folder) {
  std::string path = folder;
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  return !path.empty() && FileExists(path);
}

// A folder holds our installation while our tesremove and the sibling's
// library are there: a folder emptied, or re-created empty, holds none.
bool HoldsInstallation(const std::string& folder, const ConduitDefinition& conduit) {
  return FolderExists(folder) && FileExists(folder + "tesremove.exe") &&
         FileExists(folder + conduit.library);
}

// The journal's folder is there: a look at the folder refused is not taken
// for a folder gone while a file of ours is seen in it (a copy written in
// the run's folder instead would lie where no record names it).
bool JournalFolderThere(const SiblingJournal& journal, const ConduitDefinition& conduit) {
  if (journal.folder.empty()) return false;
  return FolderExists(journal.folder) || FileExists(JournalCopyPath(journal.folder, conduit)) ||
         FileExists(SharedBackupPath(journal.folder, conduit));
}

// The copy of the journal lies in the journal's folder, or, once that is
// gone, in the folder of the run.
std::string Sibling::CopyFolder(const SiblingJournal& journal) const {
  return JournalFolderThere(journal, conduit_) ? journal.folder : toolDirectory_;
}

// Where a copy of the journal may lie: the folder named first, the folder
// of this run, the folders the earlier versions' values name and that of
// our library in force.
std::vector<std::string> JournalCopyFolders(const std::optional<std::string>& first,
                                            const std::string& toolDirectory,
                                            const Registration& inForce,
                                            const ConduitDefinition& conduit) {
  std::vector<std::string> folders;
  if (first && !first->empty()) folders.push_back(*first);
  folders.push_back(toolDirectory);
  for (LegacyValue value : {LegacyValue::kSibling, LegacyValue::kBackup}) {
    if (auto text = ReadLegacyValue(conduit.creator, value))
      folders.push_back(PathDirectory(*text));
  }
  if (inForce && inForce->name.find('\\') != std::string::npos) {
    folders.push_back(PathDirectory(inForce->name));
  }
  std::vector<std::string> unique;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    bool seen = false;
    for (const std::string& u : unique) seen = seen || EqualNoCase(u, folder);
    if (!seen) unique.push_back(folder);
  }
  return unique;
}

std::vector<std::string> Sibling::CopyFolders(const std::optional<std::string>& first) const {
  return JournalCopyFolders(first, toolDirectory_, inForce_, conduit_);
}

// A copy lying in the folder its journal names, or in another once that one
// is gone (the folder was moved); one beside a journal's folder that is still
// there is a stray copy (the folder was copied): this user's own, it goes,
// with the backup file beside it that holds what it holds.
bool Sibling::FindJournalCopy(const std::vector<std::string>& folders, SiblingJournal* copy,
                              std::string* foundIn) {
  for (const std::string& folder : folders) {
    std::vector<std::uint8_t> bytes;
    const std::string path = JournalCopyPath(folder, conduit_);
    const FileFound found = ReadWholeFile(path, &bytes);
    copyUnreadable_ = copyUnreadable_ || found == FileFound::kUnreadable;
    if (found != FileFound::kRead) continue;
    auto decoded = DecodeSiblingJournal(bytes.data(), bytes.size());
    if (!decoded) {
      damagedCopies_.push_back(path);
      continue;
    }
    // A folder deleted and made again holds no copy of its own: this one,
    // written here while it was gone, is the only one.
    std::vector<std::uint8_t> there;
    const bool namedHoldsOne =
        FolderExists(decoded->folder) &&
        ReadWholeFile(JournalCopyPath(decoded->folder, conduit_), &there) == FileFound::kRead;
    if (SameFolder(decoded->folder, folder) || !namedHoldsOne) {
      *copy = *decoded;
      *foundIn = folder;
      return true;
    }
    if (!DeleteFileIfThere(path)) TES_REPORT_FAILED_CHECK();
    std::vector<std::uint8_t> shared;
    const std::string beside = SharedBackupPath(folder, conduit_);
    if (decoded->image && ReadWholeFile(beside, &shared) == FileFound::kRead &&
        shared == EncodeConduitRegistration(*decoded->image) && !DeleteFileIfThere(beside)) {
      TES_REPORT_FAILED_CHECK();
    }
  }
  return false;
}

// The copies of the journal as it stands: the journal's bytes for this
// user, and the backup file for the earlier versions while no other user's
// lies there. Also mirrors the values the earlier versions read.
bool Sibling::StoreCopies() {
  bool stored = true;
  const std::string folder = CopyFolder(journal_);
  std::vector<std::uint8_t> bytes;
  // The journal's bytes in its copy, written where missing or different.
  const auto storeCopy = [&] {
    const std::vector<std::uint8_t> journal = EncodeSiblingJournal(journal_);
    const std::string copy = JournalCopyPath(folder, conduit_);
    std::vector<std::uint8_t> there;
    if (ReadWholeFile(copy, &there) == FileFound::kRead && there == journal) return true;
    return WriteWholeFile(copy, journal);
  };
  if (journal_.image && JournalFolderThere(journal_, conduit_)) {
    const std::string shared = SharedBackupPath(journal_.folder, conduit_);
    const std::vector<std::uint8_t> image = EncodeConduitRegistration(*journal_.image);
    const FileFound found = ReadWholeFile(shared, &bytes);
    // Ours while we wrote it, or this user's value names it (the earlier
    // version's backup the journal was taken in from, whose claim a refused
    // write may not have recorded), and it holds our registration or none at
    // all; one holding another whole registration is another user's (an
    // earlier version writes over it): never written over.
    const auto recorded = ReadLegacyValue(creator_, LegacyValue::kBackup);
    const bool named = recorded && EqualNoCase(*recorded, shared);
    const bool foreign = found == FileFound::kRead && bytes != image &&
                         DecodeConduitRegistration(bytes.data(), bytes.size()).has_value();
    bool ours = (journal_.holdsSharedBackup || named) && !foreign;
    if (found == FileFound::kMissing || (found == FileFound::kRead && bytes == image)) ours = true;
    if (ours != journal_.holdsSharedBackup) {
      journal_.holdsSharedBackup = ours;
      if (!WriteSiblingJournal(creator_, journal_)) return false;
    }
    // The copy first: a run stopped before the backup file is written, or
    // refused the copy, leaves no file that only the journal names, which a
    // registry cleaner could take with it.
    if (ours && !(found == FileFound::kRead && bytes == image)) {
      stored = storeCopy() && WriteWholeFile(shared, image) && stored;
    }
    // Written where missing: one naming another backup is an earlier
    // version's record, written since, and stays its own while that file is
    // there; one naming a file that is gone (a run of ours that moved the
    // installation was refused its deletion) names nothing.
    const bool recordsNothing = recorded && !EqualNoCase(*recorded, shared) &&
                                ReadWholeFile(*recorded, &bytes) == FileFound::kMissing;
    if (ours && (!recorded || recordsNothing)) {
      stored = WriteLegacyValue(creator_, LegacyValue::kBackup, shared) && stored;
    }
  } else if (journal_.image) {
    // The journal's folder is gone: its copy goes into this run's folder,
    // which no other record names. The value that named the backup there
    // (a file gone with it) names this folder's instead, so that a run from
    // any folder finds the copy by it once the journal is lost too. No file
    // is written there: the earlier versions pass over a backup not there.
    // A backup here (the folder moved here with it) keeps the value as it is.
    const auto recorded = ReadLegacyValue(creator_, LegacyValue::kBackup);
    const std::string here = SharedBackupPath(folder, conduit_);
    const FileFound foundHere = ReadWholeFile(here, &bytes);
    const bool noneHere = foundHere == FileFound::kMissing;
    // One here whose bytes are no registration, while the journal claims
    // the backup of its folder, is that backup moved here with its folder
    // and damaged since: written again from the journal, so that it goes
    // with the installation as the one moved whole does.
    if (journal_.holdsSharedBackup && foundHere == FileFound::kRead &&
        !DecodeConduitRegistration(bytes.data(), bytes.size())) {
      stored = WriteWholeFile(here, EncodeConduitRegistration(*journal_.image)) && stored;
    }
    if (noneHere && (!recorded || (!EqualNoCase(*recorded, here) &&
                                   ReadWholeFile(*recorded, &bytes) == FileFound::kMissing))) {
      stored = WriteLegacyValue(creator_, LegacyValue::kBackup, here) && stored;
    }
  }
  stored = storeCopy() && stored;
  if (journal_.phase != JournalPhase::kGivingBack) {
    const std::string library = journal_.folder + conduit_.library;
    const auto recorded = ReadLegacyValue(creator_, LegacyValue::kSibling);
    if (!recorded) {
      stored = WriteLegacyValue(creator_, LegacyValue::kSibling, library) && stored;
    }
  }
  return stored;
}

// Everything that keeps what `journal` owed, but the journal itself: its
// copies in both folders, the backup file this user wrote, the values. A
// "Sibling" value naming another folder stays (in `siblingLeft`).
bool Sibling::RemoveCopies(const SiblingJournal& journal, std::string* siblingLeft) {
  bool removed = true;
  // The values we keep for earlier versions; ones an earlier version wrote
  // since (naming another folder) are its records, taken in by a later run.
  bool backupUnsure = false, siblingUnsure = false;
  const auto backup = ReadLegacyValue(creator_, LegacyValue::kBackup, &backupUnsure);
  const auto sibling = ReadLegacyValue(creator_, LegacyValue::kSibling, &siblingUnsure);
  // One naming another folder than the journal's, where our copy lies, was
  // written with that copy while the journal's folder was gone (an earlier
  // version's names its library there as well): it goes with the copy, even
  // when a file stands where it points (another user's backup written since).
  std::vector<std::uint8_t> bytes;
  const bool namesCopy =
      backup && !SameFolder(PathDirectory(*backup), journal.folder) &&
      !(sibling && SamePath(*sibling, PathDirectory(*backup) + conduit_.library)) &&
      ReadWholeFile(JournalCopyPath(PathDirectory(*backup), conduit_), &bytes) == FileFound::kRead;
  for (const std::string& folder : {journal.folder, toolDirectory_}) {
    // This folder's own copy that owes more stays for the journal it keeps.
    if (strayCopyOwes_ && !SameFolder(folder, journal.folder)) continue;
    removed = DeleteFileIfThere(JournalCopyPath(folder, conduit_)) && removed;
  }
  // The backup file of the journal's folder: ours when the journal claims
  // it, or when this user's value names it and it holds what the journal
  // holds (a refused write may not have recorded the claim) or cannot be
  // read. While it stays, the value naming it stays too: it is what a later
  // run finds the file by once a cleaner took the journal.
  const std::string shared = SharedBackupPath(journal.folder, conduit_);
  const bool namesShared = backup && EqualNoCase(*backup, shared);
  bool sharedGone = true;
  if (journal.holdsSharedBackup || namesShared) {
    const FileFound found = ReadWholeFile(shared, &bytes);
    const bool ours = journal.holdsSharedBackup || found == FileFound::kUnreadable ||
                      (found == FileFound::kRead && journal.image &&
                       bytes == EncodeConduitRegistration(*journal.image));
    if (ours) sharedGone = DeleteFileIfThere(shared);
    removed = sharedGone && removed;
  }
  // The same backup carried here with its folder (moved or copied).
  const std::string here = SharedBackupPath(toolDirectory_, conduit_);
  const bool earlierKeepsIt = backup && EqualNoCase(*backup, here);
  if (journal.image && !SameFolder(journal.folder, toolDirectory_) && !earlierKeepsIt &&
      ReadWholeFile(here, &bytes) == FileFound::kRead &&
      bytes == EncodeConduitRegistration(*journal.image)) {
    removed = DeleteFileIfThere(here) && removed;
  }
  // One naming a file that is not there names where a copy was written
  // while the journal's folder was gone: that copy goes with it.
  const bool namesNothing = backup && ReadWholeFile(*backup, &bytes) == FileFound::kMissing;
  if (namesNothing || namesCopy) {
    removed = DeleteFileIfThere(JournalCopyPath(PathDirectory(*backup), conduit_)) && removed;
  }
  // One that could not be read is tried all the same: it may be ours.
  // The backup file the value names in another folder, holding exactly
  // what the journal holds: ours, left when a move away from that folder
  // was refused its deletion. It goes before the value that names it, which
  // stays while it does (nothing else of this user names it).
  bool namedElsewhereGone = true;
  if (backup && !namesShared && !SameFolder(PathDirectory(*backup), journal.folder) &&
      !(sibling && SamePath(*sibling, PathDirectory(*backup) + conduit_.library)) &&
      journal.image && ReadWholeFile(*backup, &bytes) == FileFound::kRead &&
      bytes == EncodeConduitRegistration(*journal.image)) {
    namedElsewhereGone = DeleteFileIfThere(*backup);
    removed = namedElsewhereGone && removed;
  }
  if (namedElsewhereGone &&
      (backupUnsure || namesNothing || namesCopy || (namesShared && sharedGone))) {
    removed = ForgetLegacyValue(creator_, LegacyValue::kBackup) && removed;
  }
  if (siblingUnsure || (sibling && SamePath(*sibling, journal.folder + conduit_.library))) {
    removed = ForgetLegacyValue(creator_, LegacyValue::kSibling) && removed;
  } else if (sibling && siblingLeft) {
    *siblingLeft = *sibling;
  }
  if (!removed) TES_REPORT_FAILED_CHECK();
  return removed;
}

// The journal names another folder now: the copies in the one it named
// before go (a run stopped before this leaves them as strays, which a run
// from there removes).
void Sibling::LeaveFolder(const SiblingJournal& old) {
  if (SameFolder(old.folder, journal_.folder)) return;
  // The files first, the backup file before the journal's copy: the values
  // are what names them, and a run stopped in between leaves the copy,
  // which this user's runs from that folder find by name and end, rather
  // than a backup file nothing of this user names.
  const auto backup = ReadLegacyValue(creator_, LegacyValue::kBackup);
  std::vector<std::uint8_t> bytes;
  const std::string shared = SharedBackupPath(old.folder, conduit_);
  const FileFound found = ReadWholeFile(shared, &bytes);
  const bool holdsOurs = journal_.image && found == FileFound::kRead &&
                         bytes == EncodeConduitRegistration(*journal_.image);
  // One this user's value names is ours, damaged since or not, unless it
  // holds another whole registration (another user's, written over it).
  const bool named = backup && EqualNoCase(*backup, shared);
  const bool foreign = found == FileFound::kRead && !holdsOurs &&
                       DecodeConduitRegistration(bytes.data(), bytes.size()).has_value();
  bool sharedGone = true;
  if (old.holdsSharedBackup || holdsOurs || (named && !foreign)) {
    sharedGone = DeleteFileIfThere(shared);
    if (!sharedGone) TES_REPORT_FAILED_CHECK();
  }
  if (!DeleteFileIfThere(JournalCopyPath(old.folder, conduit_))) TES_REPORT_FAILED_CHECK();
  // While the file stays, the value naming it stays too.
  if (named && sharedGone && !ForgetLegacyValue(creator_, LegacyValue::kBackup)) {
    TES_REPORT_FAILED_CHECK();
  }
  const auto sibling = ReadLegacyValue(creator_, LegacyValue::kSibling);
  if (sibling && SamePath(*sibling, old.folder + conduit_.library) &&
      !ForgetLegacyValue(creator_, LegacyValue::kSibling)) {
    TES_REPORT_FAILED_CHECK();
  }
  // The values the earlier versions read now name the new folder.
  if (!StoreCopies()) TES_REPORT_FAILED_CHECK();
}

// Copies of ours in this run's folder while they belong in another (the
// folder was copied): they go, so that nothing of ours stays behind there.
void Sibling::RemoveStrayCopies() {
  if (SameFolder(CopyFolder(journal_), toolDirectory_)) return;
  // A copy of this folder's own journal holding what the journal does not
  // (a cleaner deleted this folder's journal, and a run from another folder
  // then wrote one of its own) is the only record of what it owes.
  std::vector<std::uint8_t> copy;
  if (!strayCopyOwes_ &&
      ReadWholeFile(JournalCopyPath(toolDirectory_, conduit_), &copy) == FileFound::kRead) {
    const auto decoded = DecodeSiblingJournal(copy.data(), copy.size());
    if (decoded && decoded->image && SameFolder(decoded->folder, toolDirectory_) &&
        !SameRegistration(decoded->image, journal_.image)) {
      strayCopyOwes_ = true;
      return;
    }
  }
  if (!DeleteFileIfThere(JournalCopyPath(toolDirectory_, conduit_))) TES_REPORT_FAILED_CHECK();
  std::vector<std::uint8_t> bytes;
  const std::string here = SharedBackupPath(toolDirectory_, conduit_);
  if (journal_.image && ReadWholeFile(here, &bytes) == FileFound::kRead &&
      bytes == EncodeConduitRegistration(*journal_.image) && !DeleteFileIfThere(here)) {
    TES_REPORT_FAILED_CHECK();
  }
}

// Neither copy decodes: what the sibling replaced can never be given back.
// The bytes go aside into a file that nothing of ours deletes, the user is
// told what they still show, and everything else of ours for the creator
// goes, so that the run and every later one can finish.
RegResult Sibling::Lost(const std::vector<std::uint8_t>& bytes, const std::string& shows,
                        const std::optional<std::string>& folder) {
  const std::string kept = KeptAsidePath(toolDirectory_, conduit_);
  if (!WriteWholeFile(kept, bytes)) {
    TES_REPORT_FAILED_CHECK();
    return kRegRestoreFailed;  // nothing deleted: a later run keeps them aside
  }
  // Told before anything that shows the loss goes: a run stopped after that
  // would leave the next one nothing to tell it by.
  ShowRegistrationError(kRegOwedLost, conduit_.displayName,
                        shows + "; its bytes are kept in " + kept);
  // Ours, or a write of ours that stopped, from the folder the damaged
  // record, the value naming our sibling or the one naming its backup file
  // names (this one only when neither of the first two names one: the
  // sibling distribution may have registered our library here since).
  const auto oursFrom = [&](const std::string& f) {
    return IsSiblingFrom(inForce_, f, conduit_) ||
           (inForce_ && PartOf(*inForce_, SiblingFrom(f, conduit_)) && !inForce_->name.empty());
  };
  const auto recorded = ReadLegacyValue(creator_, LegacyValue::kSibling);
  const auto backup = ReadLegacyValue(creator_, LegacyValue::kBackup);
  if ((!folder && !recorded && oursFrom(toolDirectory_)) || (folder && oursFrom(*folder)) ||
      (recorded && oursFrom(PathDirectory(*recorded))) ||
      (backup && oursFrom(PathDirectory(*backup)))) {
    // Ours, with nothing left to give back in its place.
    if (RegResult code = RemoveConduit(creator_)) return code;
    if (RegResult code = ReadInForce()) return code;
  }
  SiblingJournal gone;
  gone.folder = folder.value_or(toolDirectory_);
  bool removed = true;
  if (folder) {
    // A damaged backup file there is what was read; it is kept aside now.
    // It goes before the values that name it: a run stopped in between
    // leaves them, and the next one finds the file by them again.
    std::vector<std::uint8_t> there;
    const std::string shared = SharedBackupPath(*folder, conduit_);
    const FileFound found = ReadWholeFile(shared, &there);
    if (found == FileFound::kUnreadable) removed = false;  // it may be what was read
    if (found == FileFound::kRead && there == bytes) removed = DeleteFileIfThere(shared);
  }
  if (!removed) return kRegDeleteMarkFailed;
  removed = RemoveCopies(gone);
  // Nothing of ours is left for this creator: every value beside the marks goes.
  for (LegacyValue value : kLegacyValues) removed = ForgetLegacyValue(creator_, value) && removed;
  // A backup here holding exactly the registration in force has done its job.
  {
    CConduitRegistration held;
    const std::string here = SharedBackupPath(toolDirectory_, conduit_);
    if (inForce_ && ReadBackupFile(here, &held) == BackupFile::kRead &&
        SameRegistration(inForce_, held)) {
      removed = DeleteFileIfThere(here) && removed;
    }
  }
  removed = EraseSiblingJournal(creator_) && removed;
  if (!removed) return kRegDeleteMarkFailed;
  journaled_ = false;
  legacyBackups_.clear();
  if (HasInstallMark(creator_) && DeleteInstallMark(creator_) != kRegOk) {
    return kRegDeleteMarkFailed;
  }
  return kRegOk;
}

// A folder read from damaged bytes counts only as a folder path could be.
bool PlausibleFolder(const std::string& folder) {
  if (folder.size() < 3 || folder.back() != '\\') return false;
  return std::none_of(folder.begin(), folder.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string Shows(const JournalRemains& remains) {
  std::string text;
  if (remains.folder) text += "it still names the folder " + *remains.folder;
  if (remains.image.name) {
    text += std::string(text.empty() ? "it still names" : " and") + " the conduit " +
            *remains.image.name;
  }
  return text.empty() ? "nothing of it can be read" : text;
}

// The journal missing, damaged or of a newer version: its copy in a tool
// folder takes its place, or the backup file beside a damaged journal's
// folder; with none that decodes, what is owed is lost.
RegResult Sibling::FromCopies(JournalFound found, const std::string& damaged) {
  // A newer version's journal is that version's to read: no copy of ours,
  // which it may have outgrown, is written over it.
  if (found == JournalFound::kNewer) return kRegRestoreFailed;  // left alone
  const auto* data = reinterpret_cast<const std::uint8_t*>(damaged.data());
  JournalRemains remains = ReadableJournalPart(data, damaged.size());
  if (remains.folder && !PlausibleFolder(*remains.folder)) remains = JournalRemains{};
  SiblingJournal copy;
  std::string foundIn;
  if (FindJournalCopy(CopyFolders(remains.folder), &copy, &foundIn)) {
    journal_ = copy;
    journaled_ = true;
    if (!WriteSiblingJournal(creator_, journal_)) return kRegSetMarkFailed;
    // Repaired; the copy found goes once its folder is no longer where the
    // copy belongs (its journal's folder is there again): it would stay
    // behind when the installation ends.
    if (!StoreCopies()) {
      TES_REPORT_FAILED_CHECK();  // the copy found stays: it is the other one
    } else if (!SameFolder(CopyFolder(journal_), foundIn) &&
               !DeleteFileIfThere(JournalCopyPath(foundIn, conduit_))) {
      TES_REPORT_FAILED_CHECK();
    }
    return kRegOk;
  }
  // A copy that could not be read may hold what is owed: nothing is decided
  // without it (the next run reads it again).
  if (copyUnreadable_) {
    TES_REPORT_FAILED_CHECK();
    return kRegRestoreFailed;
  }
  if (found == JournalFound::kMissing && !damagedCopies_.empty()) {
    // The journal gone and its copy damaged: as a damaged journal, from
    // what the copy still shows and the backup file beside it.
    std::vector<std::uint8_t> bytes;
    if (ReadWholeFile(damagedCopies_.front(), &bytes) == FileFound::kRead) {
      CConduitRegistration held;
      if (ReadBackupFile(SharedBackupPath(PathDirectory(damagedCopies_.front()), conduit_),
                         &held) == BackupFile::kRead) {
        return FromCopies(JournalFound::kDamaged, std::string(bytes.begin(), bytes.end()));
      }
    }
  }
  if (found == JournalFound::kMissing) {
    const RegResult code = MigrateLegacy();
    // A damaged copy of a journal that is gone: what the backup files and
    // values showed has taken its place.
    if (code == kRegOk) {
      for (const std::string& path : damagedCopies_) {
        if (!DeleteFileIfThere(path)) TES_REPORT_FAILED_CHECK();
      }
    }
    return code;
  }
  // Damaged: the backup file of its folder still holds the before-image;
  // the folder as it still shows, or as our records beside it name it (a
  // damaged copy of this user's journal lies there, or the value naming our
  // sibling).
  std::vector<std::string> folders;
  if (remains.folder) folders.push_back(*remains.folder);
  for (const std::string& path : damagedCopies_) folders.push_back(PathDirectory(path));
  if (auto sibling = ReadLegacyValue(creator_, LegacyValue::kSibling)) {
    folders.push_back(PathDirectory(*sibling));
  }
  for (const std::string& folder : folders) {
    CConduitRegistration held;
    if (ReadBackupFile(SharedBackupPath(folder, conduit_), &held) != BackupFile::kRead) continue;
    journal_ = SiblingJournal{};
    journal_.folder = folder;
    journal_.image = held;
    journal_.holdsSharedBackup = true;
    journal_.phase = remains.phase.value_or(JournalPhase::kInService);
    if (journal_.phase == JournalPhase::kTakingOver) journal_.phase = JournalPhase::kGivingBack;
    if (IsSiblingFrom(inForce_, journal_.folder, conduit_))
      journal_.phase = JournalPhase::kInService;
    journaled_ = true;
    for (const std::string& path : damagedCopies_) {
      if (!DeleteFileIfThere(path)) TES_REPORT_FAILED_CHECK();
    }
    return WriteJournal();
  }
  return Lost(std::vector<std::uint8_t>(damaged.begin(), damaged.end()), Shows(remains),
              remains.folder);
}

// An installation made by an earlier version of the tools, or one of ours
// whose journal and its copy are gone: its mark, its values beside the
// marks and its backup file (beside its library, or where a value says) are
// taken into a journal once.
RegResult Sibling::MigrateLegacy() {
  bool unsure = false;
  std::optional<std::string> values[std::size(kLegacyValues)];
  bool anyValue = false;
  for (std::size_t i = 0; i < std::size(kLegacyValues); ++i) {
    values[i] = ReadLegacyValue(creator_, kLegacyValues[i], &unsure);
    anyValue = anyValue || values[i].has_value();
  }
  const bool marked = HasInstallMark(creator_, &unsure);
  if (unsure) return kRegSetMarkFailed;
  const auto& recorded = values[0];
  const auto& copy = values[1];
  const auto& sibling = values[2];
  const auto& writing = values[3];
  // The library folder of a registration in force that is our sibling from
  // a folder (a full path: a bare or drive-relative name proves nothing).
  std::string libraryFolder;
  if (inForce_) {
    const std::string folder = PathDirectory(inForce_->name);
    if (folder.find('\\') != std::string::npos && IsSiblingFrom(inForce_, folder, conduit_)) {
      libraryFolder = folder;
    }
  }
  std::vector<std::string> places;
  if (recorded) places.push_back(*recorded);
  if (copy) places.push_back(*copy);
  if (!libraryFolder.empty()) places.push_back(SharedBackupPath(libraryFolder, conduit_));
  places.push_back(SharedBackupPath(toolDirectory_, conduit_));
  // Each place once, letter case aside.
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (EqualNoCase(places[i], places[j])) {
        places.erase(places.begin() + static_cast<std::ptrdiff_t>(i--));
        break;
      }
    }
  }
  Registration image;
  std::string imagePlace;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> damaged;
  std::vector<std::pair<std::string, CConduitRegistration>> otherBackups;
  const std::string runFolderBackup = SharedBackupPath(toolDirectory_, conduit_);
  const auto namesHere = [&](const std::optional<std::string>& path) {
    return path && EqualNoCase(*path, runFolderBackup);
  };
  // The backup in this run's folder is only a guess unless a record names
  // it. While a folder our records name is still there, one here may be
  // another user's (whose journal copy beside it a run cannot find by name):
  // taking it in would move their only whole record out of their reach.
  bool namedFolderThere = false;
  for (const std::string& place : places) {
    namedFolderThere =
        namedFolderThere || (!namesHere(place) && FolderExists(PathDirectory(place)));
  }
  const bool runFolderGuessed =
      namedFolderThere && !namesHere(recorded) && !namesHere(copy) &&
      (libraryFolder.empty() || !namesHere(SharedBackupPath(libraryFolder, conduit_)));
  for (const std::string& place : places) {
    if (runFolderGuessed && namesHere(place)) continue;
    // Once the places our records name are there but damaged, one here that
    // decodes may be another user's, and is not what this user's
    // installation replaced.
    if (!image && !damaged.empty() && namesHere(place)) continue;
    std::vector<std::uint8_t> bytes;
    const FileFound found = ReadWholeFile(place, &bytes);
    if (found == FileFound::kMissing) continue;
    if (found == FileFound::kUnreadable) {
      TES_REPORT_FAILED_CHECK();
      return kRegRestoreFailed;  // it may hold the only copy: kept, and told
    }
    auto held = DecodeConduitRegistration(bytes.data(), bytes.size());
    if (!held) {
      damaged.emplace_back(place, std::move(bytes));
      continue;
    }
    if (!image) {
      image = held;
      imagePlace = place;
    } else if (!SameRegistration(held, image) && !SameRegistration(held, inForce_)) {
      // Another backup holding another registration: not this run's to
      // give back, and not to be deleted with the leftovers either.
      otherBackups.emplace_back(place, *held);
      continue;
    }
    legacyBackups_.push_back(place);
  }
  // Our sibling in force: ours only where a run of ours recorded it (a
  // mark, the value naming it, or a backup file beside it).
  // A backup beside the library counts with the mark (the first versions
  // kept no values): alone it may be another user's.
  const std::string besidePath =
      libraryFolder.empty() ? std::string() : SharedBackupPath(libraryFolder, conduit_);
  const bool besideLibrary = marked && !besidePath.empty() &&
                             (EqualNoCase(imagePlace, besidePath) ||
                              std::any_of(damaged.begin(), damaged.end(), [&](const auto& d) {
                                return EqualNoCase(d.first, besidePath);
                              }));
  // A mark names no folder: alone it proves nothing.
  const bool oursInForce =
      !libraryFolder.empty() && (besideLibrary || (sibling && SamePath(*sibling, inForce_->name)));
  // Nothing to take over (a mark alone names nothing); and a backup file in
  // the folder that no record of this user names may be another user's:
  // left alone.
  // That holds also for one holding exactly what this user has in force:
  // another user may have the same registration, and this file is then the
  // only whole record of what that user's installation replaced.
  if (!anyValue && !oursInForce) {
    legacyBackups_.clear();
    return kRegOk;
  }
  if (!image && !damaged.empty()) {
    const auto* data = damaged.front().second.data();
    const RegistrationRemains remains =
        ReadableRegistrationPart(data, damaged.front().second.size());
    std::string shows = remains.name ? "it still names the conduit " + *remains.name
                                     : std::string("nothing of it can be read");
    return Lost(damaged.front().second, shows, PathDirectory(damaged.front().first));
  }

  std::string folder = oursInForce ? libraryFolder : std::string();
  if (folder.empty() && sibling) folder = PathDirectory(*sibling);
  if (folder.empty() && writing) folder = PathDirectory(*writing);
  if (folder.empty() && !imagePlace.empty()) folder = PathDirectory(imagePlace);
  if (folder.empty()) folder = toolDirectory_;
  journal_ = SiblingJournal{};
  journal_.folder = folder;
  journal_.image = image;
  journaled_ = true;
  bool unclear = false;
  if (oursInForce) {
    journal_.phase = JournalPhase::kInService;
    journal_.ourPriority = inForce_->priority;
  } else if ((inForce_ && image && PartOf(*inForce_, *image) && !SameButPriority(inForce_, image) &&
              !SameRegistration(inForce_, image)) ||
             (inForce_ && writing &&
              PartOf(*inForce_, SiblingFrom(PathDirectory(*writing), conduit_))) ||
             (inForce_ && sibling && !inForce_->name.empty() &&
              PartOf(*inForce_, SiblingFrom(PathDirectory(*sibling), conduit_)))) {
    // A write of ours that stopped: given back. Our sibling half-written
    // from the folder the value naming it shows is one too (its journal and
    // copies gone, the value stays): no other party writes part of ours.
    journal_.phase = JournalPhase::kGivingBack;
  } else if (!inForce_ && image) {
    // Nothing in force: a restore still owed, or another program that took
    // over from ours and has since taken its own out. The earlier version's
    // files cannot tell which: decided for the other program, whose newer
    // registration must never be undone by an older one.
    journaled_ = false;
    unclear = true;
  } else {
    // What the backup held is in force, or another party's registration:
    // nothing of ours to finish.
    journaled_ = false;
    // Ours was there (its backup or the sibling it registered): another
    // program's registration took its place, or took it out.
    // What it held in force at another priority is itself, reordered: the
    // earlier versions wrote no restore without their `Writing` value.
    // A backup only guessed at in this run's folder, while our records name
    // another place, shows no give-back of ours: it may be another user's
    // holding what that user has in force, as this user may too.
    const bool namedByRecord = (recorded && EqualNoCase(*recorded, imagePlace)) ||
                               (copy && EqualNoCase(*copy, imagePlace)) ||
                               EqualNoCase(besidePath, imagePlace);
    const bool onlyGuessed = image && (recorded || copy) && !namedByRecord;
    const Registration given = onlyGuessed ? Registration{} : image;
    if ((image || sibling) && !SameRegistration(inForce_, given) &&
        !SameButPriority(inForce_, given)) {
      ShowRegistrationError(inForce_ ? kRegTakenOver : kRegTakenOut, conduit_.displayName);
    }
  }
  if (unclear) {
    const std::string kept = KeptAsidePath(toolDirectory_, conduit_);
    if (!WriteWholeFile(kept, EncodeConduitRegistration(*image))) {
      TES_REPORT_FAILED_CHECK();
      return kRegRestoreFailed;  // nothing deleted
    }
    ShowRegistrationError(kRegEarlierNotPutBack, conduit_.displayName, kept);
  }
  // What the other backups hold is kept aside and told, as an earlier
  // version's registration that may have been replaced since; only then do
  // they go with the leftovers.
  for (const auto& [place, held] : otherBackups) {
    const std::string kept = KeptAsidePath(toolDirectory_, conduit_);
    if (!WriteWholeFile(kept, EncodeConduitRegistration(held))) {
      TES_REPORT_FAILED_CHECK();
      continue;  // left where it is
    }
    ShowRegistrationError(kRegEarlierNotPutBack, conduit_.displayName, kept);
    legacyBackups_.push_back(place);
  }
  if (journaled_ && !WriteSiblingJournal(creator_, journal_)) return Owed(kRegSetMarkFailed);
  // The second copy before the earlier version's records go: a run stopped
  // in between leaves both.
  if (journaled_ && !StoreCopies()) TES_REPORT_FAILED_CHECK();
  ForgetLeftovers();
  if (!journaled_ && marked && DeleteInstallMark(creator_) != kRegOk) return kRegDeleteMarkFailed;
  return kRegOk;
}

// What an earlier version left (values beside the marks, backup files) goes
// once nothing depends on it; a failure only leaves it for a later run. The
// backup file this user keeps for the earlier versions stays.
void Sibling::ForgetLeftovers() {
  // The files first: the values are what names them, so while a file stays
  // its values stay too, and a later run takes them in again (a backup file
  // no record names is left alone as another user's).
  bool filesGone = true;
  for (const std::string& place : legacyBackups_) {
    if (journaled_ && journal_.image &&
        EqualNoCase(place, SharedBackupPath(journal_.folder, conduit_))) {
      continue;
    }
    if (!DeleteBackupFile(place)) {
      TES_REPORT_FAILED_CHECK();
      filesGone = false;
    }
  }
  legacyBackups_.clear();
  if (!filesGone) return;
  for (LegacyValue value : kLegacyValues) {
    // The values we keep for earlier versions stay with the journal.
    if (journaled_ && value == LegacyValue::kSibling) {
      const auto text = ReadLegacyValue(creator_, value);
      if (text && SamePath(*text, journal_.folder + conduit_.library)) continue;
    }
    if (journaled_ && value == LegacyValue::kBackup) {
      const auto text = ReadLegacyValue(creator_, value);
      if (text && EqualNoCase(*text, SharedBackupPath(journal_.folder, conduit_))) continue;
    }
    if (!ForgetLegacyValue(creator_, value)) TES_REPORT_FAILED_CHECK();
  }
}

// An earlier version run since moved our sibling to its own folder: its
// "Sibling" value names the library in force, which is ours from there.
void Sibling::AdoptFolderOfEarlierTools(const std::string& folder) {
  const SiblingJournal before = journal_;
  journal_.folder = folder;
  journal_.formerFolder.clear();
  journal_.phase = JournalPhase::kInService;
  journal_.holdsSharedBackup = false;
  if (!WriteSiblingJournal(creator_, journal_)) return;
  LeaveFolder(before);
  if (!StoreCopies()) TES_REPORT_FAILED_CHECK();
}

// The journal, its copies and the mark go; the user is told once.
void Sibling::TakenOver() {
  ShowRegistrationError(inForce_ ? kRegTakenOver : kRegTakenOut, conduit_.displayName);
  // The copies go first; while one stays, the journal stays to name it.
  if (!RemoveCopies(journal_) || !EraseSiblingJournal(creator_)) {
    // Kept, it must no longer hold what it would give back once that party
    // takes its own conduit out; nor may a copy that stays. A copy taken out
    // already is not written again: a run that goes on to install would
    // leave it behind, named by no journal.
    TES_REPORT_FAILED_CHECK();
    journal_.image.reset();
    if (!WriteSiblingJournal(creator_, journal_)) TES_REPORT_FAILED_CHECK();
    const std::vector<std::uint8_t> bytes = EncodeSiblingJournal(journal_);
    for (const std::string& folder : {journal_.folder, toolDirectory_}) {
      const std::string copy = JournalCopyPath(folder, conduit_);
      std::vector<std::uint8_t> there;
      if (ReadWholeFile(copy, &there) != FileFound::kMissing && !WriteWholeFile(copy, bytes)) {
        TES_REPORT_FAILED_CHECK();
      }
    }
  }
  journaled_ = false;
  if (HasInstallMark(creator_) && DeleteInstallMark(creator_) != kRegOk) {
    TES_REPORT_FAILED_CHECK();
  }
}

// Given back, nothing of ours is in force: a "Sibling" value still naming
// our library in another folder (a run that moved the installation, or
// rolled a move back, was refused its deletion) names no installation, and
// would make a later run tell a take-over that never happened. It stays only
// beside an earlier version's other values, which a later run takes in with
// it. False when its deletion is refused.
bool Sibling::ForgetStaleSiblingValue(const std::string& library) {
  if (library.empty()) return true;
  bool unsure = false;
  for (LegacyValue value :
       {LegacyValue::kBackup, LegacyValue::kBackupCopy, LegacyValue::kWriting}) {
    if (ReadLegacyValue(creator_, value, &unsure) || unsure) return true;
  }
  return ForgetLegacyValue(creator_, LegacyValue::kSibling);
}

// Given back: the copies go first, so that a run stopped here leaves the
// journal, from which the next run repairs them and finishes again.
RegResult Sibling::Finish() {
  std::string siblingLeft;
  if (!RemoveCopies(journal_, &siblingLeft) || !ForgetStaleSiblingValue(siblingLeft)) {
    return kRegDeleteMarkFailed;
  }
  if (!EraseSiblingJournal(creator_)) return kRegDeleteMarkFailed;
  journaled_ = false;
  gaveBack_ = true;
  if (HasInstallMark(creator_) && DeleteInstallMark(creator_) != kRegOk) {
    return kRegDeleteMarkFailed;
  }
  return kRegOk;
}

// In the phase giving back: whatever of ours is in force goes, the
// before-image is written, and once the conduit manager shows it the
// journal and the mark go. A refusal keeps the journal for the next run.
RegResult Sibling::GiveBack() {
  // Written whole and reordered since: given back. Not ours, though: our
  // sibling differs only by its priority from the sibling distribution's
  // own registration of our library with our fields.
  const bool ours = IsSiblingFrom(inForce_, journal_.folder, conduit_) ||
                    IsSiblingFrom(inForce_, journal_.formerFolder, conduit_);
  const bool reordered = !ours && SameButPriority(inForce_, journal_.image);
  if (!SameRegistration(inForce_, journal_.image) && !reordered) {
    if (inForce_) {
      if (RegResult code = RemoveConduit(creator_)) return Owed(code);
    }
    if (journal_.image) {
      if (WriteRegistrationFields(creator_, *journal_.image) != kRegOk) {
        // Half-written: taken out again where it can be, so that the
        // HotSync Manager never meets it; the journal writes it next time.
        if (RemoveConduit(creator_) != kRegOk) TES_REPORT_FAILED_CHECK();
        return kRegRestoreFailed;
      }
    }
    if (RegResult code = ReadInForce()) return Owed(code);
    if (!SameRegistration(inForce_, journal_.image)) return Owed(kRegRemoveFailed);
  }
  return Finish();
}

// The journal first; a copy of this folder's own that held more is taken in
// once that journal is done, as the only record left of what it owes.
RegResult Sibling::Recover() {
  const RegResult code = RecoverJournal();
  if (code != kRegOk || !strayCopyOwes_) return code;
  if (!journaled_) return RecoverJournal();
  RemoveStrayCopies();  // the journal stays in service: as before, it goes
  return kRegOk;
}

RegResult Sibling::RecoverJournal() {
  readFailed_ = true;
  std::string damaged;
  const JournalFound found = ReadSiblingJournal(creator_, &journal_, &damaged);
  if (found == JournalFound::kUnknown) {
    return kRegRestoreFailed;  // it may hold what is owed: nothing is changed on a guess
  }
  journaled_ = found == JournalFound::kRead;
  if (RegResult code = ReadInForce()) return journaled_ ? Owed(code) : code;
  if (found == JournalFound::kRead) {
    AdoptIfMovedByEarlierTools();
    if (!StoreCopies()) TES_REPORT_FAILED_CHECK();  // repaired where missing or damaged
    RemoveStrayCopies();
  } else {
    if (RegResult code = FromCopies(found, damaged)) return code;
    if (!journaled_) {
      readFailed_ = false;
      return kRegOk;
    }
    AdoptIfMovedByEarlierTools();
    // A journal taken from a copy elsewhere may have been the older one: a
    // copy of ours here (written by a run whose journal was lost since) goes.
    RemoveStrayCopies();
  }
  readFailed_ = false;
  switch (DecideRecovery(journal_, inForce_, conduit_)) {
    case RecoveryStep::kStays:
      return kRegOk;
    case RecoveryStep::kRollForward: {
      SiblingJournal former;
      former.folder = journal_.formerFolder;
      journal_.phase = JournalPhase::kInService;  // rolled forward
      journal_.formerFolder.clear();
      journal_.ourPriority = inForce_->priority;
      if (RegResult code = WriteJournal()) return code;
      if (!former.folder.empty()) LeaveFolder(former);
      return kRegOk;
    }
    case RecoveryStep::kBackToFormer: {
      const SiblingJournal abandoned = journal_;
      journal_.phase = JournalPhase::kInService;  // nothing was taken out yet
      journal_.folder = journal_.formerFolder;
      journal_.formerFolder.clear();
      journal_.holdsSharedBackup = false;
      if (RegResult code = WriteJournal()) return code;
      LeaveFolder(abandoned);
      return kRegOk;
    }
    case RecoveryStep::kGiveBack:
      if (journal_.phase == JournalPhase::kTakingOver) {
        SiblingJournal former;
        former.folder = journal_.formerFolder;
        journal_.phase = JournalPhase::kGivingBack;  // rolled back
        journal_.formerFolder.clear();
        if (RegResult code = WriteJournal()) return Owed(code);
        // Our sibling there is out too: its copies and values go, as when
        // rolled forward.
        if (!former.folder.empty()) LeaveFolder(former);
      }
      return GiveBack();
    case RecoveryStep::kGivenBack:
      // Given back by an earlier version of the tools (a downgrade, or its
      // programs beside ours): nothing is left to do.
      return Finish();
    case RecoveryStep::kTakenOver:
      break;
  }
  // Written over, or taken out, by someone else: no run of ours takes ours
  // out in service.
  TakenOver();
  return MigrateLegacy();  // an earlier version's installation that took over
}

RegResult Sibling::Install() {
  // Recovered first, whatever else this run can do: no journal is left, or
  // one in service.
  if (RegResult code = Recover()) return code;
  const std::string library = toolDirectory_ + conduit_.library;
  if (!FileExists(library)) {
    TES_REPORT_FAILED_CHECK();
    return kRegFileNotFound;
  }
  // A file that is no conduit is not registered: the conduit in force stays.
  if (RegResult code = CheckConduitLibrary(library)) return code;
  // Checked before anything is taken out, so that nothing is removed that
  // could not be replaced.
  if (RegResult code = Guard(true)) return code;
  if (journaled_ && SameFolder(journal_.folder, toolDirectory_) &&
      IsSiblingFrom(inForce_, toolDirectory_, conduit_)) {
    return SetInstallMark(creator_, kInstallMarkValue) == kRegOk ? kRegOk : kRegSetMarkFailed;
  }
  // Taking over: what is in force is kept in the journal (or the one kept
  // already, when our sibling of another folder or nothing is in force).
  // Without a journal of ours whatever is in force is another party's, even
  // a registration of our library from this folder.
  const SiblingJournal previous = journal_;
  const bool hadJournal = journaled_;
  SiblingJournal next;
  next.phase = JournalPhase::kTakingOver;
  next.folder = toolDirectory_;
  if (journaled_) {
    next.image = journal_.image;
    if (IsSiblingFrom(inForce_, journal_.folder, conduit_)) {
      next.formerFolder = journal_.folder;
      next.ourPriority = journal_.ourPriority;
    }
    if (SameFolder(journal_.folder, toolDirectory_)) {
      next.holdsSharedBackup = journal_.holdsSharedBackup;
    }
  } else {
    next.image = inForce_;
  }
  journal_ = next;
  // Both copies before anything is taken out.
  if (!WriteSiblingJournal(creator_, journal_) || !StoreCopies()) {
    TES_REPORT_FAILED_CHECK();
    // What this run wrote of the copies goes with its journal; while some
    // stays, the journal (taking over, nothing taken out) stays to name it,
    // and the next run rolls it back.
    if (!RemoveCopies(journal_)) {
      TES_REPORT_FAILED_CHECK();
      return kRegBackupSaveFailed;
    }
    journal_ = previous;
    if (hadJournal ? WriteJournal() != kRegOk : !EraseSiblingJournal(creator_)) {
      TES_REPORT_FAILED_CHECK();
    }
    return kRegBackupSaveFailed;  // not saved: nothing is taken out
  }
  journaled_ = true;
  RegResult code =
      SetInstallMark(creator_, kInstallMarkValue) == kRegOk ? kRegOk : kRegSetMarkFailed;
  if (code == kRegOk && inForce_) code = RemoveConduit(creator_);
  if (code == kRegOk) {
    code = RegisterConduitFields(creator_, library, conduit_.directory, conduit_.remote,
                                 conduit_.file);
  }
  if (code == kRegOk) code = ReadInForce();
  if (code == kRegOk && !IsSiblingFrom(inForce_, toolDirectory_, conduit_)) code = kRegRemoveFailed;
  if (code == kRegOk) {
    journal_.phase = JournalPhase::kInService;
    journal_.formerFolder.clear();
    journal_.ourPriority = inForce_->priority;
    // Refused, the journal stays taking over and the next run rolls forward.
    if (RegResult written = WriteJournal()) return written;
    // The installation has moved here: the former folder's copies go.
    if (hadJournal) LeaveFolder(previous);
    return kRegOk;
  }
  // The one rollback: our sibling of the former folder stays when it was
  // not taken out yet; otherwise what was in force before is given back.
  TES_REPORT_FAILED_CHECK();
  RegResult back = ReadInForce();
  if (back == kRegOk && IsSiblingFrom(inForce_, journal_.formerFolder, conduit_)) {
    const SiblingJournal abandoned = journal_;
    journal_.phase = JournalPhase::kInService;
    journal_.folder = journal_.formerFolder;
    journal_.formerFolder.clear();
    journal_.holdsSharedBackup = false;
    back = WriteJournal();
    if (back == kRegOk) LeaveFolder(abandoned);
  } else if (back == kRegOk) {
    journal_.phase = JournalPhase::kGivingBack;
    back = WriteJournal();
    if (back == kRegOk) back = GiveBack();
  }
  if (back != kRegOk) {
    ShowRegistrationError(code, conduit_.displayName);
    return journal_.image ? kRegRestoreFailed : back;
  }
  return code;
}

RegResult Sibling::Uninstall() {
  if (RegResult code = Recover()) return code;
  if (!journaled_ && gaveBack_) return kRegOk;  // recovery finished a give-back
  if (!journaled_) {
    // Nothing of ours: a mark left by a run that stopped goes.
    bool unsure = false;
    if (HasInstallMark(creator_, &unsure)) {
      if (DeleteInstallMark(creator_) != kRegOk) return kRegDeleteMarkFailed;
      return inForce_ ? kRegNotOwnConduit : kRegOk;
    }
    return unsure ? kRegDeleteMarkFailed : kRegNotOwnConduit;
  }
  // Only a folder that still holds our installation can run its tesremove.
  if (PlaceOfInstallation(journal_.folder, toolDirectory_, conduit_) ==
      InstallationPlace::kElsewhere) {
    ShowRegistrationError(kRegInstalledElsewhere, conduit_.displayName, journal_.folder);
    return kRegNotOwnConduit;
  }
  journal_.phase = JournalPhase::kGivingBack;
  if (WriteJournal() != kRegOk) return Owed(kRegDeleteMarkFailed);
  return GiveBack();
}

}  // namespace

void RecoverSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit) {
  Sibling sibling(toolDirectory, conduit);
  // A creator that cannot be read is left as it is, for a later run: this
  // run does not change it.
  const RegResult code = sibling.Recover();
  if (code != kRegOk && !sibling.ReadFailed()) ShowRegistrationError(code, conduit.displayName);
}

bool InstallSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit) {
  Sibling sibling(toolDirectory, conduit);
  const RegResult code = sibling.Install();
  if (code != kRegOk) {
    ShowRegistrationError(code, conduit.displayName, toolDirectory + conduit.library);
  }
  return code == kRegOk;
}

bool UninstallSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit) {
  Sibling sibling(toolDirectory, conduit);
  const RegResult code = sibling.Uninstall();
  if (code != kRegOk && code != kRegNotOwnConduit) {
    ShowRegistrationError(code, conduit.displayName);
  }
  return code == kRegOk;
}

EarlierToolsStep DecideEarlierTools(const SiblingJournal& journal, const Registration& inForce,
                                    const ConduitDefinition& conduit, std::string* movedTo) {
  movedTo->clear();
  if (IsSiblingFrom(inForce, journal.folder, conduit) ||
      (journal.image && SameRegistration(inForce, journal.image))) {
    return EarlierToolsStep::kNone;
  }
  if (!inForce) return EarlierToolsStep::kNone;
  *movedTo = EarlierToolsFolder(journal, inForce, conduit);
  return movedTo->empty() ? EarlierToolsStep::kNone : EarlierToolsStep::kMoved;
}

RecoveryStep DecideRecovery(const SiblingJournal& journal, const Registration& inForce,
                            const ConduitDefinition& conduit) {
  const bool imageInForce = journal.image && SameRegistration(inForce, journal.image);
  const bool partOfImage = journal.image && inForce && PartOf(*inForce, *journal.image);
  const bool partOfOurs = inForce && PartOf(*inForce, SiblingFrom(journal.folder, conduit));
  switch (journal.phase) {
    case JournalPhase::kTakingOver:
      if (IsSiblingFrom(inForce, journal.folder, conduit)) return RecoveryStep::kRollForward;
      if (IsSiblingFrom(inForce, journal.formerFolder, conduit)) {
        return RecoveryStep::kBackToFormer;
      }
      if (imageInForce || !inForce || partOfImage || partOfOurs) return RecoveryStep::kGiveBack;
      return RecoveryStep::kTakenOver;
    case JournalPhase::kInService:
      if (IsSiblingFrom(inForce, journal.folder, conduit)) return RecoveryStep::kStays;
      if (imageInForce) return RecoveryStep::kGivenBack;
      return RecoveryStep::kTakenOver;
    case JournalPhase::kGivingBack:
      if (imageInForce || !inForce || partOfImage || partOfOurs ||
          IsSiblingFrom(inForce, journal.formerFolder, conduit)) {
        return RecoveryStep::kGiveBack;
      }
      return RecoveryStep::kTakenOver;
  }
  return RecoveryStep::kTakenOver;
}

InstallationPlace PlaceOfInstallation(const std::string& folder, const std::string& toolDirectory,
                                      const ConduitDefinition& conduit) {
  if (SameFolder(folder, toolDirectory)) return InstallationPlace::kHere;
  // Only a folder that still holds our installation can run its tesremove.
  return HoldsInstallation(folder, conduit) ? InstallationPlace::kElsewhere
                                            : InstallationPlace::kGone;
}

std::optional<SiblingJournal> JournalFromCopies(const std::string& damaged,
                                                const std::string& toolDirectory,
                                                const Registration& inForce,
                                                const ConduitDefinition& conduit) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(damaged.data());
  JournalRemains remains = ReadableJournalPart(data, damaged.size());
  if (remains.folder && !PlausibleFolder(*remains.folder)) remains = JournalRemains{};
  for (const std::string& folder :
       JournalCopyFolders(remains.folder, toolDirectory, inForce, conduit)) {
    std::vector<std::uint8_t> bytes;
    if (ReadWholeFile(JournalCopyPath(folder, conduit), &bytes) != FileFound::kRead) continue;
    auto decoded = DecodeSiblingJournal(bytes.data(), bytes.size());
    if (decoded && (SameFolder(decoded->folder, folder) || !FolderExists(decoded->folder))) {
      return decoded;
    }
  }
  return std::nullopt;
}

namespace {

Ownership OursFrom(const std::string& folder, const std::string& toolDirectory,
                   const ConduitDefinition& conduit) {
  switch (PlaceOfInstallation(folder, toolDirectory, conduit)) {
    case InstallationPlace::kHere:
      return {Whose::kOursHere, folder};
    case InstallationPlace::kElsewhere:
      return {Whose::kOursElsewhere, folder};
    case InstallationPlace::kGone:
      break;
  }
  return {Whose::kOursFolderGone, folder};
}

}  // namespace

Ownership DecideSiblingOwnership(const std::optional<SiblingJournal>& journal,
                                 const Registration& inForce, const std::string& toolDirectory,
                                 const ConduitDefinition& conduit) {
  if (!journal) return {inForce ? Whose::kAnotherProgram : Whose::kNothing, {}};
  // What the recovery decides from: the journal after an earlier version's run.
  SiblingJournal decided = *journal;
  std::string movedTo;
  switch (DecideEarlierTools(decided, inForce, conduit, &movedTo)) {
    case EarlierToolsStep::kNone:
      break;
    case EarlierToolsStep::kMoved:
      decided.folder = movedTo;
      decided.formerFolder.clear();
      decided.phase = JournalPhase::kInService;
      break;
  }
  switch (DecideRecovery(decided, inForce, conduit)) {
    case RecoveryStep::kStays:
    case RecoveryStep::kRollForward:
      return OursFrom(decided.folder, toolDirectory, conduit);
    case RecoveryStep::kBackToFormer:
      return OursFrom(decided.formerFolder, toolDirectory, conduit);
    case RecoveryStep::kGiveBack:
      return {Whose::kGiveBackOwed, decided.folder};
    case RecoveryStep::kGivenBack:
      break;
    case RecoveryStep::kTakenOver:
      // Taken over; an earlier version's installation in force may be taken
      // in as ours by the same run.
      return {Whose::kUnknown, {}};
  }
  return {inForce ? Whose::kAnotherProgram : Whose::kNothing, {}};
}

}  // namespace tes

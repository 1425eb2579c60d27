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
#include <optional>
#include <string>

#include "Shared/filesystem.h"
#include "Shared/ownassert.h"
#include "platform/services.h"
#include "tesinstall/backup_file.h"
#include "tesinstall/conduit_calls.h"
#include "tesinstall/conduit_library_check.h"
#include "tesinstall/install_marks.h"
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
// the rest as a newly installed creator has them. A priority the conduit
// manager chooses (ours: never set) is not compared; a priority not yet set
// may be anything.
bool PartOf(const CConduitRegistration& r, const CConduitRegistration& target,
            bool targetPriorityKnown) {
  bool cut = false;
  for (const FieldOf& field : kWriteOrder) {
    if (field.kind == Field::kPriority && (cut || !targetPriorityKnown)) continue;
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

// Our sibling from the folder, whole; with its priority when known.
bool IsSiblingFrom(const Registration& r, const std::string& folder,
                   const ConduitDefinition& conduit,
                   std::optional<std::int32_t> priority = std::nullopt) {
  if (!r || folder.empty()) return false;
  CConduitRegistration ours = SiblingFrom(folder, conduit);
  ours.priority = priority ? *priority : r->priority;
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
  RegResult WriteJournal() {
    return WriteSiblingJournal(creator_, journal_) ? kRegOk : kRegSetMarkFailed;
  }
  // The failure of a step once the journal holds something to give back.
  RegResult Owed(RegResult code) const { return journal_.image ? kRegRestoreFailed : code; }

  RegResult MigrateLegacy();
  RegResult GiveBack();
  RegResult Finish();
  void TakenOver();
  void ForgetLeftovers();
  bool FolderExists(const std::string& folder) const;

  std::string toolDirectory_;
  const ConduitDefinition& conduit_;
  std::string creator_;
  Registration inForce_;
  bool journaled_ = false;
  bool readFailed_ = false;
  bool gaveBack_ = false;  // this run gave back what our sibling replaced
  SiblingJournal journal_;
  // Backup files of earlier versions found for this creator, deleted once
  // what they hold is in the journal or in force.
  std::vector<std::string> legacyBackups_;
};

// One folder, by its long or its short name.
bool SameFolder(const std::string& a, const std::string& b) {
  return EqualNoCase(a, b) || CurrentServices().files->SameFolder(a, b);
}

bool Sibling::FolderExists(const std::string& folder) const {
  std::string path = folder;
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  return !path.empty() && FileExists(path);
}

// An installation made by an earlier version of the tools: its mark, its
// values beside the marks and its backup file (beside its library, or where
// a value says) are taken into a journal once, then go.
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
  if (marked && !libraryFolder.empty()) places.push_back(libraryFolder + conduit_.backupFile);
  places.push_back(toolDirectory_ + conduit_.backupFile);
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
  for (const std::string& place : places) {
    CConduitRegistration held;
    const BackupFile found = ReadBackupFile(place, &held);
    if (found == BackupFile::kMissing) continue;
    if (found == BackupFile::kUnusable) {
      TES_REPORT_FAILED_CHECK();
      return kRegRestoreFailed;  // it may hold the only copy: kept, and told
    }
    legacyBackups_.push_back(place);
    if (!image) image = held;
  }
  // Our sibling in force without a journal: marked by an earlier version,
  // or from this very folder.
  const bool oursInForce =
      !libraryFolder.empty() && (marked || EqualNoCase(libraryFolder, toolDirectory_));
  if (!anyValue && legacyBackups_.empty() && !oursInForce) return kRegOk;

  std::string folder = libraryFolder;
  if (folder.empty() && sibling) folder = PathDirectory(*sibling);
  if (folder.empty() && writing) folder = PathDirectory(*writing);
  if (folder.empty() && !legacyBackups_.empty()) folder = PathDirectory(legacyBackups_.front());
  if (folder.empty()) folder = toolDirectory_;
  journal_ = SiblingJournal{};
  journal_.folder = folder;
  journal_.image = image;
  journaled_ = true;
  if (!libraryFolder.empty()) {
    journal_.phase = JournalPhase::kInService;
    journal_.ourPriority = inForce_->priority;
  } else if (!inForce_ ||
             (image && PartOf(*inForce_, *image, true) && !SameRegistration(inForce_, image)) ||
             (writing &&
              PartOf(*inForce_, SiblingFrom(PathDirectory(*writing), conduit_), false))) {
    // A restore owed, or a write of ours that stopped: given back.
    journal_.phase = JournalPhase::kGivingBack;
  } else {
    // What the backup held is in force, or another party's registration:
    // nothing of ours to finish.
    journaled_ = false;
    if (image && !SameRegistration(inForce_, image)) {
      ShowRegistrationError(kRegTakenOver, conduit_.displayName);
    }
  }
  if (journaled_ && !WriteSiblingJournal(creator_, journal_)) return Owed(kRegSetMarkFailed);
  ForgetLeftovers();
  if (!journaled_ && marked && DeleteInstallMark(creator_) != kRegOk) return kRegDeleteMarkFailed;
  return kRegOk;
}

// What an earlier version left (values beside the marks, backup files) goes
// once nothing depends on it; a failure only leaves it for a later run.
void Sibling::ForgetLeftovers() {
  for (LegacyValue value : kLegacyValues) {
    if (!ForgetLegacyValue(creator_, value)) TES_REPORT_FAILED_CHECK();
  }
  for (const std::string& place : legacyBackups_) {
    if (!DeleteBackupFile(place)) TES_REPORT_FAILED_CHECK();
  }
  legacyBackups_.clear();
}

// The journal and the mark go; the user is told once.
void Sibling::TakenOver() {
  ShowRegistrationError(inForce_ ? kRegTakenOver : kRegTakenOut, conduit_.displayName);
  if (!EraseSiblingJournal(creator_)) {
    // Kept, it must no longer hold what it would give back once that party
    // takes its own conduit out.
    TES_REPORT_FAILED_CHECK();
    journal_.image.reset();
    if (!WriteSiblingJournal(creator_, journal_)) TES_REPORT_FAILED_CHECK();
  }
  journaled_ = false;
  if (HasInstallMark(creator_) && DeleteInstallMark(creator_) != kRegOk) {
    TES_REPORT_FAILED_CHECK();
  }
}

RegResult Sibling::Finish() {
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
  if (!SameRegistration(inForce_, journal_.image)) {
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

RegResult Sibling::Recover() {
  readFailed_ = true;
  switch (ReadSiblingJournal(creator_, &journal_)) {
    case JournalFound::kUnknown:
      return kRegRestoreFailed;  // it may hold what is owed: nothing is changed on a guess
    case JournalFound::kMissing:
      journaled_ = false;
      if (RegResult code = ReadInForce()) return code;
      if (RegResult code = MigrateLegacy()) return code;
      if (!journaled_) return kRegOk;
      break;
    case JournalFound::kRead:
      journaled_ = true;
      if (RegResult code = ReadInForce()) return Owed(code);
      break;
  }
  readFailed_ = false;
  const bool imageInForce = journal_.image && SameRegistration(inForce_, journal_.image);
  const bool partOfImage = journal_.image && inForce_ && PartOf(*inForce_, *journal_.image, true);
  const bool partOfOurs =
      inForce_ && PartOf(*inForce_, SiblingFrom(journal_.folder, conduit_), false);
  switch (journal_.phase) {
    case JournalPhase::kTakingOver:
      if (IsSiblingFrom(inForce_, journal_.folder, conduit_)) {
        journal_.phase = JournalPhase::kInService;  // rolled forward
        journal_.formerFolder.clear();
        journal_.ourPriority = inForce_->priority;
        return WriteJournal();
      }
      if (IsSiblingFrom(inForce_, journal_.formerFolder, conduit_, journal_.ourPriority)) {
        journal_.phase = JournalPhase::kInService;  // nothing was taken out yet
        journal_.folder = journal_.formerFolder;
        journal_.formerFolder.clear();
        return WriteJournal();
      }
      if (imageInForce || !inForce_ || partOfImage || partOfOurs) {
        journal_.phase = JournalPhase::kGivingBack;  // rolled back
        journal_.formerFolder.clear();
        if (RegResult code = WriteJournal()) return Owed(code);
        return GiveBack();
      }
      TakenOver();
      return kRegOk;
    case JournalPhase::kInService:
      if (IsSiblingFrom(inForce_, journal_.folder, conduit_, journal_.ourPriority)) return kRegOk;
      // Written over, or taken out, by someone else: no run of ours takes
      // ours out in service.
      TakenOver();
      return kRegOk;
    case JournalPhase::kGivingBack:
      if (imageInForce || !inForce_ || partOfImage || partOfOurs ||
          IsSiblingFrom(inForce_, journal_.formerFolder, conduit_)) {
        return GiveBack();
      }
      TakenOver();
      return kRegOk;
  }
  return kRegOk;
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
      IsSiblingFrom(inForce_, toolDirectory_, conduit_, journal_.ourPriority)) {
    return SetInstallMark(creator_, kInstallMarkValue) == kRegOk ? kRegOk : kRegSetMarkFailed;
  }
  // Taking over: what is in force is kept in the journal (or the one kept
  // already, when our sibling of another folder or nothing is in force).
  SiblingJournal next;
  next.phase = JournalPhase::kTakingOver;
  next.folder = toolDirectory_;
  if (journaled_) {
    next.image = journal_.image;
    if (IsSiblingFrom(inForce_, journal_.folder, conduit_, journal_.ourPriority)) {
      next.formerFolder = journal_.folder;
      next.ourPriority = journal_.ourPriority;
    }
  } else if (!IsSiblingFrom(inForce_, toolDirectory_, conduit_)) {
    next.image = inForce_;
  }
  journal_ = next;
  if (!WriteSiblingJournal(creator_, journal_)) {
    TES_REPORT_FAILED_CHECK();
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
    return WriteJournal();
  }
  // The one rollback: our sibling of the former folder stays when it was
  // not taken out yet; otherwise what was in force before is given back.
  TES_REPORT_FAILED_CHECK();
  RegResult back = ReadInForce();
  if (back == kRegOk &&
      IsSiblingFrom(inForce_, journal_.formerFolder, conduit_, journal_.ourPriority)) {
    journal_.phase = JournalPhase::kInService;
    journal_.folder = journal_.formerFolder;
    journal_.formerFolder.clear();
    back = WriteJournal();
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
  if (!SameFolder(journal_.folder, toolDirectory_) && FolderExists(journal_.folder)) {
    ShowRegistrationError(kRegInstalledElsewhere, conduit_.displayName, journal_.folder);
    return kRegNotOwnConduit;
  }
  journal_.phase = JournalPhase::kGivingBack;
  if (!WriteSiblingJournal(creator_, journal_)) return Owed(kRegDeleteMarkFailed);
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

}  // namespace tes

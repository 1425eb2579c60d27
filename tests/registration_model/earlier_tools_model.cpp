// The earlier version's sibling operations (earlier_tools_model.h): the
// code of that version, with the helpers it alone had.
#include "tests/registration_model/earlier_tools_model.h"

#include <optional>
#include <string>

#include "Shared/filesystem.h"
#include "Shared/ownassert.h"
#include "platform/services.h"
#include "tesinstall/backup_file.h"
#include "tesinstall/conduit_calls.h"
#include "tesinstall/install_marks.h"
#include "tesinstall/owed_copies.h"

namespace tes::testing::earlier {
namespace {

// --- What the earlier version alone wrote: its values and backup files ---

bool RecordBackupLocation(const std::string& creator, const std::string& path) {
  return WriteLegacyValue(creator, LegacyValue::kBackup, path);
}
std::optional<std::string> RecordedBackupLocation(const std::string& creator, bool* unsure) {
  return ReadLegacyValue(creator, LegacyValue::kBackup, unsure);
}
bool ForgetBackupLocation(const std::string& creator) {
  return ForgetLegacyValue(creator, LegacyValue::kBackup);
}
bool RecordBackupCopy(const std::string& creator, const std::string& path) {
  return WriteLegacyValue(creator, LegacyValue::kBackupCopy, path);
}
std::optional<std::string> RecordedBackupCopy(const std::string& creator, bool* unsure) {
  return ReadLegacyValue(creator, LegacyValue::kBackupCopy, unsure);
}
bool ForgetBackupCopy(const std::string& creator) {
  return ForgetLegacyValue(creator, LegacyValue::kBackupCopy);
}
bool RecordSibling(const std::string& creator, const std::string& library) {
  return WriteLegacyValue(creator, LegacyValue::kSibling, library);
}
std::optional<std::string> RecordedSibling(const std::string& creator, bool* unsure) {
  return ReadLegacyValue(creator, LegacyValue::kSibling, unsure);
}
bool ForgetSibling(const std::string& creator) {
  return ForgetLegacyValue(creator, LegacyValue::kSibling);
}
bool BeginWriting(const std::string& creator, const std::string& library) {
  return WriteLegacyValue(creator, LegacyValue::kWriting, library);
}
std::optional<std::string> NameBeingWritten(const std::string& creator, bool* unsure) {
  return ReadLegacyValue(creator, LegacyValue::kWriting, unsure);
}
bool EndWriting(const std::string& creator) {
  return ForgetLegacyValue(creator, LegacyValue::kWriting);
}

bool WriteBackupFile(const std::string& path, const CConduitRegistration& record) {
  return WriteWholeFile(path, EncodeConduitRegistration(record));
}
bool CopyBackupFile(const std::string& from, const std::string& to) {
  Files& files = *CurrentServices().files;
  const std::string temporary = to + ".tmp";
  if (files.Copy(from, temporary) && files.Rename(temporary, to)) return true;
  if (files.Exists(temporary)) files.Delete(temporary);
  return false;
}

// Who holds the registration in force under a sibling's creator.
enum class Holder {
  kNobody,
  kThisInstallation,     // our sibling library in this tool folder
  kEarlierInstallation,  // our sibling library in another folder, its backup beside it, marked
                         // or recorded
  kUnfinishedWrite,      // a write of ours that stopped (its name, or none)
  kOtherParty,           // whatever cannot be shown to be ours
};

// What a run finds for one sibling before it changes anything.
struct Found {
  std::string creator;
  Holder holder = Holder::kNobody;
  std::string registeredName;
  std::string library;     // our sibling library in this tool folder
  std::string backupHere;  // the backup file in this tool folder
  // Where the registration our sibling replaced is held, when it is.
  std::optional<std::string> pendingBackup;
  // The values beside the mark, as read.
  std::optional<std::string> recorded;
  std::optional<std::string> copy;
  std::optional<std::string> writing;
  std::optional<std::string> sibling;
  bool marked = false;
  // The registry refused to show a mark or a record: what is ours cannot be
  // told, and nothing may be changed on a guess.
  bool unsure = false;
};

// Whether a backup file is there. Only a file found missing counts as
// missing: one that cannot be looked at may still hold a registration.
bool BackupThere(const std::string& path) {
  CConduitRegistration unused;
  return ReadBackupFile(path, &unused) != BackupFile::kMissing;
}

int Find(const std::string& toolDirectory, const ConduitDefinition& conduit, Found* found) {
  found->creator = conduit.creator;
  found->library = toolDirectory + conduit.library;
  found->backupHere = toolDirectory + conduit.backupFile;
  RegisteredName registered;
  if (int code = ReadRegisteredName(conduit.creator, &registered)) return code;
  found->registeredName = registered.name;
  found->recorded = RecordedBackupLocation(conduit.creator, &found->unsure);
  found->copy = RecordedBackupCopy(conduit.creator, &found->unsure);
  found->writing = NameBeingWritten(conduit.creator, &found->unsure);
  found->sibling = RecordedSibling(conduit.creator, &found->unsure);
  found->marked = HasInstallMark(conduit.creator, &found->unsure);
  // The recorded place first; a copy that a carry-over was making, when the
  // source is gone; then this folder's.
  if (found->recorded && BackupThere(*found->recorded)) {
    found->pendingBackup = found->recorded;
  } else if (found->copy && BackupThere(*found->copy)) {
    found->pendingBackup = found->copy;
  } else if (BackupThere(found->backupHere)) {
    found->pendingBackup = found->backupHere;
  }
  const std::optional<std::string>& writing = found->writing;
  // An unfinished write of a registration that only a backup could give
  // back counts only while that backup is there; one of our sibling always.
  const bool unfinished =
      writing &&
      (registered.kind == RegisteredName::kWithoutName || EqualNoCase(registered.name, *writing)) &&
      (found->pendingBackup || EqualNoCase(PathFileName(*writing), conduit.library));
  if (registered.kind == RegisteredName::kNothing) {
    found->holder = Holder::kNobody;
  } else if (unfinished) {
    found->holder = Holder::kUnfinishedWrite;
  } else if (registered.kind == RegisteredName::kNamed &&
             EqualNoCase(registered.name, found->library)) {
    found->holder = Holder::kThisInstallation;
  } else if (registered.kind == RegisteredName::kNamed &&
             EqualNoCase(PathFileName(registered.name), conduit.library) &&
             BackupThere(PathDirectory(registered.name) + conduit.backupFile) &&
             (found->marked ||
              (found->recorded && EqualNoCase(*found->recorded, PathDirectory(registered.name) +
                                                                    conduit.backupFile)))) {
    found->holder = Holder::kEarlierInstallation;
    // What that installation replaced lies beside its library.
    found->pendingBackup = PathDirectory(registered.name) + conduit.backupFile;
  } else if (registered.kind == RegisteredName::kNamed && found->sibling &&
             EqualNoCase(registered.name, *found->sibling)) {
    // The sibling we registered last, from another folder; what it replaced
    // is wherever the record says (or gone, when its backup was deleted).
    found->holder = Holder::kEarlierInstallation;
  } else {
    found->holder = Holder::kOtherParty;
  }
  return kRegOk;
}

// Re-creates a saved registration; it does not depend on Tessary for
// Windows. The name being written is recorded first, so that a write that
// stops half-way - and whose clean-up is refused too - is recognised as ours
// later and never taken for the real registration (nor backed up over it).
int PutBack(const std::string& creator, const CConduitRegistration& record) {
  if (!BeginWriting(creator, record.name)) return kRegRestoreFailed;
  const int code = WriteRegistrationFields(creator, record);
  if (code == kRegOk) {
    // Not confirmed while the marker stays: the next tesremove writes it again.
    return EndWriting(creator) ? kRegOk : kRegRestoreFailed;
  }
  TES_REPORT_FAILED_CHECK();
  // Half-written: taken out again. A creator that could not even be installed
  // holds nothing of this write.
  if (code == kRegInstallCreatorFailed || RemoveConduit(creator) == kRegOk) {
    if (!EndWriting(creator)) TES_REPORT_FAILED_CHECK();
  }
  return kRegRestoreFailed;
}

// A backup whose registration is in force again has done its job.
void DiscardBackup(const std::string& path) {
  if (!DeleteBackupFile(path)) TES_REPORT_FAILED_CHECK();
}

// Whether a backup file holds exactly this registration.
bool Holds(const std::string& path, const CConduitRegistration& registration) {
  CConduitRegistration held;
  return ReadBackupFile(path, &held) == BackupFile::kRead && held == registration;
}

// Another copy of a backup that holds exactly the registration in force
// (left by a carry-over or a restore that stopped before deleting it).
void DiscardCopyOf(const std::string& path, const CConduitRegistration& inForce) {
  if (Holds(path, inForce)) DiscardBackup(path);
}

// Every other place known to hold a copy of the backup just discarded.
void DiscardOtherCopies(const Found& found, const CConduitRegistration& held) {
  for (const std::optional<std::string>& place :
       {std::optional<std::string>(found.backupHere), found.recorded, found.copy}) {
    if (place && !EqualNoCase(*place, *found.pendingBackup)) DiscardCopyOf(*place, held);
  }
}

// The records of where the backup lies, once it is gone; false when one
// stays.
bool ForgetBackupRecords(const Found& found) {
  const std::string creator = found.creator;
  bool forgotten = true;
  if (found.recorded && !ForgetBackupLocation(creator)) forgotten = false;
  if (found.copy && !ForgetBackupCopy(creator)) forgotten = false;
  if (!forgotten) TES_REPORT_FAILED_CHECK();
  return forgotten;
}

// A carry-over given up: its copy goes (when it holds exactly what the
// source holds) and so does its record, while the source stays recorded.
void DropCarriedCopy(const std::string& creator, const std::string& source,
                     const std::string& copy) {
  CConduitRegistration held;
  if (ReadBackupFile(source, &held) != BackupFile::kRead) return;  // the copy may be all there is
  DiscardCopyOf(copy, held);
  if (!ForgetBackupCopy(creator)) TES_REPORT_FAILED_CHECK();
}

// Our sibling (or an unfinished write of ours) is in force, or nothing is:
// the registration it replaced is read first, then ours taken out and that
// one put back; backup, its record and the mark go only once it is back.
int TakeOutAndRestore(const ConduitDefinition& conduit, const Found& found) {
  const std::string creator = conduit.creator;
  CConduitRegistration replaced;
  BackupFile backup = BackupFile::kMissing;
  if (found.pendingBackup) backup = ReadBackupFile(*found.pendingBackup, &replaced);
  if (backup == BackupFile::kUnusable) {
    TES_REPORT_FAILED_CHECK();
    return kRegRestoreFailed;  // nothing changed; backup and mark stay
  }
  if (found.holder != Holder::kNobody) {
    if (int code = RemoveConduit(creator)) return code;
  }
  if (backup == BackupFile::kRead) {
    if (int code = PutBack(creator, replaced)) return code;  // backup and mark stay
    DiscardBackup(*found.pendingBackup);
    DiscardOtherCopies(found, replaced);
  }
  ForgetBackupRecords(found);
  if (found.sibling && !ForgetSibling(creator)) TES_REPORT_FAILED_CHECK();
  // A write of ours that did not finish is out now (a restore above wrote
  // and cleared a marker of its own).
  if (found.writing && backup != BackupFile::kRead && !EndWriting(creator)) {
    TES_REPORT_FAILED_CHECK();
  }
  if (found.holder == Holder::kThisInstallation) return DeleteInstallMark(creator);
  if (HasInstallMark(creator)) return DeleteInstallMark(creator);
  // Nothing in force and nothing held: there was nothing of ours.
  return backup == BackupFile::kRead || found.holder != Holder::kNobody ? kRegOk
                                                                        : kRegNotOwnConduit;
}

// Another party's registration is in force: it is left alone. What we kept
// for it and no longer guards anything goes: a backup holding exactly that
// registration (an install that stopped before taking it out, or a restore
// that stopped before its clean-up), and a mark with no backup left. A
// sibling of ours registered from another folder is never here: it is
// known by its record, or by its backup and mark, or by its own folder.
void TidyAroundAnotherPartys(const ConduitDefinition& conduit, const Found& found) {
  const std::string creator = conduit.creator;
  if (found.pendingBackup) {
    std::optional<CConduitRegistration> inForce;
    if (ReadRegistration(creator, &inForce) != kRegOk || !inForce) return;
    if (!Holds(*found.pendingBackup, *inForce)) {
      return;  // it holds another registration: kept for tesremove to tell
    }
    DiscardBackup(*found.pendingBackup);
    DiscardOtherCopies(found, *inForce);
  }
  if (!ForgetBackupRecords(found)) return;
  // Neither a sibling of ours nor a write of ours is in force.
  if (found.sibling && !ForgetSibling(creator)) TES_REPORT_FAILED_CHECK();
  if (found.writing && !EndWriting(creator)) TES_REPORT_FAILED_CHECK();
  if (HasInstallMark(creator) && DeleteInstallMark(creator) != kRegOk) {
    TES_REPORT_FAILED_CHECK();
  }
}

}  // namespace

bool EarlierInstallSiblingConduit(const std::string& toolDirectory,
                                  const ConduitDefinition& conduit) {
  const std::string creator = conduit.creator;
  int code = kRegOk;
  if (!FileExists(toolDirectory + conduit.library)) {
    TES_REPORT_FAILED_CHECK();
    code = kRegFileNotFound;
  }
  // The conduit in force is taken out below; check first what registering
  // the sibling needs, so that nothing is removed that could not be replaced.
  if (code == kRegOk) code = Guard(true);
  Found found;
  if (code == kRegOk) code = Find(toolDirectory, conduit, &found);
  if (code == kRegOk && found.unsure) code = kRegSetMarkFailed;

  // Keep what the sibling replaces before anything is taken out: another
  // party's registration is written to this folder's backup; a backup that
  // already holds what an earlier installation replaced is carried over.
  std::optional<CConduitRegistration> inForce;
  bool wroteBackup = false;
  std::optional<std::string> carriedFrom;
  if (code == kRegOk && found.holder != Holder::kNobody &&
      found.holder != Holder::kUnfinishedWrite) {
    if (ReadRegistration(creator, &inForce) != kRegOk) code = kRegBackupSaveFailed;
  }
  // A backup kept from before this run: a restore is still owed for it, or
  // it holds exactly the registration in force (an install that stopped
  // before taking that out) and serves as this run's backup.
  const bool keptBackup =
      found.pendingBackup &&
      (found.holder != Holder::kOtherParty || (inForce && Holds(*found.pendingBackup, *inForce)));
  bool recordedNow = false;
  if (code == kRegOk && found.holder == Holder::kOtherParty && inForce && !keptBackup) {
    // Recorded first: a run that stops after the write leaves a backup that
    // is found from any folder.
    recordedNow = RecordBackupLocation(creator, found.backupHere);
    if (!recordedNow) {
      code = kRegSetMarkFailed;
    } else if (WriteBackupFile(found.backupHere, *inForce)) {
      wroteBackup = true;
    } else {
      code = kRegBackupSaveFailed;
    }
  } else if (code == kRegOk && keptBackup) {
    // The kept backup stays recorded where it lies until the new sibling is
    // registered; a copy made into this folder is recorded as such first, so
    // that deleting either folder meanwhile leaves one that is found.
    const std::string& source = *found.pendingBackup;
    if ((!found.recorded || !EqualNoCase(*found.recorded, source)) &&
        !RecordBackupLocation(creator, source)) {
      code = kRegSetMarkFailed;
    }
    if (code == kRegOk && !EqualNoCase(source, found.backupHere)) {
      if (!RecordBackupCopy(creator, found.backupHere)) {
        code = kRegSetMarkFailed;
      } else if (CopyBackupFile(source, found.backupHere)) {
        carriedFrom = source;
      } else {
        code = kRegBackupSaveFailed;
      }
    }
  }
  if (code != kRegOk && code != kRegFileNotFound && code != kRegNoDesktop) {
    TES_REPORT_FAILED_CHECK();
  }

  // The mark goes in before the conduit in force comes out, and the name
  // about to be written before the write: whenever the replaced registration
  // is not in force, its backup, its record and the mark are there.
  bool markedNow = false;
  if (code == kRegOk) {
    markedNow = !HasInstallMark(creator);
    code = SetInstallMark(creator, kInstallMarkValue);
  }
  bool removed = false;
  if (code == kRegOk) {
    code = RemoveConduit(creator);
    removed = code == kRegOk;
  }
  bool writing = false;
  if (removed) {
    writing = BeginWriting(creator, found.library);
    if (!writing) code = kRegSetMarkFailed;
  }
  // The guard passed above; asking again now could only fail after the
  // conduit in force is out.
  if (removed && code == kRegOk) {
    code = RegisterConduitFields(creator, found.library, conduit.directory, conduit.remote,
                                 conduit.file);
  }
  if (removed && code == kRegOk) {
    // The sibling is recorded before the marker goes: until both are done
    // it counts as an unfinished write of ours, afterwards as the sibling we
    // registered; from any folder, never as another party's.
    if (!RecordSibling(creator, found.library) || !EndWriting(creator)) {
      TES_REPORT_FAILED_CHECK();
    }
    // The copy becomes the backup; the source goes once that is recorded.
    if (carriedFrom) {
      if (RecordBackupLocation(creator, found.backupHere)) {
        if (!ForgetBackupCopy(creator)) TES_REPORT_FAILED_CHECK();
        DiscardBackup(*carriedFrom);
      } else {
        TES_REPORT_FAILED_CHECK();
      }
    }
  }

  bool restoreFailed = false;
  if (removed && code != kRegOk) {
    // Put back what was in force, so that it is not left only in a backup.
    if (RemoveConduit(creator) != kRegOk) {
      restoreFailed = inForce.has_value() || keptBackup;  // our half-written sibling stays
    } else if (inForce) {
      restoreFailed = PutBack(creator, *inForce) != kRegOk;
    } else if (writing && !EndWriting(creator)) {
      TES_REPORT_FAILED_CHECK();
    }
    if (!restoreFailed) {
      // As before the run: a backup written now holds what is in force again.
      if (wroteBackup) DiscardBackup(found.backupHere);
      if (recordedNow && !ForgetBackupLocation(creator)) TES_REPORT_FAILED_CHECK();
      if (carriedFrom) DropCarriedCopy(creator, *carriedFrom, found.backupHere);
      if (markedNow && !keptBackup && DeleteInstallMark(creator) != kRegOk) {
        TES_REPORT_FAILED_CHECK();
      }
    }
  } else if (!removed && code != kRegOk) {
    // Refused before anything was taken out: what this run kept for the
    // registration in force, which is still there, guards nothing.
    if (wroteBackup) DiscardBackup(found.backupHere);
    if (recordedNow && !ForgetBackupLocation(creator)) TES_REPORT_FAILED_CHECK();
    if (carriedFrom) DropCarriedCopy(creator, *carriedFrom, found.backupHere);
    if (markedNow && !keptBackup && HasInstallMark(creator) &&
        DeleteInstallMark(creator) != kRegOk) {
      TES_REPORT_FAILED_CHECK();
    }
  }
  if (code != kRegOk) ShowRegistrationError(code, conduit.displayName);
  if (restoreFailed) ShowRegistrationError(kRegRestoreFailed, conduit.displayName);
  return code == kRegOk;
}

bool EarlierUninstallSiblingConduit(const std::string& toolDirectory,
                                    const ConduitDefinition& conduit) {
  Found found;
  int code = Find(toolDirectory, conduit, &found);
  if (code == kRegOk && found.unsure) {
    // Tried again later; a backup that may be owed a restore stays.
    TES_REPORT_FAILED_CHECK();
    code = found.pendingBackup ? kRegRestoreFailed : kRegDeleteMarkFailed;
  }
  if (code == kRegOk) {
    switch (found.holder) {
      case Holder::kOtherParty:
        code = kRegNotOwnConduit;  // not ours to change
        TidyAroundAnotherPartys(conduit, found);
        break;
      case Holder::kEarlierInstallation:
        code = kRegNotOwnConduit;  // that folder's tesremove takes it out
        // A copy here of the backup beside it (a carry-over that stopped
        // before deleting its source) has nothing left to keep.
        if (found.pendingBackup && !EqualNoCase(*found.pendingBackup, found.backupHere)) {
          CConduitRegistration held;
          if (ReadBackupFile(*found.pendingBackup, &held) == BackupFile::kRead) {
            DiscardCopyOf(found.backupHere, held);
          }
        }
        break;
      case Holder::kThisInstallation:
      case Holder::kUnfinishedWrite:
      case Holder::kNobody:
        code = TakeOutAndRestore(conduit, found);
        break;
    }
  }
  if (code != kRegOk && code != kRegNotOwnConduit) {
    ShowRegistrationError(code, conduit.displayName);
  }
  return code == kRegOk;
}

}  // namespace tes::testing::earlier

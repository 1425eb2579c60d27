#include "tesinstall/regserv.h"

#include <cstring>
#include <vector>

#include "Shared/filesystem.h"
#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "platform/services.h"
#include "tesinstall/conduit_manager_api.h"

namespace tes {

const ConduitDefinition kTypConduit = {"Tsry", "tessync.dll", "Tessary", "TessaryDB", "Tessary.ppd",
                                       "",     "TYP conduit"};
const ConduitDefinition kDatebookConduit = {
    "date", "tydatcn.dll", "datebook", "DatebookDB", "tydate.dat", "date.bak", "Datebook conduit"};
const ConduitDefinition kAddressBookConduit = {
    "addr", "tyabcn.dll", "address", "AddressDB", "tyaddr.dat", "addr.bak", "Address Book conduit"};

namespace {

constexpr std::size_t kFieldBuffer = 300;                // registration fields as read
constexpr std::size_t kOwnNameBuffer = 256;              // the name compared by IsOwnConduit
constexpr std::size_t kNotifierBuffer = 260;             // one notifier path
constexpr std::uint64_t kMaxBackupFileSize = 16u << 20;  // far beyond any registration

CConduitManagerApi& Api() { return ConduitManagerApi(); }

// The guard of every registration operation: the conduit manager loaded,
// the table resolved and, where asked for, Tessary for Windows installed.
int Guard(bool desktopCheck) {
  if (!Api().CondMgrLoaded()) {
    TES_REPORT_FAILED_CHECK();
    return kRegNoCondMgr;
  }
  if (!Api().Resolved()) {
    TES_REPORT_FAILED_CHECK();
    return kRegNotResolved;
  }
  if (desktopCheck && !IsDesktopInstalled()) {
    TES_REPORT_FAILED_CHECK();
    return kRegNoDesktop;
  }
  return kRegOk;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// A text getter of the table into a buffer of bufferSize bytes. Whatever the
// library leaves there, nothing past the buffer is read.
std::int32_t GetText(CmCall call, const std::string& creator, std::size_t bufferSize,
                     std::string* text) {
  std::vector<char> buffer(bufferSize, '\0');
  auto size = static_cast<std::int32_t>(bufferSize);
  const std::int32_t result = Api().Entry<CmGetTextFn>(call)(creator.c_str(), buffer.data(), &size);
  if (result == 0) text->assign(buffer.data(), strnlen(buffer.data(), bufferSize));
  return result;
}

// The fields after the creator, in the order they are read and written.
struct Field {
  CmCall get;
  CmCall set;
  std::string CConduitRegistration::*text;
  std::int32_t CConduitRegistration::*number;
  int setFailure;
};
const Field kFields[] = {
    {kCmGetCreatorName, kCmSetCreatorName, &CConduitRegistration::name, nullptr, kRegSetNameFailed},
    {kCmGetCreatorDirectory, kCmSetCreatorDirectory, &CConduitRegistration::directory, nullptr,
     kRegSetDirectoryFailed},
    {kCmGetCreatorRemote, kCmSetCreatorRemote, &CConduitRegistration::remote, nullptr,
     kRegSetRemoteFailed},
    {kCmGetCreatorFile, kCmSetCreatorFile, &CConduitRegistration::file, nullptr, kRegSetFileFailed},
    {kCmGetCreatorIntegrate, kCmSetCreatorIntegrate, nullptr, &CConduitRegistration::integrate,
     kRegSetIntegrateFailed},
    {kCmGetCreatorInfo, kCmSetCreatorInfo, &CConduitRegistration::info, nullptr, kRegSetInfoFailed},
    {kCmGetCreatorPriority, kCmSetCreatorPriority, nullptr, &CConduitRegistration::priority,
     kRegSetPriorityFailed},
    {kCmGetCreatorUser, kCmSetCreatorUser, &CConduitRegistration::user, nullptr, kRegSetUserFailed},
    {kCmGetCreatorTitle, kCmSetCreatorTitle, &CConduitRegistration::title, nullptr,
     kRegSetTitleFailed},
    {kCmGetCreatorModule, kCmSetCreatorModule, &CConduitRegistration::module, nullptr,
     kRegSetModuleFailed},
    {kCmGetCreatorArgument, kCmSetCreatorArgument, &CConduitRegistration::argument, nullptr,
     kRegSetArgumentFailed},
};

// Backup files are written beside their final name and moved into place, so
// an interrupted write never destroys an earlier good backup.
std::string TemporaryPathFor(const std::string& path) { return path + ".tmp"; }

void DiscardTemporary(const std::string& temporary) {
  Files& files = *CurrentServices().files;
  if (files.Exists(temporary)) files.Delete(temporary);
}

bool WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  Files& files = *CurrentServices().files;
  const std::string temporary = TemporaryPathFor(path);
  bool written = false;
  {
    auto file = files.Open(temporary, OpenMode::kCreateWrite);
    written = file && (bytes.empty() || file->Write(bytes.data(), bytes.size()));
  }
  if (written && files.Rename(temporary, path)) return true;
  DiscardTemporary(temporary);
  return false;
}

bool CopyFileAtomically(const std::string& from, const std::string& to) {
  Files& files = *CurrentServices().files;
  const std::string temporary = TemporaryPathFor(to);
  if (files.Copy(from, temporary) && files.Rename(temporary, to)) return true;
  DiscardTemporary(temporary);
  return false;
}

// The backup file as found: missing, read into a registration, or there but
// unusable (unreadable, cut short, malformed).
enum class BackupFile { kMissing, kRead, kUnusable };

BackupFile ReadBackupFile(const std::string& path, CConduitRegistration* record) {
  OpenError error = OpenError::kNone;
  auto file = CurrentServices().files->Open(path, OpenMode::kRead, &error);
  if (!file) return error == OpenError::kNotFound ? BackupFile::kMissing : BackupFile::kUnusable;
  auto size = file->Size();
  if (!size || *size > kMaxBackupFileSize) return BackupFile::kUnusable;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  std::size_t total = 0;
  while (total < bytes.size()) {
    std::size_t got = 0;
    if (!file->Read(bytes.data() + total, bytes.size() - total, &got)) {
      return BackupFile::kUnusable;
    }
    if (got == 0) break;
    total += got;
  }
  auto decoded = DecodeConduitRegistration(bytes.data(), total);
  if (!decoded) return BackupFile::kUnusable;
  *record = *decoded;
  return BackupFile::kRead;
}

bool BackupMissing(const std::string& path) {
  CConduitRegistration unused;
  return ReadBackupFile(path, &unused) == BackupFile::kMissing;
}

// Whether a registered library is one of the product's own, from whatever
// folder it was registered: such a registration is never another party's.
bool IsProductLibrary(const std::string& registeredName) {
  const std::string file = Lower(PathFileName(registeredName));
  for (const ConduitDefinition* conduit : {&kTypConduit, &kDatebookConduit, &kAddressBookConduit}) {
    if (file == Lower(conduit->library)) return true;
  }
  return false;
}

// The record's fields after CmInstallCreator, without any guard.
int WriteRegistrationFields(const std::string& creator, const CConduitRegistration& record) {
  if (Api().Entry<CmInstallCreatorFn>(kCmInstallCreator)(creator.c_str(), 0) != 0) {
    TES_REPORT_FAILED_CHECK();
    return kRegInstallCreatorFailed;
  }
  for (const Field& field : kFields) {
    std::int32_t result = 0;
    if (field.text) {
      const std::string& text = record.*field.text;
      if (text.empty()) continue;
      result = Api().Entry<CmSetTextFn>(field.set)(creator.c_str(), text.c_str());
    } else {
      result = Api().Entry<CmSetIntFn>(field.set)(creator.c_str(), record.*field.number);
    }
    if (result != 0) {
      TES_REPORT_FAILED_CHECK();
      return field.setFailure;
    }
  }
  return kRegOk;
}

// Puts another party's registration back. It does not depend on Tessary for
// Windows being installed. A registration that stops half-way is taken out
// again, so that no damaged registration is left in force to be mistaken for
// the real one (and backed up) later.
int RecreateRegistration(const std::string& creator, const CConduitRegistration& record) {
  if (int code = Guard(false)) return code;
  const int code = WriteRegistrationFields(creator, record);
  if (code != kRegOk && code != kRegInstallCreatorFailed) {
    if (RemoveConduit(creator) != kRegOk) TES_REPORT_FAILED_CHECK();
  }
  return code;
}

// BackupRegistration, also handing back the registration that was in force.
int BackupRegistrationKeeping(const std::string& creator, const std::string& backupPath,
                              std::optional<CConduitRegistration>* inForce) {
  if (backupPath.empty()) {
    TES_REPORT_FAILED_CHECK();
    return kRegOk;
  }
  if (int code = Guard(false)) return code;
  std::optional<CConduitRegistration> record;
  if (int code = ReadRegistration(creator, &record)) {
    TES_REPORT_FAILED_CHECK();
    return code;
  }
  if (!record) return kRegOk;  // nothing registered, nothing to keep
  *inForce = record;

  if (!IsProductLibrary(record->name)) {
    if (!WriteFileAtomically(backupPath, EncodeConduitRegistration(*record))) {
      TES_REPORT_FAILED_CHECK();
      return kRegBackupFailed;
    }
    return kRegOk;
  }
  // One of the product's own libraries is in force (an earlier installation,
  // maybe from another folder): what it replaced lies in the backup file
  // beside it, or already in ours. Whatever is there is kept; the product's
  // own registration would overwrite it with nothing worth restoring.
  const std::string candidate = PathDirectory(record->name) + PathFileName(backupPath);
  if (EqualNoCase(candidate, backupPath) || !FileExists(candidate)) return kRegOk;
  if (!CopyFileAtomically(candidate, backupPath)) {
    TES_REPORT_FAILED_CHECK();
    return kRegBackupFailed;
  }
  return kRegOk;
}

}  // namespace

// --- The HotSync Manager ---

bool IsDesktopInstalled() {
  RegistryKey key(*CurrentServices().registry);
  return key.Open(kDesktopSettingsKey);
}

void RefreshHotSync() {
  if (!Api().Resolved()) {
    TES_REPORT_FAILED_CHECK();
    return;
  }
  const std::int32_t result = Api().Entry<HsRefreshConduitInfoFn>(kHsRefreshConduitInfo)();
  if (result != 0) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("Error refreshing HotSync #%d\n", static_cast<int>(result));
  }
}

void RestartHotSync() {
  if (!Api().Resolved()) {
    TES_REPORT_FAILED_CHECK();
    return;
  }
  const std::int32_t result = Api().Entry<HsSetAppStatusFn>(kHsSetAppStatus)(kHsStatusRestart, 0);
  if (result != 0) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("Error restarting HotSync #%d\n", static_cast<int>(result));
  }
}

// --- Registrations, backup files and installation marks ---

int ReadRegistration(const std::string& creator, std::optional<CConduitRegistration>* record) {
  record->reset();
  if (int code = Guard(false)) return code;
  std::string name;
  const std::int32_t nameResult = GetText(kCmGetCreatorName, creator, kFieldBuffer, &name);
  if (nameResult == kCmErrInvalidCreator) {
    ReportPrintf("Invalid Creator ID \"%s\"\n", creator.c_str());
    return kRegOk;
  }
  if (nameResult == kCmErrNotFound) {
    ReportPrintf("No conduit \"%s\"\n", creator.c_str());
    return kRegOk;
  }
  CConduitRegistration read;
  read.creator = creator;
  bool failed = nameResult != 0;
  if (failed) {
    TES_REPORT_FAILED_CHECK();
  } else {
    read.name = name;
  }
  for (const Field& field : kFields) {
    if (failed) break;
    if (field.get == kCmGetCreatorName) continue;  // read above
    if (field.text) {
      std::string text;
      const std::int32_t result = GetText(field.get, creator, kFieldBuffer, &text);
      if (result == 0) {
        read.*field.text = text;
      } else if (result != kCmErrNoValue) {
        TES_REPORT_FAILED_CHECK();
        failed = true;
      }
    } else {
      std::int32_t value = 0;
      if (Api().Entry<CmGetIntFn>(field.get)(creator.c_str(), &value) == 0) {
        read.*field.number = value;
      } else {
        TES_REPORT_FAILED_CHECK();
        failed = true;
      }
    }
  }
  if (failed) {
    TES_REPORT_FAILED_CHECK();
    return kRegBackupFailed;
  }
  *record = read;
  return kRegOk;
}

int WriteRegistration(const std::string& creator, const CConduitRegistration& record) {
  if (int code = Guard(true)) return code;
  return WriteRegistrationFields(creator, record);
}

int BackupRegistration(const std::string& creator, const std::string& backupPath) {
  std::optional<CConduitRegistration> inForce;
  return BackupRegistrationKeeping(creator, backupPath, &inForce);
}

int RestoreRegistration(const std::string& creator, const std::string& backupPath) {
  if (int code = Guard(false)) return code;
  CConduitRegistration record;
  if (ReadBackupFile(backupPath, &record) != BackupFile::kRead) {
    TES_REPORT_FAILED_CHECK();
    return kRegBackupFailed;
  }
  // The file is all that is left of the registration until it exists again.
  if (int code = RecreateRegistration(creator, record)) {
    TES_REPORT_FAILED_CHECK();
    return code;
  }
  if (!CurrentServices().files->Delete(backupPath)) {
    TES_REPORT_FAILED_CHECK();
    return kRegBackupFailed;
  }
  return kRegOk;
}

int SetInstallMark(const std::string& creator, std::uint32_t value) {
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  if (!key.Create(kInstallMarkKey)) {
    TES_REPORT_FAILED_CHECK();
    return kRegSetMarkFailed;
  }
  if (!registry.SetDword(key.get(), creator, value)) {
    TES_REPORT_FAILED_CHECK();
    return kRegSetMarkFailed;
  }
  return kRegOk;
}

int DeleteInstallMark(const std::string& creator) {
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  if (!key.Open(kInstallMarkKey)) {
    TES_REPORT_FAILED_CHECK();
    return kRegDeleteMarkFailed;
  }
  if (!registry.DeleteValue(key.get(), creator)) {
    TES_REPORT_FAILED_CHECK();
    return kRegDeleteMarkFailed;
  }
  return kRegOk;
}

bool HasInstallMark(const std::string& creator) {
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  return key.Open(kInstallMarkKey) && registry.ReadDword(key.get(), creator).has_value();
}

// --- Conduits ---

namespace {

// RegisterConduit after its guard.
int RegisterConduitFields(const std::string& creator, const std::string& library,
                          const std::string& directory, const std::string& remote,
                          const std::string& file) {
  // The callers checked the file already; gone now, it is still a failure:
  // nothing was registered.
  if (!FileExists(library)) {
    TES_REPORT_FAILED_CHECK();
    return kRegFileNotFound;
  }
  const char* id = creator.c_str();
  if (Api().Entry<CmInstallCreatorFn>(kCmInstallCreator)(id, 0) != 0) {
    TES_REPORT_FAILED_CHECK();
    return kRegInstallCreatorFailed;
  }
  struct Step {
    CmCall set;
    const std::string& text;
    int failure;
  };
  const Step steps[] = {{kCmSetCreatorName, library, kRegSetNameFailed},
                        {kCmSetCreatorDirectory, directory, kRegSetDirectoryFailed},
                        {kCmSetCreatorRemote, remote, kRegSetRemoteFailed},
                        {kCmSetCreatorFile, file, kRegSetFileFailed}};
  for (const Step& step : steps) {
    if (Api().Entry<CmSetTextFn>(step.set)(id, step.text.c_str()) != 0) {
      TES_REPORT_FAILED_CHECK();
      return step.failure;
    }
  }
  if (Api().Entry<CmSetIntFn>(kCmSetCreatorIntegrate)(id, 0) != 0) {
    TES_REPORT_FAILED_CHECK();
    return kRegSetIntegrateFailed;
  }
  return kRegOk;
}

}  // namespace

int RegisterConduit(const std::string& creator, const std::string& library,
                    const std::string& directory, const std::string& remote,
                    const std::string& file) {
  if (int code = Guard(true)) return code;
  return RegisterConduitFields(creator, library, directory, remote, file);
}

int RemoveConduit(const std::string& creator) {
  if (int code = Guard(false)) return code;
  const std::int32_t result =
      Api().Entry<CmRemoveConduitByCreatorIdFn>(kCmRemoveConduitByCreatorID)(creator.c_str());
  switch (result) {
    case kCmErrInvalidCreator:
      ReportPrintf("Invalid Creator ID \"%s\"\n", creator.c_str());
      return kRegOk;
    case kCmErrNotFound:
      ReportPrintf("No conduit \"%s\"\n", creator.c_str());
      return kRegOk;
    case kCmRemoved:
      return kRegOk;
    default:
      TES_REPORT_FAILED_CHECK();
      ReportPrintf("Error removing conduit by creator\"%s\" (#%d)\n", creator.c_str(),
                   static_cast<int>(result));
      return kRegRemoveFailed;
  }
}

int IsOwnConduit(const std::string& creator, const std::string& library, bool* own) {
  if (int code = Guard(false)) return code;
  std::string registered;
  if (GetText(kCmGetCreatorName, creator, kOwnNameBuffer, &registered) != 0) return kRegOk;
  *own = EqualNoCase(registered, library);
  return kRegOk;
}

namespace {

// Who holds a creator's registration, as far as a sibling uninstall cares.
enum class Holder { kNobody, kThisInstallation, kSomeoneElse };

// Like IsOwnConduit, but a name that cannot be read is a failure (8) rather
// than "not ours": the sibling would otherwise stay in force silently.
int FindHolder(const std::string& creator, const std::string& library, Holder* holder,
               std::string* registeredName = nullptr) {
  if (int code = Guard(false)) return code;
  std::string unused;
  std::string& registered = registeredName ? *registeredName : unused;
  // The buffer of a registration's fields, so that no library path a
  // registration can hold is taken for a failure.
  const std::int32_t result = GetText(kCmGetCreatorName, creator, kFieldBuffer, &registered);
  if (result == kCmErrNotFound || result == kCmErrInvalidCreator) {
    *holder = Holder::kNobody;
  } else if (result == kCmErrNoValue) {
    *holder = Holder::kSomeoneElse;  // registered without a library: not ours
  } else if (result != 0) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("Error reading conduit \"%s\" (#%d)\n", creator.c_str(), static_cast<int>(result));
    return kRegRemoveFailed;
  } else {
    *holder = EqualNoCase(registered, library) ? Holder::kThisInstallation : Holder::kSomeoneElse;
  }
  return kRegOk;
}

}  // namespace

bool InstallTypConduit(const std::string& toolDirectory) {
  const std::string library = toolDirectory + kTypConduit.library;
  const std::string creator = kTypConduit.creator;
  int code = kRegOk;
  if (!FileExists(library)) {
    TES_REPORT_FAILED_CHECK();
    code = kRegFileNotFound;
  }
  // Checked before the earlier registration is taken out, so that a refused
  // install leaves a working one in place.
  if (code == kRegOk) code = Guard(true);
  // This installation's earlier registration makes way for the new one; when
  // it cannot be taken out, registering again could only fail as well. Its
  // mark stays: it is set again below.
  Holder holder = Holder::kNobody;
  if (code == kRegOk) code = FindHolder(creator, library, &holder);
  if (code == kRegOk && holder == Holder::kThisInstallation) code = RemoveConduit(creator);
  // The mark first, so that no registration of ours is ever left without it.
  bool markedNow = false;
  if (code == kRegOk) {
    markedNow = !HasInstallMark(creator);
    code = SetInstallMark(creator, kInstallMarkValue);
  }
  if (code == kRegOk) {
    code = RegisterConduitFields(creator, library, kTypConduit.directory, kTypConduit.remote,
                                 kTypConduit.file);
    // Half-written (perhaps without its library name, which no uninstall
    // would recognise): taken out again, and a mark set just now with it.
    if (code >= kRegSetNameFailed && code <= kRegSetIntegrateFailed &&
        RemoveConduit(creator) != kRegOk) {
      TES_REPORT_FAILED_CHECK();
    }
    if (code != kRegOk && markedNow && DeleteInstallMark(creator) != kRegOk) {
      TES_REPORT_FAILED_CHECK();
    }
  }
  if (code != kRegOk) ShowRegistrationError(code, kTypConduit.displayName);
  return code == kRegOk;
}

bool UninstallTypConduit(const std::string& toolDirectory) {
  const std::string library = toolDirectory + kTypConduit.library;
  const std::string creator = kTypConduit.creator;
  Holder holder = Holder::kNobody;
  int code = FindHolder(creator, library, &holder);
  if (code == kRegOk && holder == Holder::kThisInstallation) {
    code = RemoveConduit(creator);
    if (code == kRegOk) code = DeleteInstallMark(creator);
  } else if (code == kRegOk && holder == Holder::kNobody && HasInstallMark(creator)) {
    code = DeleteInstallMark(creator);  // left behind by an interrupted run
  }
  // Another installation's registration is not this one's to change.
  if (code == kRegOk) return true;
  ShowRegistrationError(code, kTypConduit.displayName);
  return false;
}

namespace {

// The backup file has done its job once its registration is in force again;
// a file that stays behind holds that same registration and harms nothing.
void DeleteRestoredBackup(const std::string& backupPath) {
  if (!CurrentServices().files->Delete(backupPath)) TES_REPORT_FAILED_CHECK();
}

// Our sibling is in force: it is taken out only once the backup it replaced
// has been read, and the mark goes only once that registration is back.
int RemoveSiblingAndRestore(const std::string& creator, const std::string& backupPath) {
  CConduitRegistration replaced;
  const BackupFile backup = ReadBackupFile(backupPath, &replaced);
  if (backup == BackupFile::kUnusable) {
    TES_REPORT_FAILED_CHECK();
    return kRegRestoreFailed;
  }
  if (int code = RemoveConduit(creator)) return code;
  if (backup == BackupFile::kRead) {
    if (RecreateRegistration(creator, replaced) != kRegOk) {
      TES_REPORT_FAILED_CHECK();
      return kRegRestoreFailed;  // mark and backup stay for the next tesremove
    }
    DeleteRestoredBackup(backupPath);
  }
  return DeleteInstallMark(creator);
}

// No conduit under the creator, yet its mark is there: an earlier removal or
// installation stopped before the replaced registration was back. Its backup
// is restored now; a mark with nothing left to restore is taken out.
int FinishInterruptedRestore(const std::string& creator, const std::string& backupPath) {
  if (!HasInstallMark(creator)) return kRegNotOwnConduit;  // nothing of ours
  CConduitRegistration replaced;
  switch (ReadBackupFile(backupPath, &replaced)) {
    case BackupFile::kUnusable:
      TES_REPORT_FAILED_CHECK();
      return kRegRestoreFailed;
    case BackupFile::kRead:
      if (RecreateRegistration(creator, replaced) != kRegOk) {
        TES_REPORT_FAILED_CHECK();
        return kRegRestoreFailed;
      }
      DeleteRestoredBackup(backupPath);
      break;
    case BackupFile::kMissing:
      break;
  }
  return DeleteInstallMark(creator);
}

}  // namespace

bool InstallSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit) {
  const std::string library = toolDirectory + conduit.library;
  const std::string creator = conduit.creator;
  int code = kRegOk;
  if (!FileExists(library)) {
    TES_REPORT_FAILED_CHECK();
    code = kRegFileNotFound;
  }
  // The conduit in force is taken out below; check first what registering
  // the sibling needs, so that nothing is removed that could not be replaced.
  if (code == kRegOk) code = Guard(true);
  std::optional<CConduitRegistration> replaced;
  if (code == kRegOk) {
    // Without a backup the conduit in force would be lost: stop here.
    code = BackupRegistrationKeeping(creator, toolDirectory + conduit.backupFile, &replaced);
    if (code == kRegBackupFailed) code = kRegBackupSaveFailed;
    if (code != kRegOk) TES_REPORT_FAILED_CHECK();
  }
  // The mark goes in before the conduit in force comes out: whenever that
  // registration is not in force, its backup and its mark are there for
  // tesremove.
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
  // The guard passed above; asking again now could only fail after the
  // conduit in force is out.
  if (code == kRegOk) {
    code = RegisterConduitFields(creator, library, conduit.directory, conduit.remote, conduit.file);
  }
  bool restoreFailed = false;
  if (code != kRegOk && removed) {
    // Put back what was in force, so that it is not left only in a backup.
    if (RemoveConduit(creator) != kRegOk) TES_REPORT_FAILED_CHECK();
    if (replaced && RecreateRegistration(creator, *replaced) != kRegOk) {
      TES_REPORT_FAILED_CHECK();
      restoreFailed = true;  // mark and backup stay: tesremove restores it
    }
  }
  // A mark set by this run and not needed: the state before the run is back
  // and it holds no product registration.
  if (code != kRegOk && markedNow && !restoreFailed &&
      !(replaced && IsProductLibrary(replaced->name))) {
    if (DeleteInstallMark(creator) != kRegOk) TES_REPORT_FAILED_CHECK();
  }
  if (code != kRegOk) ShowRegistrationError(code, conduit.displayName);
  if (restoreFailed) ShowRegistrationError(kRegRestoreFailed, conduit.displayName);
  return code == kRegOk;
}

bool UninstallSiblingConduit(const std::string& toolDirectory, const ConduitDefinition& conduit) {
  const std::string library = toolDirectory + conduit.library;
  const std::string backupPath = toolDirectory + conduit.backupFile;
  Holder holder = Holder::kNobody;
  std::string registered;
  int code = FindHolder(conduit.creator, library, &holder, &registered);
  if (code == kRegOk) {
    switch (holder) {
      case Holder::kSomeoneElse:
        // Not this installation's: left alone, and so are its mark and
        // backup. With another party's registration in force, a mark without
        // a backup guards nothing: it is left over from a run that stopped
        // after the restore.
        code = kRegNotOwnConduit;
        if (!IsProductLibrary(registered) && HasInstallMark(conduit.creator) &&
            BackupMissing(backupPath) && DeleteInstallMark(conduit.creator) != kRegOk) {
          TES_REPORT_FAILED_CHECK();
        }
        break;
      case Holder::kThisInstallation:
        code = RemoveSiblingAndRestore(conduit.creator, backupPath);
        break;
      case Holder::kNobody:
        code = FinishInterruptedRestore(conduit.creator, backupPath);
        break;
    }
  }
  if (code != kRegOk && code != kRegNotOwnConduit) {
    ShowRegistrationError(code, conduit.displayName);
  }
  return code == kRegOk;
}

// --- The notifier entry ---

int FindNotifier(const std::string& fileName, std::string* foundPath, bool* present) {
  foundPath->clear();
  *present = false;
  // Finding and taking out our entry does not need Tessary for Windows: an
  // uninstall without it must not leave the HotSync Manager loading a file
  // that is about to be deleted.
  if (int code = Guard(false)) return code;
  std::int32_t count = 0;
  if (Api().Entry<NmGetCountFn>(kNmGetCount)(&count) != 0) {
    TES_REPORT_FAILED_CHECK();
    return kRegNotifierCountFailed;
  }
  const std::string wanted = Lower(fileName);
  // From the last entry down, so the match with the highest index is found.
  for (std::int32_t index = count - 1; index >= 0 && !*present; --index) {
    char buffer[kNotifierBuffer] = {};
    auto size = static_cast<std::int32_t>(sizeof buffer);
    const std::int32_t result = Api().Entry<NmGetByIndexFn>(kNmGetByIndex)(index, buffer, &size);
    if (result != 0) {
      TES_REPORT_FAILED_CHECK();
      ReportPrintf("Failed NmGetByIndex (#%d) error (#%d)\n", static_cast<int>(index),
                   static_cast<int>(result));
      foundPath->clear();
      return kRegNotifierGetFailed;
    }
    foundPath->assign(buffer, strnlen(buffer, sizeof buffer));
    *present = Lower(*foundPath).find(wanted) != std::string::npos;
  }
  if (!*present) foundPath->clear();
  return kRegOk;
}

int IsNotifierRegistered(const std::string& fileName, bool* present) {
  std::string unused;
  return FindNotifier(fileName, &unused, present);
}

int UnregisterNotifierByName(const std::string& fileName) {
  std::string found;
  bool present = false;
  if (int code = FindNotifier(fileName, &found, &present)) {
    TES_REPORT_FAILED_CHECK();
    return code;
  }
  if (present) {
    if (int code = UnregisterNotifier(found)) {
      TES_REPORT_FAILED_CHECK();
      return code;
    }
  }
  return kRegOk;
}

int RegisterNotifier(const std::string& path) {
  if (int code = Guard(true)) return code;
  if (!FileExists(path)) {
    TES_REPORT_FAILED_CHECK();
    return kRegOk;
  }
  const std::int32_t result = Api().Entry<NmPathFn>(kNmRegister)(path.c_str());
  if (result != 0) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("Unable to register notifier %s. Error #%d \n", path.c_str(),
                 static_cast<int>(result));
    return kRegNotifierRegisterFailed;
  }
  return kRegOk;
}

int UnregisterNotifier(const std::string& path) {
  if (int code = Guard(false)) return code;
  const std::int32_t result = Api().Entry<NmPathFn>(kNmUnregister)(path.c_str());
  if (result != 0) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("Unable to uninstalling notifier %s. Error #%d \n", path.c_str(),
                 static_cast<int>(result));
    return kRegNotifierUnregisterFailed;
  }
  return kRegOk;
}

bool InstallNotifier(const std::string& toolDirectory) {
  const std::string path = toolDirectory + kNotifierFileName;
  if (!FileExists(path)) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("File not exists : %s\n", path.c_str());
    return false;
  }
  // Checked before an earlier entry is taken out, so that a refused install
  // leaves the list as it was.
  int code = Guard(true);
  bool present = false;
  if (code == kRegOk) code = IsNotifierRegistered(kNotifierFileName, &present);
  if (code == kRegOk && present) code = UnregisterNotifierByName(kNotifierFileName);
  if (code == kRegOk) code = RegisterNotifier(path);
  if (code != kRegOk) {
    ShowRegistrationError(code, "");
    return false;
  }
  return true;
}

bool UninstallNotifier() {
  bool present = false;
  int code = IsNotifierRegistered(kNotifierFileName, &present);
  if (code == kRegOk && present) code = UnregisterNotifierByName(kNotifierFileName);
  if (code != kRegOk) {
    ShowRegistrationError(code, "");
    return false;
  }
  return true;
}

void OpenHandheldApplication(const std::string& toolDirectory) {
  // The full path, so the shell cannot pick up a file of that name elsewhere.
  const std::string application = toolDirectory + "tessary.prc";
  if (!FileExists(application)) {
    TES_REPORT_FAILED_CHECK();
    return;
  }
  RegistryKey palmDesktop(*CurrentServices().registry);
  if (!palmDesktop.Open(kPalmDesktopCoreKey)) {
    TES_REPORT_FAILED_CHECK();
    return;
  }
  CurrentServices().ui->ShellOpen(application, toolDirectory);
}

}  // namespace tes

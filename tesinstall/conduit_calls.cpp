/*
 * Reads, writes and removes conduit registrations through the process-wide table of conduit
 * manager calls, which has to be bound first. Guard turns an unusable table into a result code;
 * GetText and the kFields table then carry the field-by-field work, so reading and writing share
 * one list and one order. Reading, removing and looking up a name take an unknown creator as an
 * ordinary outcome, while other refusals become failure codes. WriteRegistrationFields and
 * RegisterConduitFields run without the guard, so their callers have to see to it.
 */
#include "tesinstall/conduit_calls.h"

#include <cstring>
#include <vector>

#include "Shared/filesystem.h"
#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "platform/services.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/registration_messages.h"

namespace tes {
namespace {

constexpr std::size_t kFieldBuffer = 300;  // registration fields as read

CConduitManagerApi& Api() { return ConduitManagerApi(); }

}  // namespace

// The first check that fails decides the code. A HotSync API library that did not load shows up
// here as kRegNotResolved, because the table is resolved only after both libraries are there.
RegResult Guard(bool desktopCheck) {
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

bool IsDesktopInstalled() {
  RegistryKey key(*CurrentServices().registry);
  return key.Open(kDesktopSettingsKey);
}

// Changes the letters A to Z only, whatever the locale: 'M' becomes 'm', while accented letters
// keep their bytes and so still differ by case in EqualNoCase.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

bool SamePath(const std::string& a, const std::string& b) {
  if (EqualNoCase(a, b)) return true;
  // The file names must agree before the folders are looked up: "C:\PROGRA~1\a.dll" and
  // "C:\Program Files\A.DLL" get as far as SameFolder, but a short name for the file itself does
  // not match its long one.
  return EqualNoCase(PathFileName(a), PathFileName(b)) &&
         CurrentServices().files->SameFolder(PathDirectory(a), PathDirectory(b));
}

namespace {

// The answer of a getter that reported success but left its text without a
// terminator in the buffer: the text may have been cut there, so it is not
// taken (a cut library path would be registered or given back wrong).
constexpr std::int32_t kTextNotTerminated = -1;

// A text getter of the table into a buffer of bufferSize bytes. Whatever the
// library leaves there, nothing past the buffer is read, and the size it
// reports back is not trusted: the text is what ends at its terminator.
std::int32_t GetText(CmCall call, const std::string& creator, std::size_t bufferSize,
                     std::string* text) {
  // Zero-filled, so a getter that reports success and writes nothing yields an empty text.
  std::vector<char> buffer(bufferSize, '\0');
  auto size = static_cast<std::int32_t>(bufferSize);
  const std::int32_t result = Api().Entry<CmGetTextFn>(call)(creator.c_str(), buffer.data(), &size);
  // On this and the next failure *text stays as the caller had it.
  if (result != 0) return result;
  // With 300 bytes the longest text taken is 299 characters; a length of 300 means that no
  // terminator was found.
  const std::size_t length = strnlen(buffer.data(), bufferSize);
  if (length == bufferSize) {
    TES_REPORT_FAILED_CHECK();
    return kTextNotTerminated;
  }
  text->assign(buffer.data(), length);
  return 0;
}

// The fields after the creator, in the order they are read and written.
struct Field {
  CmCall get;
  CmCall set;
  // Exactly one of text and number is set in a row; the null one tells the loops which kind of
  // call the field takes.
  std::string CConduitRegistration::*text;
  std::int32_t CConduitRegistration::*number;
  RegResult setFailure;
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

}  // namespace

// Entry gives null until the table is resolved and the result is called unchecked, so the table
// must be resolved before this runs.
RegResult WriteRegistrationFields(const std::string& creator, const CConduitRegistration& record,
                                  Priority priority) {
  if (Api().Entry<CmInstallCreatorFn>(kCmInstallCreator)(creator.c_str(), 0) != 0) {
    TES_REPORT_FAILED_CHECK();
    return kRegInstallCreatorFailed;
  }
  for (const Field& field : kFields) {
    std::int32_t result = 0;
    if (field.text) {
      const std::string& text = record.*field.text;
      // Skipped rather than written as empty; ReadRegistration gives a field without a value back
      // as empty, so the two agree.
      if (text.empty()) continue;
      result = Api().Entry<CmSetTextFn>(field.set)(creator.c_str(), text.c_str());
    } else if (field.set == kCmSetCreatorPriority && priority != Priority::kSet) {
      // The record's number is ignored here, such as the 0 that ConduitOf leaves.
      continue;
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

RegResult ReadRegistration(const std::string& creator,
                           std::optional<CConduitRegistration>* record) {
  // Emptied first, so that each early return leaves no registration behind; with kRegOk, an empty
  // record means that none is registered.
  record->reset();
  if (RegResult code = Guard(false)) return code;
  std::string name;
  // The name is read ahead of the loop because its result also tells whether the creator has a
  // registration at all.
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
  // A missing value is no failure: the registration exists, and its name stays empty.
  bool failed = nameResult != 0 && nameResult != kCmErrNoValue;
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
      // Unlike the texts, a number has no "no value" case: any nonzero result fails the whole
      // read.
      std::int32_t value = 0;
      if (Api().Entry<CmGetIntFn>(field.get)(creator.c_str(), &value) == 0) {
        read.*field.number = value;
      } else {
        TES_REPORT_FAILED_CHECK();
        failed = true;
      }
    }
  }
  // One unreadable field discards the fields already read, so a caller never takes a partial
  // registration for a complete one.
  if (failed) {
    TES_REPORT_FAILED_CHECK();
    return kRegBackupFailed;
  }
  *record = read;
  return kRegOk;
}

RegResult WriteRegistration(const std::string& creator, const CConduitRegistration& record) {
  if (RegResult code = Guard(true)) return code;
  // The default Priority::kSet applies, so the record's priority is written even when it is 0.
  return WriteRegistrationFields(creator, record);
}

// The library path goes into the name field, which is where the conduit manager's registration
// keeps it.
CConduitRegistration ConduitOf(const std::string& creator, const std::string& library,
                               const std::string& directory, const std::string& remote,
                               const std::string& file) {
  CConduitRegistration r;
  r.creator = creator;
  r.name = library;
  r.directory = directory;
  r.remote = remote;
  r.file = file;
  return r;
}

RegResult RegisterConduitFields(const std::string& creator, const std::string& library,
                                const std::string& directory, const std::string& remote,
                                const std::string& file) {
  // The callers checked the file already; gone now, it is still a failure:
  // nothing was registered.
  if (!FileExists(library)) {
    TES_REPORT_FAILED_CHECK();
    return kRegFileNotFound;
  }
  // The priority choice must be passed: the default would write ConduitOf's 0 as a real priority.
  return WriteRegistrationFields(creator, ConduitOf(creator, library, directory, remote, file),
                                 Priority::kLeftToTheConduitManager);
}

RegResult RemoveConduit(const std::string& creator) {
  if (RegResult code = Guard(false)) return code;
  const std::int32_t result =
      Api().Entry<CmRemoveConduitByCreatorIdFn>(kCmRemoveConduitByCreatorID)(creator.c_str());
  switch (result) {
    case kCmErrInvalidCreator:
      ReportPrintf("Invalid Creator ID \"%s\"\n", creator.c_str());
      return kRegOk;
    case kCmErrNotFound:
      ReportPrintf("No conduit \"%s\"\n", creator.c_str());
      return kRegOk;
    // Success has a code of its own in this call; a result outside the three cases, whatever its
    // sign, is a failure.
    case kCmRemoved:
      return kRegOk;
    default:
      TES_REPORT_FAILED_CHECK();
      ReportPrintf("Error removing conduit by creator\"%s\" (#%d)\n", creator.c_str(),
                   static_cast<int>(result));
      return kRegRemoveFailed;
  }
}

// Callers must check the code before the kind: after a failed read the kind is still kNothing, the
// same as for an unknown creator, and after a failed guard *registered is not touched.
RegResult ReadRegisteredName(const std::string& creator, RegisteredName* registered) {
  if (RegResult code = Guard(false)) return code;
  *registered = RegisteredName{};
  // The buffer of a registration's fields, so that no library path a
  // registration can hold is taken for a failure.
  const std::int32_t result = GetText(kCmGetCreatorName, creator, kFieldBuffer, &registered->name);
  if (result == kCmErrInvalidCreator) {
    ReportPrintf("Invalid Creator ID \"%s\"\n", creator.c_str());
    registered->kind = RegisteredName::kNothing;
  } else if (result == kCmErrNotFound) {
    ReportPrintf("No conduit \"%s\"\n", creator.c_str());
    registered->kind = RegisteredName::kNothing;
  } else if (result == kCmErrNoValue) {
    registered->kind = RegisteredName::kWithoutName;
  } else if (result != 0) {
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("Error reading conduit \"%s\" (#%d)\n", creator.c_str(), static_cast<int>(result));
    return kRegRemoveFailed;
  } else {
    // A successful read of an empty text also ends here, as kNamed with an empty name.
    registered->kind = RegisteredName::kNamed;
    return kRegOk;
  }
  registered->name.clear();
  return kRegOk;
}

}  // namespace tes

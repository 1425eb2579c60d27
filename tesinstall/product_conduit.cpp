// The product's own conduit ("Tsry"): registered from the tool folder, taken
// out only when the registration in force names the library in this folder.
// It replaces nothing, so nothing of another party's is kept for it.
#include "Shared/filesystem.h"
#include "Shared/ownassert.h"
#include "tesinstall/conduit_calls.h"
#include "tesinstall/conduit_library_check.h"
#include "tesinstall/install_marks.h"
#include "tesinstall/ownership.h"
#include "tesinstall/regserv.h"

namespace tes {

const ConduitDefinition kTypConduit = {"Tsry", "tessync.dll", "Tessary", "TessaryDB", "Tessary.ppd",
                                       "",     "TYP conduit"};
const ConduitDefinition kDatebookConduit = {
    "date", "tydatcn.dll", "datebook", "DatebookDB", "tydate.dat", "date.bak", "Datebook conduit"};
const ConduitDefinition kAddressBookConduit = {
    "addr", "tyabcn.dll", "address", "AddressDB", "tyaddr.dat", "addr.bak", "Address Book conduit"};

namespace {

// Whether the registration in force is this installation's: it names
// `library` (letter case aside, its folder by its long or short name), or it names no library at
// all - under the product's own creator that is a registration of ours whose writing stopped, which
// no other installation could recognise either.
bool IsThisInstallations(const RegisteredName& registered, const std::string& library) {
  return registered.kind == RegisteredName::kWithoutName ||
         (registered.kind == RegisteredName::kNamed && SamePath(registered.name, library));
}

// 8 when the name cannot be read.
int IsRegisteredHere(const std::string& creator, const std::string& library, bool* here) {
  RegisteredName registered;
  const int code = ReadRegisteredName(creator, &registered);
  *here = code == kRegOk && IsThisInstallations(registered, library);
  return code;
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
  // Before anything is taken out: a file that is no conduit is not
  // registered, and the registration in force stays.
  if (code == kRegOk) code = CheckConduitLibrary(library);
  // Checked before the earlier registration is taken out, so that a refused
  // install leaves a working one in place.
  if (code == kRegOk) code = Guard(true);
  // This installation's earlier registration makes way for the new one; when
  // it cannot be taken out, registering again could only fail as well. Its
  // mark stays: it is set again below.
  bool registeredHere = false;
  if (code == kRegOk) code = IsRegisteredHere(creator, library, &registeredHere);
  if (code == kRegOk && registeredHere) code = RemoveConduit(creator);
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
  if (code != kRegOk) ShowRegistrationError(code, kTypConduit.displayName, library);
  return code == kRegOk;
}

bool UninstallTypConduit(const std::string& toolDirectory) {
  const std::string creator = kTypConduit.creator;
  RegisteredName registered;
  int code = ReadRegisteredName(creator, &registered);
  if (code == kRegOk) {
    switch (DecideProductOwnership(registered, toolDirectory).whose) {
      case Whose::kOursHere:
        code = RemoveConduit(creator);
        if (code == kRegOk) code = DeleteInstallMark(creator);
        break;
      case Whose::kOursFolderGone:
        // No tesremove can run from there any more. Nobody else registers
        // under the product's creator.
        code = RemoveConduit(creator);
        if (code == kRegOk && HasInstallMark(creator)) code = DeleteInstallMark(creator);
        break;
      case Whose::kNothing:
        // A mark left behind by an interrupted run.
        if (HasInstallMark(creator)) code = DeleteInstallMark(creator);
        break;
      default:
        break;  // another installation's registration is not this one's to change
    }
  }
  if (code == kRegOk) return true;
  ShowRegistrationError(code, kTypConduit.displayName);
  return false;
}

Ownership DecideProductOwnership(const RegisteredName& registered,
                                 const std::string& toolDirectory) {
  if (IsThisInstallations(registered, toolDirectory + kTypConduit.library)) {
    return {Whose::kOursHere, toolDirectory};
  }
  if (registered.kind == RegisteredName::kNothing) return {Whose::kNothing, {}};
  // Our library by a full path in another folder: ours from there while the
  // library is there, from a folder that is gone once it is not.
  const std::string folder = PathDirectory(registered.name);
  if (EqualNoCase(PathFileName(registered.name), kTypConduit.library) &&
      folder.find('\\') != std::string::npos) {
    return {FileExists(registered.name) ? Whose::kOursElsewhere : Whose::kOursFolderGone, folder};
  }
  return {Whose::kAnotherProgram, {}};
}

}  // namespace tes

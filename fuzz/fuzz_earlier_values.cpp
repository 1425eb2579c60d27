// The values and backup files an earlier version of the tools left, as a run
// of these tools finds them: the "date Backup", "date Backup Copy", "date
// Sibling" and "date Writing" values (any type, any bytes, with or without a
// terminator; paths into the tool folder, another folder, a file that is no
// backup, or anything), the mark, backup files holding a registration or
// any bytes, and whatever is in force - then a recovery, an install or an
// uninstall from the tool folder.
// Properties: the run ends, in a bounded number of conduit manager calls;
// a file that does not hold a registration is never deleted or changed; a
// registration that a backup file held before the run is, after it, in
// force (at any priority), in the journal, or still in a backup file - or
// the user was told
// (the registration in force at the start aside: a record of ours beside
// it may make it ours, and an uninstall takes ours out).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/registration_world.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/install_marks.h"
#include "tesinstall/registration_messages.h"
#include "tesinstall/regserv.h"
#include "tesinstall/sibling_journal.h"

using tes::fuzz::Check;
using tes::fuzz::MemoryRegistry;

namespace {

const char kTools[] = "C:\\Tools\\";
const char kOld[] = "C:\\Old\\";
const char kLetter[] = "C:\\Docs\\letter.txt";

tes::CConduitRegistration Other() {
  tes::CConduitRegistration r;
  r.creator = "date";
  r.name = "C:\\Other\\datecond.dll";
  r.directory = "datebk";
  r.remote = "DatebookDB";
  r.file = "date.dat";
  r.integrate = 17;
  r.info = "info of date";
  r.priority = 7;
  r.user = "someone";
  return r;
}

tes::CConduitRegistration SiblingFrom(const std::string& folder) {
  tes::CConduitRegistration r;
  r.creator = "date";
  r.name = folder + "tydatcn.dll";
  r.directory = "datebook";
  r.remote = "DatebookDB";
  r.file = "tydate.dat";
  r.priority = 2;
  return r;
}

std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A path an earlier version could have written, or anything.
std::string PathOf(std::uint8_t kind, tes::fuzz::InputBytes& in) {
  switch (kind % 8) {
    case 0:
      return std::string(kTools) + "date.bak";
    case 1:
      return std::string(kOld) + "date.bak";
    case 2:
      return std::string(kTools) + "tydatcn.dll";
    case 3:
      return std::string(kOld) + "tydatcn.dll";
    case 4:
      return kLetter;
    case 5:
      return "tydatcn.dll";
    default:
      return in.Text(300);
  }
}

std::optional<tes::CConduitRegistration> RegistrationOf(std::uint8_t kind,
                                                        tes::fuzz::InputBytes& in) {
  switch (kind % 6) {
    case 0:
      return std::nullopt;
    case 1:
      return Other();
    case 2:
      return SiblingFrom(kTools);
    case 3:
      return SiblingFrom(kOld);
    case 4: {
      tes::CConduitRegistration r = Other();
      r.name = in.Text(80);
      // The conduit manager holds texts as C strings: none has a NUL inside.
      r.name = r.name.substr(0, r.name.find('\0'));
      r.priority = static_cast<std::int32_t>(in.Dword());
      return r;
    }
    default: {
      tes::CConduitRegistration r = SiblingFrom(kTools);
      r.priority = static_cast<std::int32_t>(in.Dword());
      return r;
    }
  }
}

// Every registration the backup files hold, with where.
std::vector<tes::CConduitRegistration> HeldByFiles(const tes::fuzz::MemoryFiles& files) {
  std::vector<tes::CConduitRegistration> held;
  for (const auto& [path, bytes] : files.All()) {
    if (path.size() < 4 || path.substr(path.size() - 4) != ".bak") continue;
    if (auto r = tes::DecodeConduitRegistration(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size())) {
      held.push_back(*r);
    }
  }
  return held;
}

bool Same(tes::CConduitRegistration a, const tes::CConduitRegistration& b) {
  a.creator = b.creator;
  return a == b;
}

// In force as held, but perhaps at another priority: the conduit manager and
// other programs reorder conduits, and a reordered registration is the same
// one (nothing of it is lost).
bool SameButPriority(tes::CConduitRegistration a, const tes::CConduitRegistration& b) {
  a.priority = b.priority;
  return Same(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tes::fuzz::InputBytes in(data, size);
  tes::fuzz::RegistrationWorld world;
  auto& files = world.files;
  auto& registry = world.registry;
  files.PutFolder("C:\\Tools");
  files.PutFolder("C:\\Docs");
  files.Put(std::string(kTools) + "tydatcn.dll", "Datebook sibling conduit");
  files.Put(kLetter, "Dear reader,");
  registry.Put("Software\\Lark Field\\Tessary\\General", "ExeFileName",
               MemoryRegistry::Type::kString, std::string("C:\\ty.exe") + '\0');

  // ---- the scenario ----
  const std::uint8_t layout = in.Byte();
  if (layout & 1) {
    files.PutFolder("C:\\Old");
    files.Put(std::string(kOld) + "tydatcn.dll", "Datebook sibling conduit");
  }
  const char* valueNames[] = {"date Backup", "date Backup Copy", "date Sibling", "date Writing"};
  for (const char* name : valueNames) {
    const std::uint8_t kind = in.Byte();
    if ((kind & 3) == 0) continue;  // not there
    std::string bytes = PathOf(kind >> 2, in);
    const std::uint8_t form = in.Byte() % 4;
    MemoryRegistry::Type type = MemoryRegistry::Type::kString;
    if (form == 0) bytes += '\0';
    if (form == 2) type = MemoryRegistry::Type::kBinary;
    if (form == 3) type = MemoryRegistry::Type::kDword;
    registry.Put(tes::kReplacedConduitsKey, name, type, bytes);
  }
  if (layout & 2) {
    registry.Put(tes::kInstallMarkKey, "date", MemoryRegistry::Type::kDword,
                 std::string("\xDA\0\0\0", 4));
  }
  for (const char* folder : {kTools, kOld}) {
    const std::uint8_t kind = in.Byte() % 4;
    const std::string path = std::string(folder) + "date.bak";
    if (kind == 0 || (folder == kOld && !(layout & 1))) continue;  // no file in a folder gone
    if (kind == 1) files.Put(path, Bytes(tes::EncodeConduitRegistration(Other())));
    if (kind == 2) files.Put(path, in.Text(400));
    if (kind == 3) {
      if (auto r = RegistrationOf(in.Byte(), in)) {
        files.Put(path, Bytes(tes::EncodeConduitRegistration(*r)));
      }
    }
  }
  if (auto inForce = RegistrationOf(in.Byte(), in)) {
    tes::fuzz::ConduitManager().registrations["date"] = *inForce;
  }
  const std::uint8_t operation = in.Byte() % 3;

  // ---- the run ----
  const std::vector<tes::CConduitRegistration> heldBefore = HeldByFiles(files);
  std::optional<tes::CConduitRegistration> inForceBefore;
  if (tes::fuzz::ConduitManager().registrations.count("date")) {
    inForceBefore = tes::fuzz::ConduitManager().registrations["date"];
  }
  const std::string letter = *files.Find(kLetter);
  tes::BeginRun(false);
  switch (operation) {
    case 0:
      tes::RecoverSiblingConduit(kTools, tes::kDatebookConduit);
      break;
    case 1:
      (void)tes::InstallSiblingConduit(kTools, tes::kDatebookConduit);
      break;
    default:
      (void)tes::UninstallSiblingConduit(kTools, tes::kDatebookConduit);
      break;
  }

  // ---- what it left ----
  Check(tes::fuzz::ConduitManager().calls < 1000, "the run made too many conduit manager calls");
  const std::string* letterAfter = files.Find(kLetter);
  Check(letterAfter && *letterAfter == letter, "a file that is no backup was deleted or changed");
  Check(files.Find(std::string(kTools) + "tydatcn.dll") != nullptr, "our library was deleted");
  const std::vector<tes::CConduitRegistration> heldAfter = HeldByFiles(files);
  std::optional<tes::CConduitRegistration> journalImage;
  if (const auto* value = registry.Find(tes::kReplacedConduitsKey, "date Journal")) {
    if (auto journal = tes::DecodeSiblingJournal(
            reinterpret_cast<const std::uint8_t*>(value->bytes.data()), value->bytes.size())) {
      journalImage = journal->image;
    }
  }
  const auto& inForce = tes::fuzz::ConduitManager().registrations;
  for (const tes::CConduitRegistration& held : heldBefore) {
    // The registration in force when the run starts may be ours by a record
    // beside it (an earlier version's backup next to its library); taking
    // it out is then the uninstall, whatever another backup says of it.
    if (inForceBefore && Same(*inForceBefore, held)) continue;
    bool kept = journalImage && Same(*journalImage, held);
    for (const auto& r : heldAfter) kept = kept || Same(r, held);
    auto date = inForce.find("date");
    kept = kept || (date != inForce.end() && SameButPriority(date->second, held));
    Check(kept || world.ui.boxes > 0, "a registration a backup file held was lost, untold");
  }
  return 0;
}

/*
 * Keeps what is known of each creator in two registry keys: a DWORD mark named by the creator
 * alone in one, and texts named by the creator plus a suffix in the other. The functions for the
 * texts only build the value name and pass it to SetText, ReadText or Forget. Each call opens its
 * key anew, so nothing is held between calls. Writers create a missing key, while readers and
 * deleters only open one. The mark has its own functions, since setting and deleting it answer
 * registration codes instead of a bool.
 */
#include "tesinstall/install_marks.h"

#include "Shared/ownassert.h"
#include "platform/services.h"
#include "tesinstall/registration_messages.h"

namespace tes {
namespace {

// Paths and library names as the conduit manager holds them, terminator included.
constexpr std::size_t kMaxValueBytes = 1024;

// The suffix keeps the values of one creator apart: "date" gives "date Backup", "date Backup
// Copy", "date Writing" and "date Sibling". Values outlive the run that wrote them, so a changed
// suffix would no longer find them.
std::string BackupValue(const std::string& creator) { return creator + " Backup"; }
std::string CopyValue(const std::string& creator) { return creator + " Backup Copy"; }
std::string WritingValue(const std::string& creator) { return creator + " Writing"; }
std::string SiblingValue(const std::string& creator) { return creator + " Sibling"; }

bool SetText(const std::string& name, const std::string& text) {
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  if (key.Create(kReplacedConduitsKey) && registry.SetString(key.get(), name, text)) return true;
  TES_REPORT_FAILED_CHECK();
  return false;
}

// Nothing when the value is not there, or cannot be read: then `unsure`
// (when given) is set, unless the registry tells that it is missing.
std::optional<std::string> ReadText(const std::string& name, bool* unsure) {
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  std::optional<std::string> text;
  if (key.Open(kReplacedConduitsKey)) text = registry.ReadString(key.get(), name, kMaxValueBytes);
  // Reached with no text both when the key did not open and when the value could not be read. The
  // flag is only ever set here, never cleared: the caller starts it at false and may pass the same
  // one through several reads.
  if (!text && unsure &&
      registry.ValuePresence(kReplacedConduitsKey, name) != Registry::Presence::kMissing) {
    *unsure = true;
  }
  return text;
}

// Only for a value known to be there: a key that cannot be opened or a value
// that cannot be deleted is a failure, never taken for "not there".
bool Forget(const std::string& name) {
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  if (key.Open(kReplacedConduitsKey) && registry.DeleteValue(key.get(), name)) return true;
  TES_REPORT_FAILED_CHECK();
  return false;
}

}  // namespace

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
  // Open, not Create: deleting must not leave an empty key behind. A missing key is therefore a
  // failure, just as a missing mark is.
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

bool HasInstallMark(const std::string& creator, bool* unsure) {
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  // A DWORD that can be read is enough; its number is not compared with kInstallMarkValue.
  if (key.Open(kInstallMarkKey) && registry.ReadDword(key.get(), creator).has_value()) return true;
  if (unsure && registry.ValuePresence(kInstallMarkKey, creator) != Registry::Presence::kMissing) {
    *unsure = true;
  }
  return false;
}

bool RecordBackupLocation(const std::string& creator, const std::string& backupPath) {
  return SetText(BackupValue(creator), backupPath);
}
std::optional<std::string> RecordedBackupLocation(const std::string& creator, bool* unsure) {
  return ReadText(BackupValue(creator), unsure);
}
bool ForgetBackupLocation(const std::string& creator) { return Forget(BackupValue(creator)); }

bool RecordBackupCopy(const std::string& creator, const std::string& backupPath) {
  return SetText(CopyValue(creator), backupPath);
}
std::optional<std::string> RecordedBackupCopy(const std::string& creator, bool* unsure) {
  return ReadText(CopyValue(creator), unsure);
}
bool ForgetBackupCopy(const std::string& creator) { return Forget(CopyValue(creator)); }

bool RecordSibling(const std::string& creator, const std::string& libraryPath) {
  return SetText(SiblingValue(creator), libraryPath);
}
std::optional<std::string> RecordedSibling(const std::string& creator, bool* unsure) {
  return ReadText(SiblingValue(creator), unsure);
}
bool ForgetSibling(const std::string& creator) { return Forget(SiblingValue(creator)); }

// One value per creator holds the name, so only one unfinished write can be known for a creator at
// a time.
bool BeginWriting(const std::string& creator, const std::string& libraryName) {
  return SetText(WritingValue(creator), libraryName);
}
std::optional<std::string> NameBeingWritten(const std::string& creator, bool* unsure) {
  return ReadText(WritingValue(creator), unsure);
}
bool EndWriting(const std::string& creator) { return Forget(WritingValue(creator)); }

}  // namespace tes

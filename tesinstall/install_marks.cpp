#include "tesinstall/install_marks.h"

#include "Shared/ownassert.h"
#include "platform/services.h"
#include "tesinstall/registration_messages.h"

namespace tes {
namespace {

// Paths and library names as the conduit manager holds them, terminator included.
constexpr std::size_t kMaxValueBytes = 1024;

std::string LegacyValueName(const std::string& creator, LegacyValue value) {
  switch (value) {
    case LegacyValue::kBackup:
      return creator + " Backup";
    case LegacyValue::kBackupCopy:
      return creator + " Backup Copy";
    case LegacyValue::kSibling:
      return creator + " Sibling";
    case LegacyValue::kWriting:
      break;
  }
  return creator + " Writing";
}

}  // namespace

RegResult SetInstallMark(const std::string& creator, std::uint32_t value) {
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

RegResult DeleteInstallMark(const std::string& creator) {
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

std::optional<std::string> ReadLegacyValue(const std::string& creator, LegacyValue value,
                                           bool* unsure) {
  const std::string name = LegacyValueName(creator, value);
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  std::optional<std::string> text;
  if (key.Open(kReplacedConduitsKey)) text = registry.ReadString(key.get(), name, kMaxValueBytes);
  if (!text && unsure &&
      registry.ValuePresence(kReplacedConduitsKey, name) != Registry::Presence::kMissing) {
    *unsure = true;
  }
  return text;
}

bool WriteLegacyValue(const std::string& creator, LegacyValue value, const std::string& text) {
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  if (key.Create(kReplacedConduitsKey) &&
      registry.SetString(key.get(), LegacyValueName(creator, value), text)) {
    return true;
  }
  TES_REPORT_FAILED_CHECK();
  return false;
}

bool ForgetLegacyValue(const std::string& creator, LegacyValue value) {
  return DeleteReplacedConduitsValue(LegacyValueName(creator, value));
}

bool DeleteReplacedConduitsValue(const std::string& name) {
  Registry& registry = *CurrentServices().registry;
  RegistryKey key(registry);
  if (key.Open(kReplacedConduitsKey) && registry.DeleteValue(key.get(), name)) return true;
  if (registry.ValuePresence(kReplacedConduitsKey, name) == Registry::Presence::kMissing) {
    return true;
  }
  TES_REPORT_FAILED_CHECK();
  return false;
}

}  // namespace tes

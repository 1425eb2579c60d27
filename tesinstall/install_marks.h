// What the product keeps of its registrations in the registry: one REG_DWORD
// installation mark per conduit it registered (named by the creator ID,
// holding 218, in the key every installation of the product reads), and, in
// a key of their own beside it ("Replaced Conduits"), the journal of each
// sibling creator (sibling_journal.h).
//
// Installations made by earlier versions of the tools kept, in that key,
// values per sibling creator, read into the journal (replaced_registrations.cpp);
// the tools of today keep writing "Backup" and "Sibling" so that earlier
// versions run later still know our sibling and its backup:
// - "<creator> Backup": where the backup file of the replaced registration lay;
// - "<creator> Backup Copy": where a copy of that backup was being made;
// - "<creator> Sibling": the library path of the sibling registered last;
// - "<creator> Writing": the library name of a registration being written.
// They live apart from the marks so that a marks key deleted by hand does
// not take with it what shows what a sibling replaced.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "tesinstall/registration_messages.h"

namespace tes {

inline constexpr std::uint32_t kInstallMarkValue = 218;
inline constexpr const char* kInstallMarkKey = "Software\\Lark Field\\Tessary for Palm\\Conduits";
inline constexpr const char* kReplacedConduitsKey =
    "Software\\Lark Field\\Tessary for Palm\\Replaced Conduits";

// 0 or 9.
[[nodiscard]] RegResult SetInstallMark(const std::string& creator, std::uint32_t value);
// 0 or 10 (also when there is no mark).
[[nodiscard]] RegResult DeleteInstallMark(const std::string& creator);
// A mark or value that the registry refuses to read counts as not there;
// with `unsure` given, such a refusal sets it (a value found missing does
// not), so that a caller can tell "not there" from "not known".
bool HasInstallMark(const std::string& creator, bool* unsure = nullptr);

// The values of earlier versions, as found: nullopt when not there or not
// readable; with `unsure` given, a refusal sets it (a value found missing
// does not), so that a caller can tell "not there" from "not known".
enum class LegacyValue { kBackup, kBackupCopy, kSibling, kWriting };
inline constexpr LegacyValue kLegacyValues[] = {LegacyValue::kBackup, LegacyValue::kBackupCopy,
                                                LegacyValue::kSibling, LegacyValue::kWriting};
std::optional<std::string> ReadLegacyValue(const std::string& creator, LegacyValue value,
                                           bool* unsure = nullptr);
// Written by the tools of today too, for earlier versions to read (the
// "Backup" and "Sibling" values); false when refused.
[[nodiscard]] bool WriteLegacyValue(const std::string& creator, LegacyValue value,
                                    const std::string& text);
// True once the value is gone (also when it was not there).
[[nodiscard]] bool ForgetLegacyValue(const std::string& creator, LegacyValue value);

// Deletes value `name` beside the marks (kReplacedConduitsKey). True once it
// is gone, also when it was not there; false when the registry refuses, or
// cannot show that it is gone.
[[nodiscard]] bool DeleteReplacedConduitsValue(const std::string& name);

}  // namespace tes

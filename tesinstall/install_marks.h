// What the product keeps of its registrations in the registry: one REG_DWORD
// installation mark per conduit it registered (named by the creator ID,
// holding 218, in the key every installation of the product reads), and, in
// a key of their own beside it, three values per sibling conduit:
// - "<creator> Backup": where the backup file of the registration the sibling
//   replaced lies (a full path), so that it is found from any tool folder;
// - "<creator> Backup Copy": where a copy of that backup is being made, by
//   a tesinstall that carries it over into its own folder; the recorded
//   place stays the source until the new sibling is registered, so that
//   either folder may be deleted meanwhile without losing the backup;
// - "<creator> Sibling": the library path of the sibling we registered last,
//   so that it is known for ours from any folder even when its mark or its
//   backup is gone;
// - "<creator> Writing": the library name of a registration being written
//   under the creator. While it is there, a registration in force with that
//   name or with none is a write of ours that did not finish, never another
//   party's conduit.
// They live apart from the marks so that a marks key deleted by hand does
// not take with it what shows where a replaced registration is kept.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tes {

inline constexpr std::uint32_t kInstallMarkValue = 218;
inline constexpr const char* kInstallMarkKey = "Software\\Lark Field\\Tessary for Palm\\Conduits";
inline constexpr const char* kReplacedConduitsKey =
    "Software\\Lark Field\\Tessary for Palm\\Replaced Conduits";

// 0 or 9.
int SetInstallMark(const std::string& creator, std::uint32_t value);
// 0 or 10 (also when there is no mark).
int DeleteInstallMark(const std::string& creator);
// A mark or value that the registry refuses to read counts as not there;
// with `unsure` given, such a refusal sets it (a value found missing does
// not), so that a caller can tell "not there" from "not known".
bool HasInstallMark(const std::string& creator, bool* unsure = nullptr);

// Each answers false when the registry refused. Forgetting is only for a
// value known to be there (read or written before): it answers true only
// once the value is gone.
bool RecordBackupLocation(const std::string& creator, const std::string& backupPath);
std::optional<std::string> RecordedBackupLocation(const std::string& creator,
                                                  bool* unsure = nullptr);
bool ForgetBackupLocation(const std::string& creator);

bool RecordBackupCopy(const std::string& creator, const std::string& backupPath);
std::optional<std::string> RecordedBackupCopy(const std::string& creator, bool* unsure = nullptr);
bool ForgetBackupCopy(const std::string& creator);

bool RecordSibling(const std::string& creator, const std::string& libraryPath);
std::optional<std::string> RecordedSibling(const std::string& creator, bool* unsure = nullptr);
bool ForgetSibling(const std::string& creator);

bool BeginWriting(const std::string& creator, const std::string& libraryName);
std::optional<std::string> NameBeingWritten(const std::string& creator, bool* unsure = nullptr);
bool EndWriting(const std::string& creator);

}  // namespace tes

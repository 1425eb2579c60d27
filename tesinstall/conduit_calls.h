// The building blocks that read, write and take out conduit registrations
// through the conduit manager table (tesinstall/conduit_manager_api.h). Each
// answers a result code (tesinstall/registration_messages.h) and only logs.
#pragma once
#include <optional>
#include <string>

#include "Shared/product_config.h"
#include "tesinstall/conduit_registration.h"
#include "tesinstall/registration_messages.h"

namespace tes {

// Tessary for Windows counts as installed when its settings key exists.
inline constexpr const char* kDesktopSettingsKey = kDesktopAppGeneralKey;

// The guard of every registration operation: the conduit manager loaded,
// the table resolved and, with desktopCheck, Tessary for Windows installed
// (2, 4, 5).
[[nodiscard]] RegResult Guard(bool desktopCheck);
bool IsDesktopInstalled();

std::string Lower(std::string text);
bool EqualNoCase(const std::string& a, const std::string& b);
// Whether two registered paths name the same file: the same file name
// (letter case aside) in the same folder, which either may give by its long
// or its short (8.3) name (Files::SameFolder).
bool SamePath(const std::string& a, const std::string& b);

// 0 with the registration, or 0 without one when no conduit is registered
// for the creator; 1 when a field could not be read; 2 or 4 (guard). A
// field without a value reads as empty (the name too: a registration whose
// writing stopped before its name).
[[nodiscard]] RegResult ReadRegistration(const std::string& creator,
                                         std::optional<CConduitRegistration>* record);

// The one writer of registrations: installs the creator, then sets the
// record's fields in field order - texts only when not empty, integrate
// always, priority unless the conduit manager is to choose it. The first
// refused call answers its code (11, 12-22). A refused write leaves what it
// set in place: a prefix of the record in this order.
enum class Priority { kSet, kLeftToTheConduitManager };
[[nodiscard]] RegResult WriteRegistrationFields(const std::string& creator,
                                                const CConduitRegistration& record,
                                                Priority priority = Priority::kSet);
// The same behind the guard 2, 4, 5.
[[nodiscard]] RegResult WriteRegistration(const std::string& creator,
                                          const CConduitRegistration& record);
// A conduit of ours: the library in a tool folder with the three texts of
// its definition, integrate 0, priority left to the conduit manager; no
// guard. 6 when the library is gone.
[[nodiscard]] RegResult RegisterConduitFields(const std::string& creator,
                                              const std::string& library,
                                              const std::string& directory,
                                              const std::string& remote, const std::string& file);
// The registration RegisterConduitFields writes (its priority 0: not set).
CConduitRegistration ConduitOf(const std::string& creator, const std::string& library,
                               const std::string& directory, const std::string& remote,
                               const std::string& file);
// 0 also when nothing is registered for the creator; 8 when refused.
[[nodiscard]] RegResult RemoveConduit(const std::string& creator);

// The library name registered for a creator, as far as telling registrations
// apart needs it.
struct RegisteredName {
  enum Kind { kNothing, kWithoutName, kNamed } kind = kNothing;
  std::string name;  // for kNamed
};
// 0, or 8 when the name cannot be read (nothing may then be decided about it).
[[nodiscard]] RegResult ReadRegisteredName(const std::string& creator, RegisteredName* registered);

}  // namespace tes

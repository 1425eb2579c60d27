// The building blocks that read, write and take out conduit registrations
// through the conduit manager table (tesinstall/conduit_manager_api.h). Each
// answers a result code (tesinstall/registration_messages.h) and only logs.
#pragma once
#include <optional>
#include <string>

#include "Shared/product_config.h"
#include "tesinstall/conduit_registration.h"

namespace tes {

// Tessary for Windows counts as installed when its settings key exists.
inline constexpr const char* kDesktopSettingsKey = kDesktopAppGeneralKey;

// The guard of every registration operation: the conduit manager loaded,
// the table resolved and, with desktopCheck, Tessary for Windows installed
// (2, 4, 5).
int Guard(bool desktopCheck);
bool IsDesktopInstalled();

std::string Lower(std::string text);
bool EqualNoCase(const std::string& a, const std::string& b);
// Whether two registered paths name the same file: the same file name
// (letter case aside) in the same folder, which either may give by its long
// or its short (8.3) name (Files::SameFolder).
bool SamePath(const std::string& a, const std::string& b);

// 0 with the registration, or 0 without one when no conduit is registered
// for the creator; 1 when a field could not be read; 2 or 4 (guard).
int ReadRegistration(const std::string& creator, std::optional<CConduitRegistration>* record);
// Installs the creator and sets the record's fields (empty texts skipped);
// guard 2, 4, 5.
int WriteRegistration(const std::string& creator, const CConduitRegistration& record);
// The same without the guard: the callers have checked it.
int WriteRegistrationFields(const std::string& creator, const CConduitRegistration& record);
// 0 also when nothing is registered for the creator; 8 when refused.
int RemoveConduit(const std::string& creator);
// Installs the creator with the library and the three texts of a conduit of
// ours (integrate 0); no guard. 6 when the library is gone.
int RegisterConduitFields(const std::string& creator, const std::string& library,
                          const std::string& directory, const std::string& remote,
                          const std::string& file);

// The library name registered for a creator, as far as telling registrations
// apart needs it.
struct RegisteredName {
  enum Kind { kNothing, kWithoutName, kNamed } kind = kNothing;
  std::string name;  // for kNamed
};
// 0, or 8 when the name cannot be read (nothing may then be decided about it).
int ReadRegisteredName(const std::string& creator, RegisteredName* registered);

}  // namespace tes

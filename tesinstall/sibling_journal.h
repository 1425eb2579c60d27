// The journal of one sibling creator ("date", "addr"): the one record of what
// a sibling conduit of ours replaced, kept in the running user's registry
// beside the installation marks, so that every Windows user has their own.
//
// It holds
// - the phase: taking over (the registration in force is being replaced by
//   our sibling), in service (our sibling is in force), giving back (the
//   replaced registration is being written back);
// - the tool folder of our sibling: the registration that counts as ours is
//   exactly the one RegisterSibling gives from that folder;
// - when taking over from our own sibling of another folder, that folder;
// - the priority the conduit manager gave our sibling (we never set it);
// - the before-image: the replaced registration with all twelve fields, in
//   the bytes of a conduit backup file, or nothing when none was in force.
//
// The journal is written before anything is changed, and its phase moves
// only once the conduit manager shows the state the new phase names; so a
// run that stops anywhere leaves a state the next run's recovery can finish
// or undo from the phase and the registration in force alone.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tesinstall/conduit_registration.h"

namespace tes {

enum class JournalPhase : std::uint8_t { kTakingOver = 1, kInService = 2, kGivingBack = 3 };

struct SiblingJournal {
  JournalPhase phase = JournalPhase::kTakingOver;
  std::string folder;
  std::string formerFolder;  // empty unless taking over from our sibling there
  std::optional<std::int32_t> ourPriority;
  std::optional<CConduitRegistration> image;
  // This user wrote the conduit backup file beside the folder's programs
  // (owed_copies.h): it goes with the journal.
  bool holdsSharedBackup = false;
  bool operator==(const SiblingJournal&) const = default;
};

// The value's bytes: a version byte (2), the phase byte, the folder and the
// former folder as length-prefixed texts, a byte telling whether the
// priority follows and then its 4 bytes, a byte telling whether this user
// holds the folder's backup file (version 2 only), a byte telling whether the
// before-image follows and then the image in the backup file's bytes, and
// the CRC-32 of all bytes before it (4 bytes, little-endian), so that a
// changed byte is found. Version 1 (without the sum) is still read. The
// same bytes are the journal's copy in the tool folder (owed_copies.h).
std::vector<std::uint8_t> EncodeSiblingJournal(const SiblingJournal& journal);
// Nullopt unless the bytes are one whole journal of a version we write or
// wrote.
std::optional<SiblingJournal> DecodeSiblingJournal(const std::uint8_t* data, std::size_t size);
// A version byte above ours and the check sum right: a newer version's
// journal, left alone.
bool IsNewerJournal(const std::uint8_t* data, std::size_t size);

// What damaged bytes still show, read front to back until the first field
// that does not decode: the creator and library of a registration, the
// phase, folder and before-image of a journal.
struct RegistrationRemains {
  std::optional<std::string> creator;
  std::optional<std::string> name;
  bool operator==(const RegistrationRemains&) const = default;
};
struct JournalRemains {
  std::optional<JournalPhase> phase;
  std::optional<std::string> folder;
  RegistrationRemains image;
  bool operator==(const JournalRemains&) const = default;
};
JournalRemains ReadableJournalPart(const std::uint8_t* data, std::size_t size);
RegistrationRemains ReadableRegistrationPart(const std::uint8_t* data, std::size_t size);

// The registry value of a creator's journal, in the key of the records
// beside the marks (install_marks.h).
std::string SiblingJournalValue(const std::string& creator);

// kUnknown: the registry refused to show it; kNewer: a newer version's;
// kDamaged: bytes that are no whole journal (given back in `damaged`).
enum class JournalFound { kMissing, kRead, kDamaged, kNewer, kUnknown };
[[nodiscard]] JournalFound ReadSiblingJournal(const std::string& creator, SiblingJournal* journal,
                                              std::string* damaged = nullptr);
[[nodiscard]] bool WriteSiblingJournal(const std::string& creator, const SiblingJournal& journal);
// True once the journal is gone (also when there was none).
[[nodiscard]] bool EraseSiblingJournal(const std::string& creator);

}  // namespace tes

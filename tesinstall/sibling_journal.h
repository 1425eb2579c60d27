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
  bool operator==(const SiblingJournal&) const = default;
};

// The value's bytes: a version byte (1), the phase byte, the folder and the
// former folder as length-prefixed texts, a byte telling whether the
// priority follows and then its 4 bytes, a byte telling whether the
// before-image follows and then the image in the backup file's bytes.
std::vector<std::uint8_t> EncodeSiblingJournal(const SiblingJournal& journal);
std::optional<SiblingJournal> DecodeSiblingJournal(const std::uint8_t* data, std::size_t size);

// The registry value of a creator's journal, in the key of the records
// beside the marks (install_marks.h).
std::string SiblingJournalValue(const std::string& creator);

enum class JournalFound { kMissing, kRead, kUnknown };  // unknown: refused or unreadable
[[nodiscard]] JournalFound ReadSiblingJournal(const std::string& creator, SiblingJournal* journal);
[[nodiscard]] bool WriteSiblingJournal(const std::string& creator, const SiblingJournal& journal);
// True once the journal is gone (also when there was none).
[[nodiscard]] bool EraseSiblingJournal(const std::string& creator);

}  // namespace tes

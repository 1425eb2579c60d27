#include "tesinstall/sibling_journal.h"

#include <algorithm>

#include "Shared/ownassert.h"
#include "Shared/prefixed_text.h"
#include "platform/services.h"
#include "tesinstall/install_marks.h"

namespace tes {
namespace {

constexpr std::uint8_t kJournalVersion = 1;
// Far beyond a journal: two folders and twelve fields of at most 300 bytes.
constexpr std::size_t kMaxJournalBytes = 16384;

}  // namespace

std::vector<std::uint8_t> EncodeSiblingJournal(const SiblingJournal& journal) {
  std::vector<std::uint8_t> out;
  out.push_back(kJournalVersion);
  out.push_back(static_cast<std::uint8_t>(journal.phase));
  AppendPrefixedText(out, journal.folder);
  AppendPrefixedText(out, journal.formerFolder);
  out.push_back(journal.ourPriority ? 1 : 0);
  if (journal.ourPriority)
    AppendLittleEndian32(out, static_cast<std::uint32_t>(*journal.ourPriority));
  out.push_back(journal.image ? 1 : 0);
  if (journal.image) {
    const std::vector<std::uint8_t> image = EncodeConduitRegistration(*journal.image);
    out.insert(out.end(), image.begin(), image.end());
  }
  return out;
}

std::optional<SiblingJournal> DecodeSiblingJournal(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr) return std::nullopt;
  PrefixedReader in(data, size);
  SiblingJournal journal;
  std::uint8_t version = 0, phase = 0, hasPriority = 0, hasImage = 0;
  if (!in.Byte(&version) || version != kJournalVersion || !in.Byte(&phase) ||
      phase < static_cast<std::uint8_t>(JournalPhase::kTakingOver) ||
      phase > static_cast<std::uint8_t>(JournalPhase::kGivingBack) || !in.Text(&journal.folder) ||
      !in.Text(&journal.formerFolder) || !in.Byte(&hasPriority) || hasPriority > 1) {
    return std::nullopt;
  }
  journal.phase = static_cast<JournalPhase>(phase);
  if (hasPriority) {
    std::int32_t priority = 0;
    if (!in.Int(&priority)) return std::nullopt;
    journal.ourPriority = priority;
  }
  if (!in.Byte(&hasImage) || hasImage > 1) return std::nullopt;
  if (hasImage) {
    journal.image = DecodeConduitRegistration(data + in.Position(), size - in.Position());
    if (!journal.image) return std::nullopt;
  }
  // Only the bytes a run of ours writes: no bytes after the end, and each
  // length in its one form, so that a value that decodes has one reading.
  const std::vector<std::uint8_t> written = EncodeSiblingJournal(journal);
  if (written.size() != size || !std::equal(written.begin(), written.end(), data)) {
    return std::nullopt;
  }
  return journal;
}

std::string SiblingJournalValue(const std::string& creator) { return creator + " Journal"; }

JournalFound ReadSiblingJournal(const std::string& creator, SiblingJournal* journal) {
  Registry& registry = *CurrentServices().registry;
  const std::string name = SiblingJournalValue(creator);
  RegistryKey key(registry);
  std::optional<std::string> bytes;
  if (key.Open(kReplacedConduitsKey))
    bytes = registry.ReadBinary(key.get(), name, kMaxJournalBytes);
  if (!bytes) {
    if (registry.ValuePresence(kReplacedConduitsKey, name) == Registry::Presence::kMissing) {
      return JournalFound::kMissing;
    }
    TES_REPORT_FAILED_CHECK();
    return JournalFound::kUnknown;
  }
  auto decoded =
      DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  if (!decoded) {
    TES_REPORT_FAILED_CHECK();
    return JournalFound::kUnknown;
  }
  *journal = *decoded;
  return JournalFound::kRead;
}

bool WriteSiblingJournal(const std::string& creator, const SiblingJournal& journal) {
  Registry& registry = *CurrentServices().registry;
  const std::vector<std::uint8_t> bytes = EncodeSiblingJournal(journal);
  RegistryKey key(registry);
  if (key.Create(kReplacedConduitsKey) &&
      registry.SetBinary(key.get(), SiblingJournalValue(creator),
                         std::string(bytes.begin(), bytes.end()))) {
    return true;
  }
  TES_REPORT_FAILED_CHECK();
  return false;
}

bool EraseSiblingJournal(const std::string& creator) {
  return DeleteReplacedConduitsValue(SiblingJournalValue(creator));
}

}  // namespace tes

#include "tesinstall/sibling_journal.h"

#include <algorithm>

#include "Shared/ownassert.h"
#include "Shared/prefixed_text.h"
#include "platform/services.h"
#include "tesinstall/install_marks.h"

namespace tes {
namespace {

// Version 1 had no check sum; it is still read.
constexpr std::uint8_t kJournalVersionWithoutSum = 1;
constexpr std::uint8_t kJournalVersion = 2;
constexpr std::size_t kSumBytes = 4;
// Far beyond a journal: two folders and twelve fields of at most 300 bytes.
constexpr std::size_t kMaxJournalBytes = 16384;

// CRC-32 (the polynomial of zip files), bit by bit: a journal is a few
// hundred bytes.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t LoadLittleEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The version byte and the journal's fields as that version writes them
// (without the check sum), and their reader, ending exactly at `size`.
std::vector<std::uint8_t> EncodeFields(const SiblingJournal& journal, std::uint8_t version);
std::optional<SiblingJournal> DecodeFields(const std::uint8_t* data, std::size_t size);

}  // namespace

std::vector<std::uint8_t> EncodeSiblingJournal(const SiblingJournal& journal) {
  std::vector<std::uint8_t> out = EncodeFields(journal, kJournalVersion);
  AppendLittleEndian32(out, Crc32(out.data(), out.size()));
  return out;
}

std::optional<SiblingJournal> DecodeSiblingJournal(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 1) return std::nullopt;
  if (data[0] == kJournalVersionWithoutSum) return DecodeFields(data, size);
  if (data[0] != kJournalVersion || size < 1 + kSumBytes) return std::nullopt;
  const std::size_t body = size - kSumBytes;
  if (Crc32(data, body) != LoadLittleEndian32(data + body)) return std::nullopt;
  return DecodeFields(data, body);
}

// Every version from 2 on ends in the check sum: a version byte changed by
// damage is no newer journal.
bool IsNewerJournal(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 1 + kSumBytes || data[0] <= kJournalVersion) return false;
  const std::size_t body = size - kSumBytes;
  return Crc32(data, body) == LoadLittleEndian32(data + body);
}

JournalRemains ReadableJournalPart(const std::uint8_t* data, std::size_t size) {
  JournalRemains remains;
  if (data == nullptr) return remains;
  PrefixedReader in(data, size);
  std::uint8_t version = 0, phase = 0;
  if (!in.Byte(&version) || !in.Byte(&phase)) return remains;
  if (phase >= static_cast<std::uint8_t>(JournalPhase::kTakingOver) &&
      phase <= static_cast<std::uint8_t>(JournalPhase::kGivingBack)) {
    remains.phase = static_cast<JournalPhase>(phase);
  }
  std::string folder;
  if (!in.Text(&folder)) return remains;
  remains.folder = folder;
  std::string former;
  std::uint8_t hasPriority = 0, hasImage = 0;
  std::int32_t priority = 0;
  std::uint8_t shared = 0;
  if (!in.Text(&former) || !in.Byte(&hasPriority) || (hasPriority == 1 && !in.Int(&priority)) ||
      (version >= kJournalVersion && !in.Byte(&shared)) || !in.Byte(&hasImage) || hasImage != 1) {
    return remains;
  }
  remains.image = ReadableRegistrationPart(data + in.Position(), size - in.Position());
  return remains;
}

RegistrationRemains ReadableRegistrationPart(const std::uint8_t* data, std::size_t size) {
  RegistrationRemains remains;
  if (data == nullptr) return remains;
  PrefixedReader in(data, size);
  std::string creator, name;
  if (!in.Text(&creator)) return remains;
  remains.creator = creator;
  if (in.Text(&name)) remains.name = name;
  return remains;
}

namespace {

std::vector<std::uint8_t> EncodeFields(const SiblingJournal& journal, std::uint8_t version) {
  std::vector<std::uint8_t> out;
  out.push_back(version);
  out.push_back(static_cast<std::uint8_t>(journal.phase));
  AppendPrefixedText(out, journal.folder);
  AppendPrefixedText(out, journal.formerFolder);
  out.push_back(journal.ourPriority ? 1 : 0);
  if (journal.ourPriority)
    AppendLittleEndian32(out, static_cast<std::uint32_t>(*journal.ourPriority));
  if (version >= kJournalVersion) out.push_back(journal.holdsSharedBackup ? 1 : 0);
  out.push_back(journal.image ? 1 : 0);
  if (journal.image) {
    const std::vector<std::uint8_t> image = EncodeConduitRegistration(*journal.image);
    out.insert(out.end(), image.begin(), image.end());
  }
  return out;
}

std::optional<SiblingJournal> DecodeFields(const std::uint8_t* data, std::size_t size) {
  PrefixedReader in(data, size);
  SiblingJournal journal;
  std::uint8_t version = 0, phase = 0, hasPriority = 0, hasImage = 0;
  if (!in.Byte(&version) || !in.Byte(&phase) ||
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
  if (version >= kJournalVersion) {
    std::uint8_t shared = 0;
    if (!in.Byte(&shared) || shared > 1) return std::nullopt;
    journal.holdsSharedBackup = shared == 1;
  }
  if (!in.Byte(&hasImage) || hasImage > 1) return std::nullopt;
  if (hasImage) {
    journal.image = DecodeConduitRegistration(data + in.Position(), size - in.Position());
    if (!journal.image) return std::nullopt;
  }
  // Only the bytes a run of ours writes: no bytes after the end, and each
  // length in its one form, so that a value that decodes has one reading.
  const std::vector<std::uint8_t> written = EncodeFields(journal, version);
  if (written.size() != size || !std::equal(written.begin(), written.end(), data)) {
    return std::nullopt;
  }
  return journal;
}

}  // namespace

std::string SiblingJournalValue(const std::string& creator) { return creator + " Journal"; }

JournalFound ReadSiblingJournal(const std::string& creator, SiblingJournal* journal,
                                std::string* damaged) {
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
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  auto decoded = DecodeSiblingJournal(data, bytes->size());
  if (!decoded) {
    TES_REPORT_FAILED_CHECK();
    if (IsNewerJournal(data, bytes->size())) return JournalFound::kNewer;
    if (damaged) *damaged = *bytes;
    return JournalFound::kDamaged;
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

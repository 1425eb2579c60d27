// Decodes arbitrary bytes as a sibling creator's journal value, directly and
// as the tools read it from the registry.
// Properties: a value of this version that decodes is exactly the bytes its
// journal encodes to (the journal is only ever what a run of ours wrote, so
// one reading of it is all there is), one of the version before is written
// again to the same journal; an encoding cut short is refused; the registry
// read answers "read" exactly when the value decodes and fits the size the
// tools read, and never changes the value; the decoder reads only within
// the value.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/registration_world.h"
#include "tesinstall/install_marks.h"
#include "tesinstall/sibling_journal.h"

using tes::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so any read past the value is an ASan report.
  const std::unique_ptr<std::uint8_t[]> value(new std::uint8_t[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(value.get(), data, size);
  const auto journal = tes::DecodeSiblingJournal(size == 0 ? nullptr : value.get(), size);
  if (journal) {
    // This version's bytes decode only as written; the version before's
    // (no check sum) are written again in this version's form.
    const std::vector<std::uint8_t> encoded = tes::EncodeSiblingJournal(*journal);
    if (data[0] == encoded[0]) {
      Check(encoded == std::vector<std::uint8_t>(data, data + size),
            "a journal that decodes is not the bytes it encodes to");
    } else {
      const auto again = tes::DecodeSiblingJournal(encoded.data(), encoded.size());
      Check(again && *again == *journal, "an earlier journal does not survive rewriting");
    }
    for (std::size_t cut : {encoded.size() - 1, encoded.size() / 2}) {
      Check(!tes::DecodeSiblingJournal(encoded.data(), cut), "a journal cut short still decodes");
    }
  }

  tes::fuzz::RegistrationWorld world;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  world.registry.Put(tes::kReplacedConduitsKey, tes::SiblingJournalValue("date"),
                     tes::fuzz::MemoryRegistry::Type::kBinary, bytes);
  tes::SiblingJournal read;
  const tes::JournalFound found = tes::ReadSiblingJournal("date", &read);
  // The tools read at most 16 KB of a journal: far more than any they write.
  const bool fits = size <= 16384;
  Check((found == tes::JournalFound::kRead) == (journal.has_value() && fits),
        "the registry read and the decoder disagree");
  Check(found != tes::JournalFound::kMissing, "a journal value there is read as missing");
  if (found == tes::JournalFound::kNewer) {
    Check(size != 0 && data[0] > tes::EncodeSiblingJournal(tes::SiblingJournal{})[0],
          "a journal of this version is taken for a newer one");
  }
  if (found == tes::JournalFound::kRead) Check(read == *journal, "the read journal differs");
  const auto* kept = world.registry.Find(tes::kReplacedConduitsKey, "date Journal");
  Check(kept && kept->bytes == bytes, "reading the journal changed it");
  return 0;
}

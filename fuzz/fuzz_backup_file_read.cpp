// Reads a conduit backup file from disk as the registration tools do, with
// the file's reads cut into pieces of every size (0 too), failing at any
// point, and a size reported larger, smaller or not at all.
// Properties: the file is "read" exactly when the bytes the file system
// handed out - all of them, up to the size it reported - decode, and then
// into the registration those bytes decode to; a failed read or an unknown
// size is "unusable", never "missing" and never a registration; the file
// itself is never changed by reading it; a file not there is "missing". The
// reader of whole files (the journal's copies beside the programs) hands
// back exactly the bytes the file system handed out, or "unreadable".
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/registration_world.h"
#include "tesinstall/backup_file.h"
#include "tesinstall/owed_copies.h"

using tes::fuzz::Check;

namespace {

const char kPath[] = "C:\\Tools\\date.bak";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tes::fuzz::InputBytes in(data, size);
  // The plan of the reads: how the size is reported, then the pieces.
  const std::uint8_t sizeKind = in.Byte() % 4;
  const std::uint32_t sizeDelta = in.Byte();
  std::string pieces = in.Text(64);
  const std::string file = in.Rest();

  tes::fuzz::RegistrationWorld world;
  world.files.PutFolder("C:\\Tools");
  tes::CConduitRegistration unused;
  Check(tes::ReadBackupFile(kPath, &unused) == tes::BackupFile::kMissing,
        "a backup file not there is not missing");
  world.files.Put(kPath, file);

  world.files.reportedSize = [&](std::uint64_t trueSize) -> std::optional<std::uint64_t> {
    switch (sizeKind) {
      case 0:
        return trueSize;
      case 1:
        return trueSize + sizeDelta;
      case 2:
        return trueSize - std::min<std::uint64_t>(trueSize, sizeDelta);
      default:
        return std::nullopt;
    }
  };
  // Each read hands out the next piece's size (0xFF: the read fails); after
  // the plan, whatever is asked.
  std::size_t nextPiece = 0;
  bool readFailed = false;
  world.files.readPiece = [&](std::size_t asked) -> std::optional<std::size_t> {
    if (nextPiece >= pieces.size()) return asked;
    const auto piece = static_cast<std::uint8_t>(pieces[nextPiece++]);
    if (piece == 0xFF) {
      readFailed = true;
      return std::nullopt;
    }
    return piece;
  };

  const auto reported = world.files.reportedSize(file.size());
  const bool noEarlyEnd = pieces.find('\0') == std::string::npos;
  // Each reader meets the same plan of reads from its start.
  auto arm = [&] {
    nextPiece = 0;
    readFailed = false;
    world.files.bytesHandedOut = 0;
  };

  // ---- the reader of backup files ----
  arm();
  tes::CConduitRegistration record;
  record.name = "untouched";
  const tes::BackupFile found = tes::ReadBackupFile(kPath, &record);
  Check(*world.files.Find(kPath) == file, "reading the backup file changed it");
  Check(found != tes::BackupFile::kMissing, "a file there was found missing");
  if (found == tes::BackupFile::kUnusable) {
    Check(record.name == "untouched", "an unusable file still filled the registration");
  }
  if (!reported || readFailed) {
    Check(found == tes::BackupFile::kUnusable,
          "a file of unknown size, or whose read failed, was used");
  } else {
    // Exactly the bytes handed out, never more than the size reported.
    Check(world.files.bytesHandedOut <= *reported, "read past the size the file reported");
    const auto expected = tes::DecodeConduitRegistration(
        reinterpret_cast<const std::uint8_t*>(file.data()), world.files.bytesHandedOut);
    Check((found == tes::BackupFile::kRead) == expected.has_value(),
          "the file was used though its bytes do not decode, or refused though they do");
    if (found == tes::BackupFile::kRead) {
      Check(record == *expected, "the file read differs from its bytes");
    }
    // Read whole in the end (no early end of file, its true size reported),
    // the pieces do not matter.
    if (noEarlyEnd && sizeKind == 0) {
      Check(world.files.bytesHandedOut == file.size(), "a file of known size was not read whole");
    }
  }

  // ---- the reader of whole files (the journal's copies, backups) ----
  arm();
  std::vector<std::uint8_t> bytes = {0x55};
  const tes::FileFound whole = tes::ReadWholeFile(kPath, &bytes);
  Check(*world.files.Find(kPath) == file, "reading the file whole changed it");
  if (!reported || readFailed) {
    Check(whole == tes::FileFound::kUnreadable,
          "a file of unknown size, or whose read failed, was read");
  } else if (whole == tes::FileFound::kRead) {
    Check(world.files.bytesHandedOut <= *reported, "read past the size the file reported");
    Check(std::string(bytes.begin(), bytes.end()) == file.substr(0, world.files.bytesHandedOut),
          "the bytes read are not the ones handed out");
    if (noEarlyEnd && sizeKind == 0)
      Check(bytes.size() == file.size(), "a file was not read whole");
  } else {
    Check(whole == tes::FileFound::kUnreadable, "a file there was found missing");
  }
  return 0;
}

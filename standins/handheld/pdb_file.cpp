/*
 * Converts a SimDatabase to and from PDB bytes, and moves whole sets of databases between memory
 * and a folder. Loading runs from a folder listing through ReadFile and DecodePdb into a fresh
 * map, which replaces the caller's map once the last file has decoded. Saving first settles a file
 * name for each database, then encodes and writes them one by one. Failures travel as false plus a
 * message in error; EncodePdb throws instead, and SavePdbDirectory turns that into the same form.
 * The file name remembered at load time links the two directions, since saving prefers it.
 */
#include "standins/handheld/pdb_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "standins/handheld/big_endian.h"

namespace tes::sim {
namespace {

constexpr std::uint16_t kDbAttrResource = 0x0001;
// 64 * 1024 * 1024 = 67108864 bytes. ReadFile tests it before it allocates the buffer.
constexpr std::uintmax_t kMaxPdbFileSize = 64u << 20;  // far above what a handheld holds

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Returns false in every case, so a caller can set the message and leave with one return
// statement.
bool Fail(std::string& error, std::string message) {
  error = std::move(message);
  return false;
}

// The reason a path cannot be read, in words a user knows.
std::string ErrnoText(int code) { return std::error_code(code, std::generic_category()).message(); }

// Messages leave out the path; LoadPdbDirectory puts it in front. An empty file passes here with
// zero bytes and is turned down by DecodePdb as too short.
bool ReadFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
              std::string& error) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // Tested before ec, because a missing path can set ec too and would then get the general
  // message.
  if (status.type() == std::filesystem::file_type::not_found) return Fail(error, "does not exist");
  if (ec) return Fail(error, "cannot read: " + ec.message());
  if (status.type() == std::filesystem::file_type::directory) {
    return Fail(error, "is a folder, not a PDB file");
  }
  if (status.type() != std::filesystem::file_type::regular) {
    return Fail(error, "is not a regular file");
  }
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Fail(error, "cannot read: " + ec.message());
  if (size > kMaxPdbFileSize) return Fail(error, "file too large for a handheld database");
  // Cleared so that an old error is not reported for this open. If the stream fails without
  // setting errno, EIO stands in.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open: " + ErrnoText(errno != 0 ? errno : EIO));
  bytes.assign(static_cast<std::size_t>(size), 0);
  // A file that shrank after file_size was called makes this read come up short and fail.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
    return Fail(error, "cannot read the file");
  }
  return true;
}

// The temporary file sits beside the target, so the rename stays within one directory. A leftover
// such as "x.PDB.tmp" has the extension ".tmp", which PdbFilesIn does not pick up.
bool WriteFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                         std::string& error) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // The flush belongs to the test: buffered bytes may reach the disk only there, and a full disk
    // must be noticed before the old file is replaced. The inner scope then closes the stream
    // ahead of the rename, which Windows needs.
    if (!out ||
        !out.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size())) ||
        !out.flush()) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return Fail(error, "cannot write " + temporary.string());
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return Fail(error, "cannot replace " + path.string());
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePdb(const SimDatabase& database) {
  // The name field has 32 bytes including its closing NUL. A NUL inside the name would make
  // DecodePdb read back a shorter one.
  if (database.name.empty() || database.name.size() > kSimMaxNameLength ||
      database.name.find('\0') != std::string::npos) {
    throw std::invalid_argument("database name must have 1 to 31 characters");
  }
  if (database.records.size() > kSimMaxRecords) {
    throw std::invalid_argument("more than 65535 records");
  }
  // With three records this is 78 + 8 * 3 + 2 = 104, the file position of the first byte after the
  // pad.
  const std::size_t dataStart =
      kPdbHeaderSize + kPdbEntrySize * database.records.size() + kPdbPadSize;
  std::size_t total = dataStart + database.appInfo.size() + database.sortInfo.size();
  for (const SimRecord& record : database.records) total += record.data.size();
  // Offsets are stored in 32 bits; this check is what makes the narrowing casts below lossless.
  if (total > 0xFFFFFFFFu) throw std::invalid_argument("database too large");

  std::vector<std::uint8_t> out;
  out.reserve(total);
  char name[32] = {};
  database.name.copy(name, sizeof name - 1);
  out.insert(out.end(), name, name + sizeof name);
  PutBe16(out, database.attributes);
  PutBe16(out, database.version);
  PutBe32(out, database.creationDate);
  PutBe32(out, database.modificationDate);
  PutBe32(out, database.backupDate);
  PutBe32(out, database.modificationNumber);
  std::size_t offset = dataStart;
  // Offset 0 marks an absent block. A present one cannot start there, since the header occupies
  // that position.
  PutBe32(out, database.appInfo.empty() ? 0 : static_cast<std::uint32_t>(offset));
  offset += database.appInfo.size();
  PutBe32(out, database.sortInfo.empty() ? 0 : static_cast<std::uint32_t>(offset));
  offset += database.sortInfo.size();
  PutBe32(out, database.type);
  PutBe32(out, database.creator);
  PutBe32(out, database.uniqueIdSeed);
  PutBe32(out, 0);  // nextRecordListID: a file holds one list
  PutBe16(out, static_cast<std::uint16_t>(database.records.size()));
  for (const SimRecord& record : database.records) {
    // The unique ID has three bytes in the entry and the category four bits; larger values would
    // spill or be cut.
    if (record.uniqueId > 0xFFFFFF || record.category > 0x0F) {
      throw std::invalid_argument("record unique ID or category out of range");
    }
    PutBe32(out, static_cast<std::uint32_t>(offset));
    // One byte carries both values: attributes 0x40 with category 2 give 0x42. Low attribute bits
    // are dropped in favour of the category.
    out.push_back(static_cast<std::uint8_t>((record.attributes & 0xF0) | record.category));
    out.push_back(static_cast<std::uint8_t>(record.uniqueId >> 16));
    PutBe16(out, static_cast<std::uint16_t>(record.uniqueId));
    offset += record.data.size();
  }
  out.insert(out.end(), kPdbPadSize, 0);
  out.insert(out.end(), database.appInfo.begin(), database.appInfo.end());
  out.insert(out.end(), database.sortInfo.begin(), database.sortInfo.end());
  for (const SimRecord& record : database.records) {
    out.insert(out.end(), record.data.begin(), record.data.end());
  }
  return out;
}

// Fills a local database and moves it to out as the last step, which is how out stays unchanged on
// failure. The checks run from the header to the entries to the info blocks, and later ones rely
// on earlier ones.
bool DecodePdb(std::span<const std::uint8_t> bytes, SimDatabase& out, std::string& error) {
  BigEndianReader in(bytes);
  SimDatabase db;
  std::span<const std::uint8_t> name;
  std::uint32_t appInfoOffset = 0, sortInfoOffset = 0, nextRecordList = 0;
  std::uint16_t count = 0;
  // The fields are read in the order EncodePdb writes them, and the chain stops at the first one
  // that does not fit. A new or moved field must change in both places.
  if (!in.Bytes(32, name) || !in.U16(db.attributes) || !in.U16(db.version) ||
      !in.U32(db.creationDate) || !in.U32(db.modificationDate) || !in.U32(db.backupDate) ||
      !in.U32(db.modificationNumber) || !in.U32(appInfoOffset) || !in.U32(sortInfoOffset) ||
      !in.U32(db.type) || !in.U32(db.creator) || !in.U32(db.uniqueIdSeed) ||
      !in.U32(nextRecordList) || !in.U16(count)) {
    return Fail(error, "not a PDB file: shorter than the 78-byte database header");
  }
  // Every PDB file starts with its database name, a NUL-terminated text in
  // 32 bytes: without one the file is something else (a text file, say).
  const auto nul = std::find(name.begin(), name.end(), std::uint8_t{0});
  if (nul == name.end() || nul == name.begin()) {
    return Fail(error, "not a PDB file: its first 32 bytes hold no database name");
  }
  db.name.assign(name.begin(), nul);
  if (db.attributes & kDbAttrResource) {
    return Fail(error, "resource database; only record databases are supported");
  }
  if (nextRecordList != 0) return Fail(error, "chained record lists are not supported");

  // The pad bytes are left out of this bound, so a file whose data follows the entries directly is
  // accepted. Passing this check also means the entry reads below cannot run out of bytes, which
  // is why their results are not tested.
  const std::size_t entriesEnd = kPdbHeaderSize + kPdbEntrySize * count;
  if (bytes.size() < entriesEnd) {
    return Fail(error, "file ends inside the record list (" + std::to_string(count) + " records)");
  }
  std::vector<std::uint32_t> offsets(count);
  db.records.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t attributes = 0;
    in.U32(offsets[i]);
    in.U8(attributes);
    in.U24(db.records[i].uniqueId);
    db.records[i].attributes = attributes & 0xF0;
    db.records[i].category = attributes & 0x0F;
    // Offsets may repeat, which makes the earlier record empty, and may equal the file size, which
    // makes the last one empty. Going backwards is refused, because a record's length is the
    // distance to the next offset.
    if (offsets[i] < entriesEnd || offsets[i] > bytes.size() ||
        (i > 0 && offsets[i] < offsets[i - 1])) {
      return Fail(error, "record " + std::to_string(i) + " has a bad data offset");
    }
  }
  // Blocks and records follow each other: each ends where the next begins.
  const std::size_t recordsStart = count ? offsets[0] : bytes.size();
  // Copies the bytes from offset up to end into to. Offset 0 succeeds and leaves the block empty;
  // an offset equal to end gives an empty block as well.
  auto block = [&](std::uint32_t offset, std::size_t end, std::vector<std::uint8_t>& to,
                   const char* what) {
    if (offset == 0) return true;
    if (offset < entriesEnd || offset > end) {
      return Fail(error, std::string(what) + " block has a bad offset");
    }
    to.assign(bytes.begin() + offset, bytes.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
  };
  // Without a sort info block there is nothing to compare: the app info block then ends at the
  // records. Checking sort info first below also proves its offset lies within the file before it
  // serves as an end.
  if (sortInfoOffset != 0 && appInfoOffset > sortInfoOffset) {
    return Fail(error, "app info block lies after the sort info block");
  }
  // The sort info block first: its offset is where the app info block ends.
  if (!block(sortInfoOffset, recordsStart, db.sortInfo, "sort info") ||
      !block(appInfoOffset, sortInfoOffset ? sortInfoOffset : recordsStart, db.appInfo,
             "app info")) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = i + 1 < count ? offsets[i + 1] : bytes.size();
    db.records[i].data.assign(bytes.begin() + offsets[i],
                              bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  out = std::move(db);
  return true;
}

// Works byte by byte, so a character of two UTF-8 bytes becomes two underscores.
std::string PdbFileName(const std::string& databaseName) {
  std::string file;
  for (char c : databaseName) {
    const unsigned char u = static_cast<unsigned char>(c);
    // The test for ASCII comes first, so the current locale cannot let other bytes through
    // std::isalnum.
    const bool plain =
        (u < 0x80 && std::isalnum(u)) || c == '-' || c == '.' || c == '(' || c == ')';
    file += plain ? c : '_';
  }
  // An empty name becomes "_.PDB", and a name made only of dots gets a leading underscore too.
  if (file.empty() || file.find_first_not_of('.') == std::string::npos) file.insert(0, "_");
  return file + ".PDB";
}

bool PdbFilesIn(const std::filesystem::path& directory, std::vector<std::filesystem::path>& out,
                std::string& error) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(directory, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    return Fail(error, directory.string() + ": does not exist");
  }
  if (ec) return Fail(error, directory.string() + ": " + ec.message());
  if (status.type() != std::filesystem::file_type::directory) {
    return Fail(error, directory.string() + ": is a file, not a folder");
  }
  std::vector<std::filesystem::path> files;
  // The constructor and increment report through ec, so a folder that fails midway ends the loop
  // and is reported after it. An entry whose type cannot be read is skipped.
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError) && Lower(it->path().extension().string()) == ".pdb") {
      files.push_back(it->path());
    }
  }
  if (ec) return Fail(error, directory.string() + ": " + ec.message());
  // Directory order is unspecified; sorting makes the load order, and so the file named in an
  // error, repeatable.
  std::sort(files.begin(), files.end());
  out = std::move(files);
  return true;
}

bool LoadPdbFile(const std::filesystem::path& path, SimDatabase& out, std::string& error) {
  std::vector<std::uint8_t> bytes;
  SimDatabase database;
  if (!ReadFile(path, bytes, error) || !DecodePdb(bytes, database, error)) return false;
  // Set after decoding, because the PDB bytes do not hold it. SavePdbDirectory looks at it to
  // write back to the same file.
  database.sourceFile = path.filename().string();
  out = std::move(database);
  return true;
}

bool LoadPdbDirectory(const std::filesystem::path& directory,
                      std::map<std::string, SimDatabase, std::less<>>& out, std::string& error) {
  std::vector<std::filesystem::path> files;
  if (!PdbFilesIn(directory, files, error)) return false;

  std::map<std::string, SimDatabase, std::less<>> loaded;
  for (const auto& path : files) {
    SimDatabase database;
    std::string why;
    if (!LoadPdbFile(path, database, why)) return Fail(error, path.string() + ": " + why);
    // Names are compared exactly, so "A" and "a" count as two databases.
    if (auto it = loaded.find(database.name); it != loaded.end()) {
      return Fail(error, path.string() + ": database \"" + database.name + "\" is also in " +
                             it->second.sourceFile);
    }
    // Copied before the database is moved into the map, since the move may empty its name.
    std::string key = database.name;
    loaded.emplace(std::move(key), std::move(database));
  }
  out = std::move(loaded);
  return true;
}

// Names are settled for the whole set before the first write. A failure while writing stops there,
// and files written before it keep their new content.
bool SavePdbDirectory(const std::map<std::string, SimDatabase, std::less<>>& databases,
                      const std::filesystem::path& directory, std::string& error) {
  std::error_code ec;
  if (std::filesystem::exists(directory, ec) && !std::filesystem::is_directory(directory, ec)) {
    return Fail(error, directory.string() + ": is a file, not a folder");
  }
  std::filesystem::create_directories(directory, ec);
  if (ec) return Fail(error, directory.string() + ": " + ec.message());
  // File names compared without case, as Windows does; loaded names first.
  std::set<std::string> taken;
  // Holds pointers into databases, which stays unchanged for the length of the call.
  std::vector<std::pair<const SimDatabase*, std::string>> plan;
  std::set<const SimDatabase*> planned;
  for (const auto& [name, db] : databases) {
    // Only a plain file name is reused; anything with a directory part is not.
    const std::string& source = db.sourceFile;
    // Both slash kinds and the colon are tested by hand, because a backslash or drive letter is an
    // ordinary character in a path outside Windows.
    const bool plainName = !source.empty() && source != "." && source != ".." &&
                           std::filesystem::path(source).filename().string() == source &&
                           source.find_first_of("/\\:") == std::string::npos;
    // The name is claimed in the same step as it is tested. If two databases share a source file,
    // the first in map order keeps it and the other gets a generated name below.
    if (plainName && taken.insert(Lower(source)).second) {
      plan.emplace_back(&db, source);
      planned.insert(&db);
    }
  }
  for (const auto& [name, db] : databases) {
    if (planned.count(&db)) continue;
    const std::string base = PdbFileName(db.name);
    std::string file = base;
    // The size minus 4 strips ".PDB" before the number goes in, so a second "A_B.PDB" becomes
    // "A_B_2.PDB". Counting goes on until a name is free.
    for (int n = 2; !taken.insert(Lower(file)).second; ++n) {
      file = base.substr(0, base.size() - 4) + "_" + std::to_string(n) + ".PDB";
    }
    plan.emplace_back(&db, file);
  }
  for (const auto& [db, file] : plan) {
    std::vector<std::uint8_t> bytes;
    // EncodePdb throws for a database the format cannot hold; the caller gets that as a message
    // with the database name.
    try {
      bytes = EncodePdb(*db);
    } catch (const std::exception& e) {
      return Fail(error, "\"" + db->name + "\": " + e.what());
    }
    if (!WriteFileAtomically(directory / file, bytes, error)) return false;
  }
  return true;
}

}  // namespace tes::sim

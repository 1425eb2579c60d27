/*
 * Checks the PDB code at two levels: the byte format on its own, and whole folders on disk. The
 * format tests share one small database, given both as a struct and as bytes written out by hand,
 * and damage those bytes at known positions. The folder tests use a fixture with its own temporary
 * directory, and follow databases through saving, loading and saving again. Failure cases also
 * check that the caller's output is left as it was and that the message names the cause.
 */
#include "standins/handheld/pdb_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "standins/handheld/outline_builder.h"

namespace tes::sim {
namespace {

// The three records cover different edges: one with data and a category, one empty with an ID that
// fills three bytes, and one with the highest category, 15. A change here must be matched in
// SmallDatabaseBytes.
SimDatabase SmallDatabase() {
  SimDatabase db;
  db.name = "Test DB";
  db.attributes = 0x0008;
  db.version = 1;
  db.creationDate = 0x11223344;
  db.modificationDate = 0x55667788;
  db.backupDate = 0;
  db.modificationNumber = 5;
  db.type = FourCC("DATA");
  db.creator = FourCC("Tsry");
  db.uniqueIdSeed = 3;
  db.records.push_back({1, 0x40, 2, {'a', 'b'}});
  db.records.push_back({0x123456, 0, 0, {}});
  db.records.push_back({2, 0x80, 15, {'z'}});
  return db;
}

// Written by hand instead of with EncodePdb, so a mistake made alike in encoder and decoder still
// shows. The whole is 107 bytes: 104 up to the data, then 2 + 0 + 1 bytes of records.
std::vector<std::uint8_t> SmallDatabaseBytes() {
  std::vector<std::uint8_t> b = {'T', 'e', 's', 't', ' ', 'D', 'B'};
  // Fills the rest of the 32-byte name field with NULs.
  b.resize(32, 0);
  const std::vector<std::uint8_t> rest = {
      0x00, 0x08, 0x00, 0x01,                          // attributes, version
      0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // creation, modification
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05,  // backup, modification number
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // app info, sort info
      'D',  'A',  'T',  'A',  'T',  's',  'r',  'y',   // type, creator
      0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00,  // unique ID seed, next list
      0x00, 0x03,                                      // records
      0x00, 0x00, 0x00, 0x68, 0x42, 0x00, 0x00, 0x01,  // 104: dirty, category 2, ID 1
      0x00, 0x00, 0x00, 0x6A, 0x00, 0x12, 0x34, 0x56,  // 106: empty record
      0x00, 0x00, 0x00, 0x6A, 0x8F, 0x00, 0x00, 0x02,  // 106: category 15
      0x00, 0x00,                                      // pad
      'a',  'b',  'z'};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

TEST(PdbFile, EncodesTheStandardLayoutByteForByte) {
  EXPECT_EQ(EncodePdb(SmallDatabase()), SmallDatabaseBytes());
}

TEST(PdbFile, DecodesWhatItEncodesIncludingInfoBlocks) {
  SimDatabase db = SmallDatabase();
  // Three and one bytes put app info at 104, sort info at 107 and the first record at 108, so a
  // wrong block end would shift bytes from one block into the next.
  db.appInfo = {1, 2, 3};
  db.sortInfo = {9};
  SimDatabase back;
  std::string error;
  ASSERT_TRUE(DecodePdb(EncodePdb(db), back, error)) << error;
  EXPECT_EQ(back, db);

  ASSERT_TRUE(DecodePdb(SmallDatabaseBytes(), back, error)) << error;
  EXPECT_EQ(back, SmallDatabase());
}

TEST(PdbFile, AcceptsAFileWithoutPadBytes) {
  std::vector<std::uint8_t> bytes = SmallDatabaseBytes();
  bytes.erase(bytes.begin() + 102, bytes.begin() + 104);  // drop the pad
  // Lowers the last byte of each entry's offset by the two bytes removed: 104 becomes 102, and 106
  // becomes 104. No borrow is needed, as the values stay above zero.
  for (std::size_t entry = 0; entry < 3; ++entry) bytes[78 + 8 * entry + 3] -= 2;
  SimDatabase back;
  std::string error;
  ASSERT_TRUE(DecodePdb(bytes, back, error)) << error;
  EXPECT_EQ(back.records, SmallDatabase().records);
}

TEST(PdbFile, EveryTruncationBeforeTheLastRecordFailsCleanly) {
  const std::vector<std::uint8_t> bytes = SmallDatabaseBytes();
  SimDatabase untouched = SmallDatabase();
  // Stops at 105 because 106 bytes decode: the last record starts at 106 and would simply be
  // empty. Sizes below 78 fail in the header, those below 102 in the record list, and the rest on
  // a record offset.
  for (std::size_t size = 0; size < 106; ++size) {
    // Starts out filled, so a decoder that cleared or partly wrote its output would be caught.
    SimDatabase out = untouched;
    std::string error;
    EXPECT_FALSE(DecodePdb(std::span(bytes.data(), size), out, error)) << size;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(out, untouched) << "output changed on failure at size " << size;
  }
}

TEST(PdbFile, DamagedFilesFailWithAMessage) {
  // A case overwrites the good bytes from offset on with its own, and message is a piece of text
  // the error must contain.
  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // The offsets follow the layout: 32 attributes, 52 app info, 56 sort info, 72 next list, 76
  // record count, and entries at 78, 86 and 94. For example, 0x69 = 105 in the third entry lies
  // before the second record's 106. A count of 0x1000 = 4096 would need 78 + 8 * 4096 = 32846
  // bytes.
  const Case cases[] = {
      {"name not terminated", 7, std::vector<std::uint8_t>(25, 'x'), "name"},
      {"empty name", 0, {0}, "name"},
      {"resource database", 32, {0x00, 0x01}, "resource"},
      {"chained record list", 72, {0x00, 0x00, 0x00, 0x01}, "chained"},
      {"record offset inside the header", 78, {0x00, 0x00, 0x00, 0x10}, "offset"},
      {"record offset beyond the file", 86, {0x00, 0x01, 0x00, 0x00}, "offset"},
      {"record offsets out of order", 94, {0x00, 0x00, 0x00, 0x69}, "offset"},
      {"app info after the records", 52, {0x00, 0x00, 0x01, 0x00}, "app info"},
      {"app info after sort info",
       52,
       {0x00, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x68},
       "sort info"},
      {"sort info beyond the file",
       52,
       {0x00, 0x00, 0x00, 0x68, 0x00, 0x00, 0x10, 0x00},
       "sort info"},
      {"record count beyond the file", 76, {0x10, 0x00}, "record list"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = SmallDatabaseBytes();
    std::copy(c.bytes.begin(), c.bytes.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
    SimDatabase out;
    std::string error;
    EXPECT_FALSE(DecodePdb(bytes, out, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(PdbFile, RefusesDatabasesTheFormatCannotHold) {
  SimDatabase db = SmallDatabase();
  // 32 characters would leave no room for the closing NUL in the field.
  db.name = std::string(32, 'n');
  EXPECT_THROW(EncodePdb(db), std::invalid_argument);
  db = SmallDatabase();
  // One more than 0xFFFFFF, the largest ID three bytes can hold.
  db.records[0].uniqueId = 0x1000000;
  EXPECT_THROW(EncodePdb(db), std::invalid_argument);
}

TEST(PdbFile, FileNamesComeFromTheDatabaseNameAndStayInTheDirectory) {
  EXPECT_EQ(PdbFileName("Tessary Outline DB"), "Tessary_Outline_DB.PDB");
  EXPECT_EQ(PdbFileName("TY Sync DB"), "TY_Sync_DB.PDB");
  // Slash, backslash and colon turn into underscores while the dots stay; the leading dots are
  // harmless once no separator follows them.
  EXPECT_EQ(PdbFileName("../a/b\\c:d"), ".._a_b_c_d.PDB");
  EXPECT_EQ(PdbFileName(".."), "_...PDB");
}

// Gives each test an empty directory named after the test, so tests running side by side do not
// share files.
class PdbDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() /
        ("tes_pdb_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left behind.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it closes at the end of the statement and the file is complete
    // for the next call.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::path dir_;
};

TEST_F(PdbDirectory, SavesOneFilePerDatabaseAndLoadsThemBack) {
  std::map<std::string, SimDatabase, std::less<>> databases;
  SimDatabase outline = OutlineBuilder().Syncbase("Work", 0).Item("Plan", 1, "a\nb").Build();
  SimDatabase sync = MakeSyncDb({});
  databases[outline.name] = outline;
  databases[sync.name] = sync;
  std::string error;
  ASSERT_TRUE(SavePdbDirectory(databases, dir_, error)) << error;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Tessary_Outline_DB.PDB"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "TY_Sync_DB.PDB"));

  std::map<std::string, SimDatabase, std::less<>> loaded;
  ASSERT_TRUE(LoadPdbDirectory(dir_, loaded, error)) << error;
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded["Tessary Outline DB"].sourceFile, "Tessary_Outline_DB.PDB");
  // Loading sets sourceFile, so it is cleared in both databases before they are compared with the
  // originals.
  loaded["Tessary Outline DB"].sourceFile.clear();
  loaded["TY Sync DB"].sourceFile.clear();
  EXPECT_EQ(loaded, databases);
}

TEST_F(PdbDirectory, SavingBackReusesTheFileADatabaseCameFrom) {
  WriteFile("outline.pdb", EncodePdb(OutlineBuilder().Syncbase("S", 0).Build()));
  std::map<std::string, SimDatabase, std::less<>> loaded;
  std::string error;
  ASSERT_TRUE(LoadPdbDirectory(dir_, loaded, error)) << error;
  loaded["Tessary Outline DB"].records.pop_back();
  ASSERT_TRUE(SavePdbDirectory(loaded, dir_, error)) << error;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    files.push_back(entry.path().filename().string());
  }
  // A single entry shows two things: no second file under the generated name, and no temporary
  // file left over.
  EXPECT_EQ(files, std::vector<std::string>{"outline.pdb"});
  ASSERT_TRUE(LoadPdbDirectory(dir_, loaded, error)) << error;
  EXPECT_EQ(loaded["Tessary Outline DB"].records.size(), 1u);
}

TEST_F(PdbDirectory, NamesThatCollideOnDiskGetDistinctFiles) {
  std::map<std::string, SimDatabase, std::less<>> databases;
  // In map order "A B" takes "A_B.PDB" and "A_B" gets "A_B_2.PDB". For "a b", both "a_b.PDB" and
  // "a_b_2.PDB" are taken when case is ignored, so it ends up as "a_b_3.PDB".
  for (const char* name : {"A B", "A_B", "a b"}) {
    SimDatabase db;
    db.name = name;
    databases[name] = db;
  }
  std::string error;
  ASSERT_TRUE(SavePdbDirectory(databases, dir_, error)) << error;
  std::map<std::string, SimDatabase, std::less<>> loaded;
  ASSERT_TRUE(LoadPdbDirectory(dir_, loaded, error)) << error;
  EXPECT_EQ(loaded.size(), 3u);
}

TEST_F(PdbDirectory, ADamagedFileFailsTheWholeLoadAndNamesTheFile) {
  const std::vector<std::uint8_t> good = SmallDatabaseBytes();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // The 80-byte case has a full header but not the 102 bytes its three entries need. The others
  // are shorter than the header.
  const Case cases[] = {
      {"zero length", {}},
      {"cut short in the record list", std::vector<std::uint8_t>(good.begin(), good.begin() + 80)},
      {"zeros", std::vector<std::uint8_t>(40, 0)},
      {"noise", {0xC3, 0x00, 0x7F, 0xFF, 0x25, 0x73, 0x0D, 0x0A, 0x80, 0x01, 0xFE, 0x5C, 0x22, 0x00,
                 0x9B, 0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("good.PDB", good);
    WriteFile("bad.pdb", c.bytes);
    // Three bytes that could not decode: the load further down succeeds only if the extension
    // keeps this file out.
    WriteFile("ignored.prc", {1, 2, 3});
    std::map<std::string, SimDatabase, std::less<>> loaded;
    loaded["keep"] = SimDatabase{};
    std::string error;
    EXPECT_FALSE(LoadPdbDirectory(dir_, loaded, error));
    EXPECT_NE(error.find("bad.pdb"), std::string::npos) << error;
    EXPECT_EQ(loaded.size(), 1u) << "a failed load must leave the handheld alone";
    EXPECT_TRUE(loaded.count("keep"));

    std::filesystem::remove(dir_ / "bad.pdb");
    // The same map is passed again; success replaces its content, so "keep" is gone and one
    // database remains.
    ASSERT_TRUE(LoadPdbDirectory(dir_, loaded, error)) << error;
    EXPECT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded.count("Test DB"));
  }
}

TEST_F(PdbDirectory, TwoFilesHoldingOneDatabaseNameFail) {
  WriteFile("one.pdb", SmallDatabaseBytes());
  WriteFile("two.PDB", SmallDatabaseBytes());
  std::map<std::string, SimDatabase, std::less<>> loaded;
  std::string error;
  EXPECT_FALSE(LoadPdbDirectory(dir_, loaded, error));
  // The message must hold the database name, since the file names alone would not explain the
  // clash.
  EXPECT_NE(error.find("Test DB"), std::string::npos) << error;
}

TEST_F(PdbDirectory, AMissingDirectoryFails) {
  std::map<std::string, SimDatabase, std::less<>> loaded;
  std::string error;
  EXPECT_FALSE(LoadPdbDirectory(dir_ / "nothing", loaded, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tes::sim

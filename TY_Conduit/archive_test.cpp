#include "TY_Conduit/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "TY_Conduit/test_memory_file.h"

namespace tes {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::MemoryFile;

template <typename Fn>
Bytes Store(Fn write) {
  MemoryFile file;
  CArchive archive(file, CArchive::Mode::kStore, "x.tmp");
  write(archive);
  archive.Close();
  return file.Bytes();
}

Bytes Prefix(const Bytes& bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

TEST(Archive, PrimitivesAreLittleEndian) {
  const Bytes bytes = Store([](CArchive& a) {
    a.WriteByte(0xAB);
    a.WriteWord(0x1234);
    a.WriteDWord(0x89ABCDEF);
    a.WriteDouble(1.0);
  });
  EXPECT_EQ(bytes, (Bytes{0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  MemoryFile file(bytes);
  CArchive archive(file, CArchive::Mode::kLoad, "x.tmp");
  EXPECT_EQ(archive.ReadByte(), 0xAB);
  EXPECT_EQ(archive.ReadWord(), 0x1234);
  EXPECT_EQ(archive.ReadDWord(), 0x89ABCDEFu);
  EXPECT_EQ(archive.ReadDouble(), 1.0);
}

TEST(Archive, StringPrefixesFollowTheLength) {
  struct Case {
    std::size_t length;
    Bytes prefix;
  };
  const Case cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {300, {0xFF, 0x2C, 0x01}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},  // would look like the wide form
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    std::string text(c.length, 'a');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    const Bytes bytes = Store([&](CArchive& a) { a.WriteString(text); });
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
    EXPECT_EQ(Prefix(bytes, c.prefix.size()), c.prefix) << c.length;

    MemoryFile file(bytes);
    file.maxReadPiece = 1000;  // strings cross buffer refills
    CArchive archive(file, CArchive::Mode::kLoad, "x.tmp");
    EXPECT_EQ(archive.ReadString(), text) << c.length;
    EXPECT_EQ(archive.Position(), bytes.size());
  }
}

// Readers of many items read each string into the same std::string: every
// read must leave exactly the text read, whatever the string held before.
TEST(Archive, ReadingIntoAUsedStringLeavesExactlyTheTextRead) {
  std::vector<std::string> texts;
  for (std::size_t length : {40, 10, 0, 300, 20, 300, 16, 15, 254, 1}) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('A' + (i + length) % 26);
    texts.push_back(text);
  }
  const Bytes bytes = Store([&](CArchive& a) {
    for (const std::string& text : texts) a.WriteString(text);
  });
  MemoryFile file(bytes);
  CArchive archive(file, CArchive::Mode::kLoad, "x.tmp");
  std::string into = "held before the first read";
  for (const std::string& text : texts) {
    archive.ReadString(into);
    EXPECT_EQ(into, text) << text.size();
  }
}

TEST(Archive, ReadsTheWideStringForm) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  const Case cases[] = {
      {{0xFF, 0xFE, 0xFF, 0x02, 'H', 0, 'i', 0}, "Hi"},
      {{0xFF, 0xFE, 0xFF, 0x00}, ""},
      // e acute, euro sign, a CJK character the code page lacks.
      {{0xFF, 0xFE, 0xFF, 0x03, 0xE9, 0x00, 0xAC, 0x20, 0x2D, 0x4E}, "\xE9\x80?"},
      // Long length prefix inside the wide form.
      {{0xFF, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 'z', 0}, "z"},
  };
  for (const Case& c : cases) {
    MemoryFile file(c.bytes);
    CArchive archive(file, CArchive::Mode::kLoad, "x.tmp");
    EXPECT_EQ(archive.ReadString(), c.text);
  }
}

TEST(Archive, ShortOrMalformedInputFailsWithAFormatError) {
  const Bytes cases[] = {
      {},                                               // no prefix at all
      {0x05, 'a', 'b'},                                 // text shorter than its prefix
      {0xFF, 0x2C},                                     // word prefix cut
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},             // dword prefix cut
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},  // claims 2 GB, has 1 byte
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},       // 64-bit length form
      {0xFF, 0xFE, 0xFF, 0x02, 'H', 0, 'i'},            // wide text cut
      {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0x00},       // wide form nested
  };
  for (const Bytes& bytes : cases) {
    MemoryFile file(bytes);
    CArchive archive(file, CArchive::Mode::kLoad, "in.tmp");
    try {
      archive.ReadString();
      ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
    } catch (const CArchiveFormatError& e) {
      EXPECT_EQ(e.path(), "in.tmp");
      EXPECT_LE(e.offset(), bytes.size());
    }
  }
  MemoryFile file(Bytes{1, 2, 3});
  CArchive archive(file, CArchive::Mode::kLoad, "in.tmp");
  EXPECT_THROW(archive.ReadDWord(), CArchiveFormatError);
}

TEST(Archive, BufferDoublesAfterEachFullOneUpToItsLimitAndAllBytesArrive) {
  constexpr std::size_t k = CArchive::kBufferSize;
  static_assert(CArchive::kMaxBufferSize == 16 * k);
  // Full buffers of 1, 2, 4, 8, 16 and 16 times the first, then a rest.
  const std::vector<std::size_t> pieces{k, 2 * k, 4 * k, 8 * k, 16 * k, 16 * k, k / 2};
  constexpr std::size_t kFull = (1 + 2 + 4 + 8 + 16 + 16) * k;
  constexpr std::uint32_t kCount = (kFull + k / 2) / 4;
  MemoryFile file;
  {
    CArchive archive(file, CArchive::Mode::kStore, "x.tmp");
    for (std::uint32_t i = 0; i < kCount; ++i) archive.WriteDWord(i);
    EXPECT_EQ(file.Bytes().size(), kFull);  // only full buffers so far
    archive.Close();
  }
  EXPECT_EQ(file.writeSizes, pieces);
  ASSERT_EQ(file.Bytes().size(), 4 * kCount);

  // Loading asks for the same growing pieces while the file fills them.
  MemoryFile in(file.Bytes());
  {
    CArchive archive(in, CArchive::Mode::kLoad, "x.tmp");
    for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(archive.ReadDWord(), i);
    EXPECT_THROW(archive.ReadByte(), CArchiveFormatError);
  }
  EXPECT_EQ(std::vector<std::size_t>(in.readRequests.begin(), in.readRequests.begin() + 7),
            (std::vector<std::size_t>{k, 2 * k, 4 * k, 8 * k, 16 * k, 16 * k, 16 * k}));

  // A file that hands out less than asked never fills the buffer, which
  // therefore never grows: memory follows the bytes actually read.
  MemoryFile trickle(file.Bytes());
  trickle.maxReadPiece = 3;
  CArchive archive(trickle, CArchive::Mode::kLoad, "x.tmp");
  for (std::uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(archive.ReadDWord(), i);
  EXPECT_THROW(archive.ReadByte(), CArchiveFormatError);
  EXPECT_EQ(*std::max_element(trickle.readRequests.begin(), trickle.readRequests.end()), k);
}

TEST(Archive, FixedLayoutsCrossBufferEdgesIntact) {
  // A 38-byte layout that starts just before, at and just after the end of
  // the first buffer, read back through a file that hands out odd pieces.
  constexpr std::size_t k = CArchive::kBufferSize;
  for (const std::size_t lead : {k - 38, k - 37, k - 1, k, k + 1}) {
    std::array<std::uint8_t, 38> pattern;
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i + 1);
    MemoryFile file;
    {
      CArchive archive(file, CArchive::Mode::kStore, "x.tmp");
      for (std::size_t i = 0; i < lead; ++i) archive.WriteByte(0xAA);
      archive.WriteFixed<38>(
          [&](std::uint8_t* out) { std::copy(pattern.begin(), pattern.end(), out); });
      archive.WriteByte(0x55);
      EXPECT_EQ(archive.Position(), lead + 39);
      archive.Close();
    }
    ASSERT_EQ(file.Bytes().size(), lead + 39) << lead;
    EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(),
                           file.Bytes().begin() + static_cast<std::ptrdiff_t>(lead)))
        << lead;

    MemoryFile in(file.Bytes());
    in.maxReadPiece = 4093;
    CArchive archive(in, CArchive::Mode::kLoad, "x.tmp");
    std::vector<std::uint8_t> skipped(lead);
    archive.ReadBytes(skipped.data(), lead);
    const auto read = archive.ReadFixed<38>([](const std::uint8_t* bytes) {
      std::array<std::uint8_t, 38> copy;
      std::copy(bytes, bytes + copy.size(), copy.begin());
      return copy;
    });
    EXPECT_EQ(read, pattern) << lead;
    EXPECT_EQ(archive.ReadByte(), 0x55) << lead;
    // Fewer bytes than the layout: a format error, decode never called.
    bool decoded = false;
    EXPECT_THROW(archive.ReadFixed<2>([&](const std::uint8_t*) { decoded = true; }),
                 CArchiveFormatError);
    EXPECT_FALSE(decoded);
  }
}

TEST(Archive, DestructorWritesWhatCloseWasNotCalledFor) {
  MemoryFile file;
  { CArchive(file, CArchive::Mode::kStore, "x.tmp").WriteWord(7); }
  EXPECT_EQ(file.Bytes(), (Bytes{7, 0}));
}

TEST(Archive, FileFailuresRaiseFileErrors) {
  MemoryFile out;
  out.failWrites = true;
  CArchive store(out, CArchive::Mode::kStore, "out.tmp");
  store.WriteDWord(1);
  try {
    store.Close();
    ADD_FAILURE() << "write failure not raised";
  } catch (const CFileError& e) {
    EXPECT_EQ(e.cause(), CFileError::Cause::kWrite);
    EXPECT_EQ(e.path(), "out.tmp");
  }

  MemoryFile in(Bytes{1, 2, 3, 4});
  in.failReads = true;
  CArchive load(in, CArchive::Mode::kLoad, "in.tmp");
  try {
    load.ReadDWord();
    ADD_FAILURE() << "read failure not raised";
  } catch (const CFileError& e) {
    EXPECT_EQ(e.cause(), CFileError::Cause::kRead);
  }
}

}  // namespace
}  // namespace tes

/*
 * Feeds the reader small images built in memory, each a valid library with one field or its export
 * list altered, and compares the verdict and the missing names. The in-memory tests exercise the
 * buffer entry point; a round trip through a temporary file, and on Windows the built binaries,
 * exercise the file entry point. Each test makes its own images, so none depends on another having
 * run. Expected missing names follow the reader's order, not the image's.
 */
#include "Shared/conduit_library.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Shared/conduit_image_builder.h"
#include "platform/byte_coding.h"
#include "platform/services.h"

namespace tes {
namespace {

using test::BuildImage;
using test::ImageShape;
using test::kSectionOffset;
using test::kSectionRva;
using test::Put16;
using test::Put32;

TEST(ConduitLibrary, TellsConduitsFromEveryOtherKindOfFile) {
  struct Case {
    const char* what;
    ImageShape shape;
    ConduitLibraryVerdict verdict;
    std::vector<std::string> missing;
  };
  ImageShape amd64;
  // The optional header stays PE32 here; the verdict is still kNotI386 because the machine is
  // checked before that header is read.
  amd64.machine = 0x8664;
  ImageShape program;
  program.characteristics = 0x0102;
  ImageShape pe32_plus;
  // Machine and DLL flag keep their defaults, so both earlier checks pass and the optional
  // header's magic alone decides.
  pe32_plus.optional_magic = 0x020B;
  ImageShape notifier;
  notifier.exports = {"HS_Notify"};
  ImageShape no_exports;
  // The directory RVA stays 0, which the reader takes as a library exporting nothing, not as a
  // damaged image.
  no_exports.with_export_directory = false;
  ImageShape extra_exports;
  extra_exports.exports = {"CfgConduit", "GetConduitInfo", "GetConduitName", "GetConduitVersion",
                           "OpenConduit"};
  ImageShape near_names;
  // One name too long, one too short, one in the wrong case. The comparison includes the NUL:
  // "OpenConduitX" matches 11 characters, then has 'X' where the NUL must be.
  near_names.exports = {"OpenConduitX", "GetConduitNam", "getconduitversion"};
  const Case cases[] = {
      {"a conduit", ImageShape{}, ConduitLibraryVerdict::kConduit, {}},
      {"a conduit with more exports", extra_exports, ConduitLibraryVerdict::kConduit, {}},
      {"a 64-bit library", amd64, ConduitLibraryVerdict::kNotI386, {}},
      {"a program", program, ConduitLibraryVerdict::kNotDll, {}},
      {"an i386 image with a 64-bit optional header",
       pe32_plus,
       ConduitLibraryVerdict::kNotPeImage,
       {}},
      {"a notifier",
       notifier,
       ConduitLibraryVerdict::kMissingExports,
       {"OpenConduit", "GetConduitName", "GetConduitVersion"}},
      {"no export table",
       no_exports,
       ConduitLibraryVerdict::kMissingExports,
       {"OpenConduit", "GetConduitName", "GetConduitVersion"}},
      {"names that only look alike",
       near_names,
       ConduitLibraryVerdict::kMissingExports,
       {"OpenConduit", "GetConduitName", "GetConduitVersion"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto image = BuildImage(c.shape);
    const ConduitLibraryFacts facts = InspectConduitLibrary(image);
    EXPECT_EQ(facts.verdict, c.verdict);
    EXPECT_EQ(facts.missing_exports, c.missing);
  }
}

TEST(ConduitLibrary, ReportsWhichExportsAreMissing) {
  ImageShape shape;
  shape.exports = {"GetConduitName"};
  const ConduitLibraryFacts facts = InspectConduitLibrary(BuildImage(shape));
  EXPECT_EQ(facts.verdict, ConduitLibraryVerdict::kMissingExports);
  EXPECT_EQ(facts.missing_exports, (std::vector<std::string>{"OpenConduit", "GetConduitVersion"}));
  EXPECT_EQ(DescribeConduitLibraryVerdict(facts),
            "a 32-bit library without the conduit functions OpenConduit and GetConduitVersion");
}

TEST(ConduitLibrary, TextAndDamagedImagesAreNoLibrary) {
  const std::string text = "This is not a library.\r\n";
  EXPECT_EQ(InspectConduitLibrary({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})
                .verdict,
            ConduitLibraryVerdict::kNotPeImage);
  // An empty span fails at the first two-byte read.
  EXPECT_EQ(InspectConduitLibrary({}).verdict, ConduitLibraryVerdict::kNotPeImage);

  struct Damage {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  };
  // Each entry overwrites one 32-bit field. The name table at 0x1FA leaves 6 of the section's
  // 0x200 bytes, too few for three 4-byte pointers. The count 0x40000000 times 4 is 2^32, which
  // would wrap to 0 in 32 bits and seem to fit; the reader multiplies in 64 bits.
  const Damage damages[] = {
      {"PE header beyond the file", 0x3C, 0xFFFFFFF0u},
      {"export directory outside every section", 0x80 + 24 + 96, 0x9000},
      {"name table beyond the section", kSectionOffset + 32, kSectionRva + 0x1FA},
      {"name count larger than the file", kSectionOffset + 24, 0x40000000},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // A fresh image each time, so that damages do not add up.
    auto image = BuildImage({});
    Put32(image, d.at, d.value);
    EXPECT_EQ(InspectConduitLibrary(image).verdict, ConduitLibraryVerdict::kNotPeImage);
  }
  // A name pointer aimed outside the file only fails to match that name.
  auto image = BuildImage({});
  // Entry 0 of the name pointer table, which the builder fills with "GetConduitName".
  Put32(image, kSectionOffset + 40, 0x7FFFFFFF);
  const ConduitLibraryFacts facts = InspectConduitLibrary(image);
  EXPECT_EQ(facts.verdict, ConduitLibraryVerdict::kMissingExports);
  EXPECT_EQ(facts.missing_exports, std::vector<std::string>{"GetConduitName"});
}

TEST(ConduitLibrary, EveryShorterPrefixOfAConduitIsRefusedCleanly) {
  const auto image = BuildImage({});
  // The last name, "OpenConduit" and its NUL, ends the bytes that matter:
  // every cut before it loses a header, a table or a name byte and is
  // refused, never read past; every cut after it changes nothing.
  const std::size_t end = kSectionOffset + 40 + 3 * 4 + sizeof "GetConduitName" +
                          sizeof "GetConduitVersion" + sizeof "OpenConduit";
  for (std::size_t size = 0; size <= image.size(); ++size) {
    const ConduitLibraryFacts facts = InspectConduitLibrary({image.data(), size});
    // Comparing two booleans checks both directions: no shorter cut passes and no longer one
    // fails.
    EXPECT_EQ(facts.verdict == ConduitLibraryVerdict::kConduit, size >= end) << size;
  }
}

TEST(ConduitLibrary, ReadsFilesThroughTheFilesSeam) {
  Files& files = *CurrentServices().files;
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "conduit_library_test.dll";
  const auto image = BuildImage({});
  {
    auto file = files.Open(path, OpenMode::kCreateWrite);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Write(image.data(), image.size()));
  }
  const auto facts = InspectConduitLibraryFile(files, path);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->verdict, ConduitLibraryVerdict::kConduit);
  EXPECT_TRUE(files.Delete(path));
  // A file that cannot be opened gives no verdict at all, rather than kNotPeImage.
  EXPECT_FALSE(InspectConduitLibraryFile(files, path));
}

#ifdef _WIN32
// The real deliverables beside this test program, as the MinGW build makes
// them: the conduit is one, the notifier and the programs are not.
TEST(ConduitLibrary, JudgesTheBuiltDeliverables) {
  Services& services = CurrentServices();
  // The address of a function linked into this program leads to the program's own path.
  const std::string self =
      services.modules->ModulePathOf(reinterpret_cast<const void*>(&BuildImage), 260);
  // Without a backslash, npos + 1 would wrap to 0 and leave the folder empty.
  ASSERT_NE(self.rfind('\\'), std::string::npos) << self;
  const std::string folder = self.substr(0, self.rfind('\\') + 1);
  const auto conduit = InspectConduitLibraryFile(*services.files, folder + "tessync.dll");
  ASSERT_TRUE(conduit);
  EXPECT_EQ(conduit->verdict, ConduitLibraryVerdict::kConduit);
  const auto notifier = InspectConduitLibraryFile(*services.files, folder + "teswatch.dll");
  ASSERT_TRUE(notifier);
  EXPECT_EQ(notifier->verdict, ConduitLibraryVerdict::kMissingExports);
  EXPECT_EQ(notifier->missing_exports.size(), 3u);
  const auto program = InspectConduitLibraryFile(*services.files, folder + "tesinstall.exe");
  ASSERT_TRUE(program);
  // This also shows the program is an i386 image, since the machine is checked before the DLL
  // flag.
  EXPECT_EQ(program->verdict, ConduitLibraryVerdict::kNotDll);
}
#endif

}  // namespace
}  // namespace tes

/*
 * Exercises the simulated registry through both of its faces: values are mostly planted by path,
 * then read or changed through handles, where size limits, type checks and planned faults apply.
 * Most tests use a fresh instance held purely in memory. The serialization tests feed the text
 * form back in, and the last test lets several instances share one directory to stand for separate
 * programs.
 */
#include "platform/sim/sim_registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace tes::sim {
namespace {

constexpr char kGeneral[] = "Software\\Lark Field\\Tessary\\General";

// Returns a path at which nothing exists yet; Persist creates the directory, and the test that
// asked for it removes it at the end.
std::filesystem::path FreshDir(const std::string& name) {
  // Unique per run: several builds may run this test at the same time.
  auto dir = std::filesystem::temp_directory_path() /
             ("tes_simreg_" + name + "_" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(dir);
  return dir;
}

TEST(SimRegistry, KeysAndValuesIgnoreCaseAndKeepTheirSpelling) {
  SimRegistry reg;
  reg.SetString(kGeneral, "ExeFileName", "C:\\ty\\ty.exe");
  Registry::Key key = 0;
  // Differs from the planted path in the case of all four components, so the lookup has to fold
  // the parents as well as the last name.
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\lark field\\TESSARY\\general", &key));
  EXPECT_EQ(reg.ReadString(key, "exefilename", 260), "C:\\ty\\ty.exe");
  EXPECT_TRUE(reg.SetDword(key, "EXEFILENAME", 5));  // replaces, keeps the first spelling
  reg.CloseKey(key);
  EXPECT_NE(reg.Dump().find("ExeFileName = dword:5"), std::string::npos) << reg.Dump();
  EXPECT_NE(reg.Dump().find("[Software\\Lark Field\\Tessary\\General]"), std::string::npos);
  // Parents exist; siblings do not.
  EXPECT_TRUE(reg.KeyExists("Software\\Lark Field"));
  // Folding covers case alone: a missing space makes a different key.
  EXPECT_FALSE(reg.KeyExists("Software\\LarkField"));
  EXPECT_FALSE(reg.OpenKey("Software\\LarkField\\Tessary", &key));
  // The variable still held the closed handle's number, so this shows that a failed open resets it
  // to 0.
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(reg.OpenHandleCount(), 0u);
}

TEST(SimRegistry, ReadStringNeedsAStringWhoseTerminatorFits) {
  SimRegistry reg;
  // 259 characters and the terminator make exactly 260 bytes, the smallest limit that can succeed.
  reg.SetString("K", "s", std::string(259, 'x'));
  reg.SetDwordValue("K", "d", 7);
  RegistryKey key(reg);
  ASSERT_TRUE(key.Open("K"));
  EXPECT_TRUE(reg.ReadString(key.get(), "s", 260).has_value());
  EXPECT_FALSE(reg.ReadString(key.get(), "s", 259).has_value());  // one byte short
  EXPECT_FALSE(reg.ReadString(key.get(), "d", 260).has_value());  // not a string
  EXPECT_FALSE(reg.ReadString(key.get(), "missing", 260).has_value());
}

TEST(SimRegistry, BinaryValuesKeepEveryByteWithinTheirLimit) {
  SimRegistry reg;
  // The explicit length is needed because the data starts with a zero byte, at which a plain
  // literal would end.
  const std::string bytes("\x00\xff\x01\x00", 4);
  reg.SetString("K", "s", "text");
  RegistryKey key(reg);
  // The key exists already through the string planted above; creating it again opens it and keeps
  // that value, which the type check below relies on.
  ASSERT_TRUE(key.Create("K"));
  ASSERT_TRUE(reg.SetBinary(key.get(), "b", bytes));
  EXPECT_EQ(reg.ReadBinary(key.get(), "b", 4), bytes);
  EXPECT_FALSE(reg.ReadBinary(key.get(), "b", 3).has_value());    // longer than allowed
  EXPECT_FALSE(reg.ReadBinary(key.get(), "s", 100).has_value());  // not binary
  EXPECT_FALSE(reg.ReadString(key.get(), "b", 100).has_value());
  // The 1 means the next call from here on, although RegSetBinary has already been called once
  // above.
  reg.Faults().FailNth("RegSetBinary", 1, 0);
  EXPECT_FALSE(reg.SetBinary(key.get(), "b", "other"));
  reg.Faults().FailNth("RegReadBinary", 1, 0);
  EXPECT_FALSE(reg.ReadBinary(key.get(), "b", 4).has_value());
  EXPECT_EQ(reg.ReadBinary(key.get(), "b", 4), bytes);  // the refused write changed nothing
}

TEST(SimRegistry, ReadDwordTakesAnyValueOfAtMostFourBytes) {
  SimRegistry reg;
  reg.SetDwordValue("K", "d", 0x01020304);
  reg.SetString("K", "s3", "ab\x01");  // 3 chars + terminator = 4 bytes
  reg.SetString("K", "s4", "abcd");    // 5 bytes with its terminator
  reg.SetBinary("K", "b2", std::string("\x10\x20", 2));
  reg.SetBinary("K", "b5", std::string(5, '\x01'));
  RegistryKey key(reg);
  ASSERT_TRUE(key.Open("K"));
  EXPECT_EQ(reg.ReadDword(key.get(), "d"), 0x01020304u);
  // The stored bytes are 61 62 01 and the terminator 00, which read in little-endian order as
  // 0x00016261.
  EXPECT_EQ(reg.ReadDword(key.get(), "s3"), 0x00016261u);
  EXPECT_EQ(reg.ReadDword(key.get(), "s4"), std::nullopt);
  EXPECT_EQ(reg.ReadDword(key.get(), "b2"), 0x2010u);
  EXPECT_EQ(reg.ReadDword(key.get(), "b5"), std::nullopt);
}

TEST(SimRegistry, DeleteValueAndKeyTree) {
  SimRegistry reg;
  // Creates A and A\B on the way to A\B\C, so the CreateKey below finds its key under another case
  // and adds none.
  reg.SetDwordValue("A\\B\\C", "x", 1);
  reg.SetDwordValue("A\\Bee", "y", 2);
  Registry::Key key = 0;
  ASSERT_TRUE(reg.CreateKey("a\\b", &key));
  EXPECT_TRUE(reg.SetDword(key, "z", 3));
  EXPECT_TRUE(reg.DeleteValue(key, "Z"));
  EXPECT_FALSE(reg.DeleteValue(key, "z"));  // already gone

  EXPECT_TRUE(reg.DeleteKey("A\\B"));
  EXPECT_FALSE(reg.KeyExists("A\\B\\C"));
  EXPECT_TRUE(reg.KeyExists("A\\Bee"));  // a name that merely starts the same stays
  // The open handle now names a deleted key.
  EXPECT_FALSE(reg.SetDword(key, "z", 3));
  EXPECT_FALSE(reg.ReadDword(key, "z").has_value());
  reg.CloseKey(key);
  // A second delete reports false because the key itself is gone, not because of its subkeys.
  EXPECT_FALSE(reg.DeleteKey("A\\B"));
}

TEST(SimRegistry, FaultsFailTheNamedCallOnly) {
  SimRegistry reg;
  reg.SetDwordValue("K", "d", 1);
  // The second argument picks which call fails, so the first open succeeds and supplies the handle
  // for the rest. The registry does not use the third one, the result value.
  reg.Faults().FailNth("RegOpenKey", 2, 5);
  reg.Faults().FailNth("RegSetDword", 1, 5, /*fromThenOn=*/true);
  reg.Faults().FailNth("RegCreateKey", 1, 5);
  reg.Faults().FailNth("RegReadDword", 1, 5);
  reg.Faults().FailNth("RegReadString", 1, 5);
  reg.Faults().FailNth("RegDeleteValue", 1, 5);
  Registry::Key key = 0;
  ASSERT_TRUE(reg.OpenKey("K", &key));
  Registry::Key second = 0;
  EXPECT_FALSE(reg.OpenKey("K", &second));
  EXPECT_FALSE(reg.CreateKey("New", &second));
  // The fault is checked before the tree is touched, so a refused create leaves no key behind.
  EXPECT_FALSE(reg.KeyExists("New"));
  EXPECT_FALSE(reg.SetDword(key, "d", 2));
  EXPECT_FALSE(reg.SetDword(key, "d", 2));
  EXPECT_FALSE(reg.ReadDword(key, "d").has_value());
  // Still 1: neither refused write got through, and the read fault was spent on the call before.
  EXPECT_EQ(reg.ReadDword(key, "d"), 1u);
  EXPECT_FALSE(reg.ReadString(key, "d", 10).has_value());
  EXPECT_FALSE(reg.DeleteValue(key, "d"));
  EXPECT_TRUE(reg.DeleteValue(key, "d"));
  reg.CloseKey(key);
  // Failed calls count too. The SetDwordValue at the top does not, as setting by path bypasses the
  // fault plan.
  EXPECT_EQ(reg.Faults().Calls("RegSetDword"), 2);
}

TEST(SimRegistry, SerializedStateRoundTripsAnyBytes) {
  SimRegistry reg;
  // Holds a space, a percent sign followed by digits, control characters, a zero byte, a byte
  // above ASCII and an equals sign, 14 bytes in all. It has no backslash, so it remains one
  // component when used in a key name.
  const std::string odd = std::string("sp ace%25\t\n\x00\xff=", 14);
  reg.SetString("Software\\Odd Key " + odd, odd, odd);
  // Covers an empty value name together with the largest 32-bit number.
  reg.SetDwordValue("Software\\Odd Key " + odd, "", 0xFFFFFFFF);
  reg.SetBinary("Software\\X", "bin", std::string("\x00\x01", 2));
  reg.CreateKeyPath("Software\\Empty");
  SimRegistry copy;
  ASSERT_TRUE(copy.Deserialize(reg.Serialize()));
  // Comparing the text compares the trees, because keys and values are written in sorted order.
  EXPECT_EQ(copy.Serialize(), reg.Serialize());
  EXPECT_EQ(copy.GetString("software\\odd key " + odd, odd), odd);
  EXPECT_EQ(copy.GetDword("software\\odd key " + odd, ""), 0xFFFFFFFFu);
  EXPECT_TRUE(copy.KeyExists("Software\\Empty"));
}

TEST(SimRegistry, MalformedStateIsRefusedAndLeavesTheTree) {
  SimRegistry reg;
  reg.SetDwordValue("K", "d", 1);
  // The cases include empty text, a value line before any key line, a number that is not one,
  // 4294967296 as one more than 32 bits hold, a cut-off percent escape and an unknown line letter.
  // Some have a good key line first, so a reader that applied lines as it went would lose the old
  // tree.
  for (const char* text : {"", "TESREG 2\n", "TESREG 1\nS =a =b\n", "TESREG 1\nK =K\nD =d =x\n",
                           "TESREG 1\nK =K\nD =d =4294967296\n", "TESREG 1\nK =K\nS =a =%4\n",
                           "TESREG 1\nK =K\nQ =a =b\n", "TESREG 1\nK K\n"}) {
    EXPECT_FALSE(reg.Deserialize(text)) << text;
    EXPECT_EQ(reg.GetDword("K", "d"), 1u) << text;
  }
}

TEST(SimRegistry, PersistedStateIsSharedByLaterInstances) {
  const auto dir = FreshDir("persist");
  {
    SimRegistry first;
    first.Persist(dir);
    Registry::Key key = 0;
    ASSERT_TRUE(first.CreateKey("Software\\Lark Field\\Tessary for Palm\\Conduits", &key));
    ASSERT_TRUE(first.SetDword(key, "Tsry", 1));
    first.CloseKey(key);
  }
  // Starts after the first instance is gone, so the value can only have come from the file.
  SimRegistry second;
  second.Persist(dir);
  EXPECT_EQ(second.GetDword("Software\\Lark Field\\Tessary for Palm\\Conduits", "tsry"), 1u);

  // A change made by another instance (another program) is seen by the next call.
  SimRegistry third;
  third.Persist(dir);
  ASSERT_TRUE(third.DeleteKey("Software\\Lark Field"));
  // The second instance still has the key in memory; its Refresh notices the changed file and
  // drops it before the lookup.
  EXPECT_FALSE(second.KeyExists("Software\\Lark Field\\Tessary for Palm"));
  second.SetString("Software\\Other", "v", "text");
  EXPECT_EQ(third.GetString("Software\\Other", "v"), "text");

  // Stopping persistence keeps later changes in memory only.
  second.Persist("");
  second.SetString("Software\\Other", "v", "changed");
  EXPECT_EQ(third.GetString("Software\\Other", "v"), "text");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tes::sim

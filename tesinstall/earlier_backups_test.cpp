// What earlier versions of the tools left beside a newer installation:
// - two backup files that hold different registrations: the run takes one
//   into the journal, and the other - not what it gives back, not what is in
//   force - is kept aside and told, never deleted untold with the leftovers;
// - the earlier programs' own registration of their folder, recorded by
//   their value, over ours: still ours, and that folder's to take out;
// and, the other way round, a newer version's journal: left alone, even
// where a copy of ours lies beside the programs.
#include <string>

#include "tesinstall/install_marks.h"
#include "tesinstall/regserv.h"
#include "tesinstall/sibling_journal.h"
#include "tests/registration_model/registration_test_support.h"

namespace tes::testing {
namespace {

class EarlierBackupsTest : public RegservTest {
 public:
  void SetUp() override {
    RegservTest::SetUp();
    Put("tydatcn.dll");
    Put("tesremove.exe");
  }
  sim::CmRegistration SiblingIn(const std::string& folder) const {
    sim::CmRegistration r;
    r.creator = "date";
    r.name = folder + "tydatcn.dll";
    r.directory = "datebook";
    r.remote = "DatebookDB";
    r.file = "tydate.dat";
    return r;
  }
  static void WriteBackup(const fs::path& path, const sim::CmRegistration& r) {
    const auto bytes = EncodeConduitRegistration(AsRecord(r));
    WriteText(path, std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(EarlierBackupsTest, ABackupNoRecordNamesIsLeftWhileTheRecordedFolderIsThere) {
  // An earlier installation in "old" is in force, marked, with a backup
  // beside its library; this folder's backup, which no record names, holds
  // the other party's: it may be another Windows user's, whose journal copy
  // beside it no run of this user's can find by name.
  const fs::path old = root_.path() / "old";
  fs::create_directories(old);
  WriteText(old / "tydatcn.dll", "x");
  WriteText(old / "tesremove.exe", "x");
  const std::string oldDir = Win(old) + "\\";
  auto state = Hsm();
  state.registrations = {SiblingIn(oldDir)};
  SetHsm(state);
  ASSERT_EQ(SetInstallMark("date", kInstallMarkValue), 0);
  WriteBackup(old / "date.bak", SiblingIn(oldDir));
  WriteBackup(tool_ / "date.bak", OtherPartyConduit("date"));

  RecoverSiblingConduit(toolDir_, kDatebookConduit);

  // Left exactly as it was, and nothing of it taken into this user's journal.
  EXPECT_EQ(ReadBytes(tool_ / "date.bak"),
            EncodeConduitRegistration(AsRecord(OtherPartyConduit("date"))))
      << Log();
  for (const auto& entry : fs::directory_iterator(tool_)) {
    EXPECT_NE(entry.path().extension(), ".kept") << entry.path();
  }
  SiblingJournal journal;
  if (ReadSiblingJournal("date", &journal) == JournalFound::kRead && journal.image) {
    EXPECT_NE(*journal.image, AsRecord(OtherPartyConduit("date")));
  }
}

TEST_F(EarlierBackupsTest, AnEarlierRepairInItsFolderIsThatFoldersInstallation) {
  // This folder's installation over the other party's; then the earlier
  // programs in "old" register their sibling again and record it, as their
  // repair does.
  const fs::path old = root_.path() / "old";
  fs::create_directories(old);
  WriteText(old / "tydatcn.dll", "x");
  WriteText(old / "tesremove.exe", "x");
  const std::string oldDir = Win(old) + "\\";
  auto state = Hsm();
  state.registrations = {OtherPartyConduit("date")};
  SetHsm(state);
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit)) << Log();
  state = Hsm();
  state.registrations = {SiblingIn(oldDir)};
  SetHsm(state);
  sim::TheRegistry().SetString(kReplacedConduitsKey, "date Sibling", oldDir + "tydatcn.dll");
  sim::TheRegistry().SetString(kReplacedConduitsKey, "date Backup", oldDir + "date.bak");
  WriteBackup(old / "date.bak", OtherPartyConduit("date"));

  // Not a take-over: this folder's tesremove names the folder whose
  // tesremove gives back, and changes nothing.
  EXPECT_FALSE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Datebook conduit is installed from " + oldDir +
                                                 "; run tesremove from that folder."});
  EXPECT_EQ(Registered("date"), SiblingIn(oldDir));
  EXPECT_EQ(Mark("date"), kInstallMarkValue);
  EXPECT_TRUE(fs::exists(old / "date.bak"));
}

TEST_F(EarlierBackupsTest, ANewerJournalIsLeftAloneThoughOurCopyIsBesideThePrograms) {
  auto state = Hsm();
  state.registrations = {OtherPartyConduit("date")};
  SetHsm(state);
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit)) << Log();
  // A newer version takes the installation over and writes its journal.
  auto value = sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue("date"));
  ASSERT_TRUE(value);
  // Its version byte, and the check sum over the bytes before it again.
  std::string newer = value->data.substr(0, value->data.size() - 4);
  newer[0] = 3;
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char byte : newer) {
    crc ^= static_cast<std::uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  for (int shift = 0; shift < 32; shift += 8) newer.push_back(static_cast<char>(crc >> shift));
  ASSERT_TRUE(IsNewerJournal(reinterpret_cast<const std::uint8_t*>(newer.data()), newer.size()));
  sim::TheRegistry().SetBinary(kReplacedConduitsKey, SiblingJournalValue("date"), newer);
  sim::TheUserInterface().Clear();

  for (bool install : {false, true}) {
    EXPECT_FALSE(install ? InstallSiblingConduit(toolDir_, kDatebookConduit)
                         : UninstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not restore Datebook conduit."});
    sim::TheUserInterface().Clear();
    value = sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue("date"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->data, newer) << (install ? "install" : "remove");
    EXPECT_EQ(Registered("date"), SiblingIn(toolDir_));
  }
}

}  // namespace
}  // namespace tes::testing

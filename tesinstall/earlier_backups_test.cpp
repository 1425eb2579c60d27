// Two backup files of earlier versions that hold different registrations:
// the run takes one into the journal, and the other - not what it gives
// back, not what is in force - is kept aside and told, never deleted
// untold with the leftovers.
#include <string>

#include "tesinstall/install_marks.h"
#include "tesinstall/registration_test_support.h"
#include "tesinstall/regserv.h"
#include "tesinstall/sibling_journal.h"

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

TEST_F(EarlierBackupsTest, ABackupHoldingAnotherRegistrationIsKeptAsideAndTold) {
  // An earlier installation in "old" is in force, marked, with a backup
  // beside its library; this folder's backup holds the other party's.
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

  // The other party's registration is still somewhere a user can find it,
  // and the user was told where.
  std::string keptName;
  for (const auto& entry : fs::directory_iterator(tool_)) {
    if (entry.path().extension() == ".kept") keptName = entry.path().filename().string();
  }
  ASSERT_FALSE(keptName.empty()) << Log();
  EXPECT_EQ(ReadBytes(tool_ / keptName), EncodeConduitRegistration(AsRecord(OtherPartyConduit("date"))));
  const auto boxes = BoxTexts();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(toolDir_ + keptName), std::string::npos) << boxes[0];
}

}  // namespace
}  // namespace tes::testing

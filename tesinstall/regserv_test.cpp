#include "tesinstall/regserv.h"

#include <functional>

#include "Shared/filesystem.h"
#include "tesinstall/registration_test_support.h"

namespace tes::testing {
namespace {

// Plain fixture for the building blocks, the product conduit and the notifier. It puts no library
// in the tool folder, so a test that needs one creates it with Put() first and can test the
// missing file as well.
class RegservTest : public RegistrationTest {
 public:
  void SetUp() override {
    RegistrationTest::SetUp();
    Bind();
  }
  std::string Backup(const std::string& name) const { return toolDir_ + name; }
};

// --- Messages ---

TEST_F(RegservTest, EveryResultCodeHasItsMessage) {
  const std::pair<int, const char*> expected[] = {
      {2, "Could not load CondMgr.dll."},
      {3, "Could not load hsapi.dll."},
      {4, "Could not load CondMgr.dll functions."},
      {5, "Tessary for Windows is not installed."},
      {6, "Datebook conduit file not found."},
      {7, "Datebook conduit not installed."},
      {8, "Could not uninstall Datebook conduit."},
      {9, "Could not register Datebook conduit."},
      {10, "Could not unregister Datebook conduit."},
      {11, "Unable to install creator for Datebook conduit."},
      {12, "Unable to set name for Datebook conduit."},
      {13, "Unable to set directory for Datebook conduit."},
      {14, "Unable to set remote name for Datebook conduit."},
      {15, "Unable to set file for Datebook conduit."},
      {16, "Unable to set integration for Datebook conduit."},
      {17, "Unable to set info for Datebook conduit."},
      {18, "Unable to set priority for Datebook conduit."},
      {19, "Unable to set user for Datebook conduit."},
      {20, "Unable to set title for Datebook conduit."},
      {21, "Unable to set module for Datebook conduit."},
      {22, "Unable to set argument for Datebook conduit."},
      {23, "Unable to get notifiers count."},
      {24, "Unable to get notifier."},
      {25, "Could not uninstall notifierDatebook conduit."},
      {26, "Could not install notifierDatebook conduit."},
      {27, "Could not back up Datebook conduit."},
      {28, "Could not restore Datebook conduit."},
      {1, "Datebook conduit operation error."},
      {29,
       "The folder Datebook conduit cannot be used with the HotSync Manager: a letter of its name "
       "(shown as ?) is not in this PC's code page for programs without Unicode, and the drive "
       "keeps no short name for the folder. Nothing was changed. Choose a folder whose name uses "
       "only letters of that code page."},
      {30, "Datebook conduit operation error."},
  };
  for (const auto& [code, text] : expected) {
    sim::TheUserInterface().Clear();
    const int reports = Reports();
    ShowRegistrationError(code, "Datebook conduit");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{text}) << code;
    // Only codes outside the table are also reported as failed checks.
    EXPECT_EQ(Reports() - reports, code == 1 || code == 30 ? 1 : 0) << code;
  }
  EXPECT_EQ(RegistrationErrorText(25, ""), "Could not uninstall notifier.");
  EXPECT_EQ(RegistrationErrorText(26, ""), "Could not install notifier.");

  sim::TheUserInterface().Clear();
  const int reports = Reports();
  ShowRegistrationError(0, "Datebook conduit");
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Reports() - reports, 1);
}

TEST_F(RegservTest, RefreshAndRestartCallTheHotSyncApiAndLogRefusals) {
  RestartHotSync();
  RefreshHotSync();
  const auto journal = Hsm().journal;
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0], (std::vector<std::string>{"HsSetAppStatus", "2", "0"}));
  EXPECT_EQ(journal[1], (std::vector<std::string>{"HsRefreshConduitInfo"}));

  // The count given to Refuse starts when the refusal is set: both functions were already called
  // once above, and yet call number 1 from here on is the one refused.
  Refuse("HsSetAppStatus", 1, -33);
  Refuse("HsRefreshConduitInfo", 1, 12);
  RestartHotSync();
  RefreshHotSync();
  EXPECT_NE(Log().find("Error restarting HotSync #-33\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Error refreshing HotSync #12\r\n"), std::string::npos);
  // One report for each refused call and no box: a HotSync Manager that cannot be restarted does
  // not turn the operation into a failure for the user.
  EXPECT_EQ(Reports(), 2);
  EXPECT_TRUE(BoxTexts().empty());
}

// --- Reading and writing registrations ---

TEST_F(RegservTest, ReadRegistrationTakesEveryFieldAndEmptyValues) {
  sim::CmRegistration full = OtherPartyConduit("date");
  sim::CmRegistration sparse;
  sparse.creator = "addr";
  sparse.name = "C:\\a.dll";
  // A negative and a zero integer must come back as values; neither may be mistaken for a refusal
  // or for a field that is not set.
  sparse.integrate = -1;
  sparse.priority = 0;
  AddRegistration(full);
  AddRegistration(sparse);

  std::optional<CConduitRegistration> record;
  EXPECT_EQ(ReadRegistration("date", &record), 0);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, AsRecord(full));
  EXPECT_EQ(ReadRegistration("addr", &record), 0);  // fields without a value read as empty
  ASSERT_TRUE(record);
  // The variable still held the fuller "date" record before this read, so a field that was not
  // overwritten would show up as a difference here.
  EXPECT_EQ(*record, AsRecord(sparse));

  // A creator that is not registered and one that is malformed (a creator ID has four characters)
  // both answer 0 with an empty record. A caller therefore has to look at the record, not just at
  // the code, and the record left from the previous read must be reset.
  EXPECT_EQ(ReadRegistration("none", &record), 0);
  EXPECT_FALSE(record);
  EXPECT_EQ(ReadRegistration("toolong", &record), 0);
  EXPECT_FALSE(record);
  EXPECT_NE(Log().find("No conduit \"none\"\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Invalid Creator ID \"toolong\"\r\n"), std::string::npos);
  EXPECT_EQ(Reports(), 0);
}

// A registration read in part must not be handed out: backed up and restored later, it would
// silently lose the field that could not be read. The calls tried are three texts and one integer.
TEST_F(RegservTest, ReadRegistrationFailsOnAnyUnreadableField) {
  AddRegistration(OtherPartyConduit("date"));
  for (const char* call :
       {"CmGetCreatorName", "CmGetCreatorFile", "CmGetCreatorIntegrate", "CmGetCreatorArgument"}) {
    // -1013 is "no value" for a text, but a failure for an integer.
    const std::int32_t refusal = std::string(call) == "CmGetCreatorIntegrate" ? -1013 : -5;
    // A refusal is used up by the call it hits, so the next round meets only its own.
    Refuse(call, 1, refusal);
    std::optional<CConduitRegistration> record;
    const int reports = Reports();
    EXPECT_EQ(ReadRegistration("date", &record), 1) << call;
    EXPECT_FALSE(record) << call;
    EXPECT_EQ(Reports() - reports, 2) << call;
  }
}

// Empty texts are left out because a field that was never set reads back as empty anyway, so the
// round trip still holds. Zero is a real value for an integer: priority 0 below is set although
// directory, file and info are skipped.
TEST_F(RegservTest, WriteRegistrationSkipsEmptyTextsAndAlwaysSetsTheIntegers) {
  CConduitRegistration record;
  record.name = "C:\\x\\d.dll";
  record.remote = "DatebookDB";
  record.integrate = 3;
  record.priority = 0;
  EXPECT_EQ(WriteRegistration("date", record), 0);
  std::vector<std::string> calls;
  for (const auto& entry : Hsm().journal) calls.push_back(entry[0]);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"CmInstallCreator", "CmSetCreatorName", "CmSetCreatorRemote",
                                      "CmSetCreatorIntegrate", "CmSetCreatorPriority"}));
  // The creator was passed as an argument and the record's own field left empty, which shows that
  // the argument is the one used. It is filled in now only so that the comparison with what was
  // read back can match.
  record.creator = "date";
  // A missing registration is compared as an empty record, so the check fails plainly instead of
  // reading an empty optional.
  EXPECT_EQ(Registered("date").has_value() ? AsRecord(*Registered("date")) : CConduitRegistration{},
            record);
}

// Each setter has a code of its own, so the box can name the step that stopped. With
// "CmSetCreatorFile" refused, for example, the answer is 15, whatever would have come after it.
TEST_F(RegservTest, WriteRegistrationAnswersTheCodeOfTheFirstRefusedCall) {
  const CConduitRegistration record = AsRecord(OtherPartyConduit("date"));
  const std::pair<const char*, int> cases[] = {
      {"CmInstallCreator", 11},   {"CmSetCreatorName", 12},     {"CmSetCreatorDirectory", 13},
      {"CmSetCreatorRemote", 14}, {"CmSetCreatorFile", 15},     {"CmSetCreatorIntegrate", 16},
      {"CmSetCreatorInfo", 17},   {"CmSetCreatorPriority", 18}, {"CmSetCreatorUser", 19},
      {"CmSetCreatorTitle", 20},  {"CmSetCreatorModule", 21},   {"CmSetCreatorArgument", 22},
  };
  for (const auto& [call, code] : cases) {
    // Each round starts from an empty table, so that a registration written in part by the round
    // before cannot change what this one meets.
    auto state = Hsm();
    state.registrations.clear();
    state.Refuse(call, 1, -1);
    SetHsm(state);
    EXPECT_EQ(WriteRegistration("date", record), code) << call;
  }
  sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
  // Without the desktop settings key the write is refused with 5, although no call of the conduit
  // manager is set to fail.
  EXPECT_EQ(WriteRegistration("date", record), 5);
}

// Only the answer 1 is a removal that took place. An unknown or invalid creator also counts as
// done, since nothing is registered under it afterwards, while 0 and 2 are failures with code 8
// even though neither is negative.
TEST_F(RegservTest, RemoveConduitTellsResultsApart) {
  struct Case {
    std::int32_t answer;
    int code;
    const char* logLine;
  };
  const Case cases[] = {
      {-1012, 0, "Invalid Creator ID \"date\"\r\n"},
      {-1003, 0, "No conduit \"date\"\r\n"},
      {1, 0, nullptr},
      {0, 8, "Error removing conduit by creator\"date\" (#0)\r\n"},
      {2, 8, "Error removing conduit by creator\"date\" (#2)\r\n"},
  };
  for (const Case& c : cases) {
    auto state = Hsm();
    state.registrations = {OtherPartyConduit("date")};
    state.Refuse("CmRemoveConduitByCreatorID", 1, c.answer);
    SetHsm(state);
    const int reports = Reports();
    EXPECT_EQ(RemoveConduit("date"), c.code) << c.answer;
    // The two harmless negative answers are logged but not reported; only a real failure adds a
    // report.
    EXPECT_EQ(Reports() - reports, c.code == 8 ? 1 : 0) << c.answer;
    if (c.logLine) {
      EXPECT_NE(Log().find(c.logLine), std::string::npos) << c.answer;
    }
  }
}

TEST_F(RegservTest, InstallMarks) {
  EXPECT_FALSE(HasInstallMark("date"));
  // Deleting a mark that is not there is a failure, whether the whole key or just the value is
  // missing. An uninstall that finds its conduit registered but the mark gone shows this as "Could
  // not unregister".
  EXPECT_EQ(DeleteInstallMark("date"), 10);  // no key yet
  EXPECT_EQ(SetInstallMark("date", kInstallMarkValue), 0);
  EXPECT_EQ(Mark("date"), 218u);
  EXPECT_TRUE(HasInstallMark("date"));
  EXPECT_EQ(DeleteInstallMark("date"), 0);
  EXPECT_FALSE(HasInstallMark("date"));
  EXPECT_EQ(DeleteInstallMark("date"), 10);  // the value is gone
  // A registry that refuses the write gives code 9, the "Could not register" text, because the
  // mark is set as a step of registering.
  sim::TheRegistry().Faults().FailNth("RegSetDword", 1, 0);
  EXPECT_EQ(SetInstallMark("addr", kInstallMarkValue), 9);
}

// --- The sibling conduits ---

class SiblingTest : public RegservTest {
 public:
  // Both libraries must lie in the tool folder, since an install without its library is refused
  // before it does anything.
  void SetUp() override {
    RegservTest::SetUp();
    Put("tydatcn.dll");
    Put("tyabcn.dll");
  }
  // Another tool folder with the sibling libraries, as a second installation has it.
  std::string Folder(const std::string& name) const {
    const fs::path dir = root_.path() / name;
    fs::create_directories(dir);
    WriteText(dir / "tydatcn.dll", "x");
    WriteText(dir / "tyabcn.dll", "x");
    // Tool directories are joined to file names by plain concatenation, so the path has to end in
    // a backslash.
    return Win(dir) + "\\";
  }
  static fs::path Host(const std::string& windowsPath) {
    return sim::SimFiles::HostPath(windowsPath);
  }
  // Reads only the Datebook backup. The result is empty when the folder has no date.bak, which is
  // how the tests check that a backup was moved away.
  std::optional<CConduitRegistration> BackupIn(const std::string& directory) const {
    if (!fs::exists(Host(directory + "date.bak"))) return std::nullopt;
    const auto bytes = ReadBytes(Host(directory + "date.bak"));
    return DecodeConduitRegistration(bytes.data(), bytes.size());
  }
  // The complete registration expected for the Datebook sibling. Fields not set here keep their
  // defaults, and as the tests compare the whole value, anything left over from the replaced
  // conduit would be noticed.
  sim::CmRegistration Sibling(const std::string& directory = "") const {
    sim::CmRegistration r;
    r.creator = "date";
    r.name = (directory.empty() ? toolDir_ : directory) + "tydatcn.dll";
    r.directory = "datebook";
    r.remote = "DatebookDB";
    r.file = "tydate.dat";
    return r;
  }
};

// The plain round trip: the replaced registration goes into date.bak, the sibling takes its place,
// and the uninstall brings back an equal registration and leaves neither backup nor mark.
TEST_F(SiblingTest, InstallAndUninstallBringTheReplacedRegistrationBack) {
  AddRegistration(OtherPartyConduit("date"));
  EXPECT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), Sibling());
  EXPECT_EQ(Mark("date"), 218u);
  const auto bytes = ReadBytes(tool_ / "date.bak");
  EXPECT_EQ(DecodeConduitRegistration(bytes.data(), bytes.size()),
            AsRecord(OtherPartyConduit("date")));

  EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_FALSE(Has("date.bak"));
  EXPECT_FALSE(Mark("date"));
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Reports(), 0);
}

// The backup file's bytes are fixed (other installations read them); empty
// texts are written as zero-length and not set again when restored.
TEST_F(SiblingTest, BackupOfARegistrationWithEmptyTextsAndItsRestore) {
  sim::CmRegistration r;
  r.creator = "date";
  r.name = "C:\\O\\d.dll";
  r.directory = "d";
  r.remote = "R";
  r.file = "f";
  r.integrate = 1;
  r.priority = 4;
  AddRegistration(r);
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  // clang-format off
  const std::vector<std::uint8_t> expected = {
      4, 'd', 'a', 't', 'e', 10, 'C', ':', '\\', 'O', '\\', 'd', '.', 'd', 'l', 'l',
      1, 'd', 1, 'R', 1, 'f', 1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  // clang-format on
  EXPECT_EQ(ReadBytes(tool_ / "date.bak"), expected);
  // The backup is written under a temporary name and then renamed, so a finished install leaves no
  // date.bak.tmp.
  EXPECT_FALSE(Has("date.bak.tmp"));

  // Empties the journal, so that the setters counted below come from the restore and not from
  // registering the sibling.
  auto before = Hsm();
  before.journal.clear();
  SetHsm(before);
  EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), r);
  EXPECT_FALSE(Has("date.bak"));
  int setters = 0;
  for (const auto& entry : Hsm().journal) {
    for (const char* skipped : {"CmSetCreatorInfo", "CmSetCreatorUser", "CmSetCreatorTitle",
                                "CmSetCreatorModule", "CmSetCreatorArgument"}) {
      EXPECT_NE(entry[0], skipped);
    }
    setters += entry[0].rfind("CmSetCreator", 0) == 0;
  }
  EXPECT_EQ(setters, 6);  // name, directory, remote, file, integrate, priority
}

// An interrupted backup write must never destroy the backup already in
// place, and nothing is taken out without a backup.
TEST_F(SiblingTest, AFailedBackupWriteKeepsTheEarlierBackup) {
  AddRegistration(OtherPartyConduit("date"));
  // This text does not decode as a registration (its first byte, read as a length, would be 101 in
  // a file of 19 bytes). It therefore cannot match the registration in force, and the install goes
  // on to write a new backup.
  Put("date.bak", "earlier good backup");
  // The first two opens look at the backup in place (is it there, does it
  // hold the registration in force); the third writes the new one.
  for (const auto& [fault, nth] :
       {std::pair<const char*, int>{"FileOpen", 3}, {"FileWrite", 1}, {"FileRename", 1}}) {
    SCOPED_TRACE(fault);
    sim::TheUserInterface().Clear();
    // Clearing the faults also restarts the count of calls, so nth refers to this install alone.
    sim::SimFiles::Default().Faults().Clear();
    sim::SimFiles::Default().Faults().FailNth(fault, nth, 0);
    EXPECT_FALSE(InstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_GE(sim::SimFiles::Default().Faults().Calls(fault), nth);  // the fault was met
    EXPECT_EQ(ReadText(tool_ / "date.bak"), "earlier good backup");
    // A write that fails has to clean up its temporary file, too.
    EXPECT_FALSE(Has("date.bak.tmp"));
    EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not back up Datebook conduit."});
  }
}

// What counts as ours: our library in this folder, or our library in another
// folder with its mark and its backup beside it. Anything else is backed up,
// whatever its library is called.
TEST_F(SiblingTest, OnlyWhatIsShownToBeOursGoesUnsaved) {
  // Three folders with both libraries in each, so that the cases differ only in the registered
  // name, the mark and the backup, not in whether a library exists.
  const std::string earlier = Folder("earlier");
  const std::string distribution = Folder("TyDate");  // the siblings' own
  const std::string elsewhere = Folder("elsewhere");
  struct Case {
    const char* what;
    std::string registeredName;
    bool mark;
    bool backupBeside;
    bool backedUp;  // else the backup beside it is carried over (when there is one)
  };
  const Case cases[] = {
      {"the sibling's own distribution, no mark", distribution + "tydatcn.dll", false, false, true},
      {"named like ours, marked, no backup beside it", distribution + "TYDATCN.DLL", true, false,
       true},
      {"our other sibling's name from another folder", elsewhere + "tyabcn.dll", true, true, true},
      {"another party's library with a mark and a date.bak beside it", earlier + "othercond.dll",
       true, true, true},
      {"an earlier installation: ours, its backup carried over", earlier + "tydatcn.dll", true,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = Hsm();
    // Only the library path differs from the other party's usual registration, so the decision can
    // rest on nothing but the name, the mark and the files.
    sim::CmRegistration inForce = OtherPartyConduit("date");
    inForce.name = c.registeredName;
    state.registrations = {inForce};
    SetHsm(state);
    sim::TheRegistry().DeleteKey(kInstallMarkKey);
    if (c.mark) {
      ASSERT_EQ(SetInstallMark("date", kInstallMarkValue), 0);
    }
    // Removes what an earlier case left in the folders; a stray date.bak beside a library would
    // turn a case without a backup into one with it.
    fs::remove(tool_ / "date.bak");
    for (const std::string& dir : {earlier, distribution, elsewhere}) {
      fs::remove(Host(dir + "date.bak"));
    }
    const CConduitRegistration carried = AsRecord(OtherPartyConduit("date"));
    if (c.backupBeside) {
      const auto bytes = EncodeConduitRegistration(carried);
      // Beside the registered library.
      WriteText(Host(PathDirectory(c.registeredName) + "date.bak"),
                std::string(bytes.begin(), bytes.end()));
    }
    ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_EQ(Registered("date"), Sibling());
    // For the first four cases the backup must hold the registration just replaced. In the last
    // one that registration is our own earlier sibling, so the backup must hold what that sibling
    // had replaced; otherwise the uninstall would bring back our own library instead of the other
    // party's.
    EXPECT_EQ(BackupIn(toolDir_), c.backedUp ? AsRecord(inForce) : carried);
    if (!c.backedUp) {
      EXPECT_FALSE(BackupIn(earlier));  // moved, not copied
    }

    ASSERT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_EQ(Registered("date"), c.backedUp ? inForce : OtherPartyConduit("date"));
    EXPECT_FALSE(Mark("date"));
    EXPECT_FALSE(Has("date.bak"));
    EXPECT_TRUE(BoxTexts().empty());
  }
}

// Installing again from the same folder keeps the backup as it is.
TEST_F(SiblingTest, InstallingAgainKeepsTheBackup) {
  AddRegistration(OtherPartyConduit("date"));
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  const std::string backup = ReadText(tool_ / "date.bak");
  auto state = Hsm();
  // Only the letter case of the path changes. If it were taken for a foreign registration, the
  // sibling itself would be saved over the backup and the other party's registration would be lost
  // for good.
  state.Find("date")->name = toolDir_ + "TYDATCN.DLL";
  SetHsm(state);
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(ReadText(tool_ / "date.bak"), backup);
  ASSERT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
}

// The mark is global, the backup lies in one folder: the registry records
// where, so a tesremove or a tesinstall from another folder finds it.
TEST_F(SiblingTest, ABackupInAnotherFolderIsFoundFromAnyFolder) {
  struct Case {
    const char* what;
    bool installHere;  // else only this folder's tesremove runs
  };
  for (const Case& c :
       {Case{"installed and removed here", true}, Case{"only removed from here", false}}) {
    SCOPED_TRACE(c.what);
    auto state = Hsm();
    state.registrations = {OtherPartyConduit("date")};
    state.refusals.clear();
    SetHsm(state);
    sim::TheRegistry().DeleteKey(kInstallMarkKey);
    sim::TheUserInterface().Clear();
    const std::string first = Folder(c.installHere ? "x1" : "x2");
    ASSERT_TRUE(InstallSiblingConduit(first, kDatebookConduit));
    // The sibling has no info text, so the first call of this setter comes from the restore. The
    // sibling is then already out, and the backup, its record and the mark are all that is left to
    // recover from.
    Refuse("CmSetCreatorInfo", 1, sim::kCmErrGeneric);
    EXPECT_FALSE(UninstallSiblingConduit(first, kDatebookConduit));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not restore Datebook conduit."});
    ASSERT_TRUE(BackupIn(first));
    EXPECT_EQ(Mark("date"), 218u);

    if (c.installHere) {
      // Nothing is registered at this point, yet the install must fetch the backup from the first
      // folder instead of treating the creator as free. The later uninstall would otherwise have
      // nothing to restore.
      EXPECT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
      EXPECT_EQ(BackupIn(toolDir_), AsRecord(OtherPartyConduit("date")));
      EXPECT_FALSE(BackupIn(first));  // carried over
    }
    EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
    EXPECT_FALSE(BackupIn(first));
    EXPECT_FALSE(BackupIn(toolDir_));
    EXPECT_FALSE(Mark("date"));
    // The one box is still that of the refused restore; the runs after it succeed without a
    // message.
    EXPECT_EQ(BoxTexts().size(), 1u);
    // The first folder's tesremove finds nothing left to do.
    EXPECT_FALSE(UninstallSiblingConduit(first, kDatebookConduit));
    EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
    EXPECT_EQ(BoxTexts().size(), 1u);
    // The record of where the backup lies goes with the backup, or a later run would follow it to
    // a file that no longer exists.
    EXPECT_EQ(sim::TheRegistry().Dump().find("date Backup"), std::string::npos);
  }
}

// A restore that stops midway and whose clean-up is refused too leaves a
// half-written registration with the other party's library name in force.
// It is recognised as ours, never backed up over the good backup, and the
// next tesremove writes the registration again.
TEST_F(SiblingTest, AHalfWrittenRestoreIsNeverTakenForTheRealRegistration) {
  for (const bool installAgain : {true, false}) {
    SCOPED_TRACE(installAgain ? "installed again, then removed" : "removed again");
    auto state = Hsm();
    state.registrations = {OtherPartyConduit("date")};
    state.refusals.clear();
    SetHsm(state);
    sim::TheRegistry().DeleteKey(kInstallMarkKey);
    ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
    // Kept to compare byte by byte: the install below must not replace it with the half-written
    // registration.
    const std::string good = ReadText(tool_ / "date.bak");
    // The sibling's removal is the first, the clean-up the second.
    Refuse("CmSetCreatorInfo", 1, sim::kCmErrGeneric);
    Refuse("CmRemoveConduitByCreatorID", 2, sim::kCmErrGeneric);
    sim::TheUserInterface().Clear();
    EXPECT_FALSE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not restore Datebook conduit."});
    ASSERT_TRUE(Registered("date"));
    // The write stopped at the info text, after the name was set. By its library name alone this
    // looks like the other party's real registration, which is why the name cannot be the only
    // test.
    EXPECT_EQ(Registered("date")->name, OtherPartyConduit("date").name);
    EXPECT_NE(Registered("date"), OtherPartyConduit("date"));  // half-written

    if (installAgain) {
      EXPECT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
      // Had the half-written registration been saved here, the last uninstall would restore it
      // without the fields that were refused, and the equality check below would fail.
      EXPECT_EQ(ReadText(tool_ / "date.bak"), good);
      EXPECT_EQ(Registered("date"), Sibling());
    }
    EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
    EXPECT_FALSE(Has("date.bak"));
    EXPECT_FALSE(Mark("date"));
    EXPECT_EQ(BoxTexts().size(), 1u);
  }
}

TEST_F(SiblingTest, InstallOverNoConduit) {
  EXPECT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), Sibling());
  // Nothing was replaced, so there is nothing to save. The removal still runs, and its "no
  // conduit" answer counts as done.
  EXPECT_FALSE(Has("date.bak"));
  EXPECT_EQ(CountOf(Log(), "No conduit \"date\"\r\n"), 2);  // the read and the removal
}

TEST_F(SiblingTest, UninstallLeavesAnotherPartysConduitAlone) {
  AddRegistration(OtherPartyConduit("date"));
  // Neither the mark nor a file named date.bak is enough to touch the registration. This text does
  // not decode as one, unlike the backup in the half-written case above, where mark, file and a
  // foreign library name are also found together.
  Put("date.bak", "kept");
  ASSERT_EQ(SetInstallMark("date", kInstallMarkValue), 0);
  EXPECT_FALSE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_EQ(ReadText(tool_ / "date.bak"), "kept");
  EXPECT_EQ(Mark("date"), 218u);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SiblingTest, RegisteredNameDifferingOnlyInCaseIsOurs) {
  sim::CmRegistration r = Sibling();
  r.name = toolDir_ + "TyDatCn.DLL";
  AddRegistration(r);
  ASSERT_EQ(SetInstallMark("date", kInstallMarkValue), 0);
  // There is no date.bak here, so the sibling just goes and nothing takes its place. A backup that
  // exists but cannot be read is treated differently: it stops the uninstall, as the next test
  // shows.
  EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_FALSE(Registered("date"));
}

// The sibling is taken out only once the backup it replaced can be read; a
// restore refused half-way takes the half-written registration out again
// and keeps the backup.
TEST_F(SiblingTest, UninstallWithAnUnusableBackupChangesNothingAndSaysSo) {
  AddRegistration(OtherPartyConduit("date"));
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  const std::string good = ReadText(tool_ / "date.bak");
  // Zero length, cut short by one byte, and noise whose first length runs past the end.
  const char noiseBytes[] = "\xC8\x00\xFF\x7F%s%n\r\n\xFE\xFF\xFF\x01\x02garbage";
  // The length is given explicitly because the second byte is zero and would end the string early;
  // the 1 taken off drops the terminating zero. The first byte, 0xC8, claims 200 characters, far
  // more than follow.
  const std::string noise(noiseBytes, sizeof noiseBytes - 1);
  for (const std::string& content : {std::string(), good.substr(0, good.size() - 1), noise}) {
    Put("date.bak", content);
    sim::TheUserInterface().Clear();
    EXPECT_FALSE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    // The backup is read before the sibling is removed, so an unreadable one leaves the working
    // sibling registered instead of no conduit at all.
    EXPECT_EQ(Registered("date"), Sibling());
    EXPECT_EQ(Mark("date"), 218u);
    EXPECT_EQ(ReadText(tool_ / "date.bak"), content);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not restore Datebook conduit."});
  }

  Put("date.bak", good);
  Refuse("CmSetCreatorInfo", 1, -1);
  sim::TheUserInterface().Clear();
  EXPECT_FALSE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(ReadText(tool_ / "date.bak"), good);
  // This time the backup was readable, so the sibling is out and the restore stopped at the info
  // text. The incomplete registration is removed again; the mark and backup stay, and the
  // uninstall below completes the restore from them.
  EXPECT_FALSE(Registered("date"));
  EXPECT_EQ(Mark("date"), 218u);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not restore Datebook conduit."});

  // Another party's registration does not depend on Tessary for Windows.
  sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
  EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_FALSE(Has("date.bak"));
  EXPECT_FALSE(Mark("date"));
}

TEST_F(SiblingTest, FailuresShowOneBoxWithTheDisplayName) {
  struct Case {
    const char* what;
    std::function<void(SiblingTest&)> arrange;
    bool install;
    const char* box;
  };
  const Case cases[] = {
      {"library missing", [](SiblingTest& t) { fs::remove(t.tool_ / "tyabcn.dll"); }, true,
       "Address Book conduit file not found."},
      {"removal answers 0", [](SiblingTest& t) { t.Refuse("CmRemoveConduitByCreatorID", 1, 0); },
       true, "Could not uninstall Address Book conduit."},
      {"mark refused",
       [](SiblingTest&) { sim::TheRegistry().Faults().FailNth("RegSetDword", 1, 0); }, true,
       "Could not register Address Book conduit."},
      {"uninstall: removal refused",
       [](SiblingTest& t) {
         // The install runs inside the arrangement, and the refusal is set after it: an install
         // removes the conduit in force as well and would use up the refusal itself.
         ASSERT_TRUE(InstallSiblingConduit(t.toolDir_, kAddressBookConduit));
         t.Refuse("CmRemoveConduitByCreatorID", 1, -7);
       },
       false, "Could not uninstall Address Book conduit."},
      {"uninstall: mark gone",
       [](SiblingTest& t) {
         ASSERT_TRUE(InstallSiblingConduit(t.toolDir_, kAddressBookConduit));
         ASSERT_EQ(DeleteInstallMark("addr"), 0);
       },
       false, "Could not unregister Address Book conduit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = Hsm();
    state.registrations.clear();
    SetHsm(state);
    sim::TheRegistry().DeleteKey(kInstallMarkKey);
    // Puts back what an earlier case took away: the first one deletes the library, without which
    // every later install would stop at "file not found".
    Put("tyabcn.dll");
    fs::remove(tool_ / "addr.bak");
    c.arrange(*this);
    // Cleared after the arrangement, so that just the box of the operation under test is counted.
    sim::TheUserInterface().Clear();
    const bool ok = c.install ? InstallSiblingConduit(toolDir_, kAddressBookConduit)
                              : UninstallSiblingConduit(toolDir_, kAddressBookConduit);
    EXPECT_FALSE(ok);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
  }
}

// Without a backup the conduit in force would be lost: nothing is removed.
TEST_F(SiblingTest, FailedBackupStopsBeforeAnythingIsRemoved) {
  AddRegistration(OtherPartyConduit("date"));
  sim::SimFiles::Default().Faults().FailNth("FileOpen", 1, 0, true);
  EXPECT_FALSE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  // Checks the calls as well as the result: a conduit removed and then put back would leave the
  // same registration, but would be lost if the program stopped in between.
  EXPECT_EQ(Calls("CmRemoveConduitByCreatorID"), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not back up Datebook conduit."});
}

// A registration that fails after the conduit in force was removed puts the
// replaced registration back at once.
TEST_F(SiblingTest, FailedRegistrationRecreatesTheReplacedConduit) {
  AddRegistration(OtherPartyConduit("date"));
  // The refusal hits the sibling's directory. Putting the other party's registration back calls
  // the same setter a second time, which succeeds.
  Refuse("CmSetCreatorDirectory", 1, -1);
  EXPECT_FALSE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_FALSE(Mark("date"));
  // The box names the step that failed first (code 13), not the rollback, which went well and is
  // not mentioned.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable to set directory for Datebook conduit."});
  // As before the run: the backup written for it has done its job.
  EXPECT_FALSE(Has("date.bak"));
}

TEST_F(SiblingTest, WithoutTessaryForWindowsNothingIsTouched) {
  AddRegistration(OtherPartyConduit("date"));
  sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
  EXPECT_FALSE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  // The check for the desktop settings comes before the backup, so a refused install leaves no new
  // file behind.
  EXPECT_FALSE(Has("date.bak"));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Tessary for Windows is not installed."});
}

// A mark that guards nothing (no backup to restore, nothing of ours
// registered) is left over from a run that stopped; the uninstall takes it
// out. A mark beside a backup stays.
TEST_F(SiblingTest, LeftoverMarksAreTakenOut) {
  struct Case {
    const char* what;
    const ConduitDefinition& conduit;
    bool otherPartyInForce;
    bool backup;
    bool answer;
    bool markStays;
  };
  const Case cases[] = {
      {"another party's conduit, no backup", kDatebookConduit, true, false, false, false},
      {"another party's conduit and a backup", kDatebookConduit, true, true, false, true},
      {"no product conduit registered", kTypConduit, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = Hsm();
    state.registrations.clear();
    if (c.otherPartyInForce) state.registrations.push_back(OtherPartyConduit(c.conduit.creator));
    SetHsm(state);
    fs::remove(tool_ / "date.bak");
    if (c.backup) Put("date.bak", "kept");
    ASSERT_EQ(SetInstallMark(c.conduit.creator, kInstallMarkValue), 0);
    // The creator is a plain character pointer, so one side is made a std::string to compare the
    // text and not the address.
    const bool answer = c.conduit.creator == std::string("Tsry")
                            ? UninstallTypConduit(toolDir_)
                            : UninstallSiblingConduit(toolDir_, c.conduit);
    // The sibling's uninstall answers false because another party's conduit is in force, even when
    // it clears the mark. The product conduit answers true, since having nothing registered counts
    // as done.
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(Mark(c.conduit.creator).has_value(), c.markStays);
    EXPECT_EQ(Hsm().registrations, state.registrations);
    EXPECT_TRUE(BoxTexts().empty());
  }
}

// --- The product conduit ---

TEST_F(RegservTest, ProductConduitInstallAndUninstall) {
  EXPECT_FALSE(InstallTypConduit(toolDir_));  // tessync.dll missing
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"TYP conduit file not found."});
  // The library is checked first, so a missing file leaves the creator unregistered.
  EXPECT_FALSE(Registered("Tsry"));
  sim::TheUserInterface().Clear();

  Put("tessync.dll");
  EXPECT_TRUE(InstallTypConduit(toolDir_));
  sim::CmRegistration expected;
  expected.creator = "Tsry";
  expected.name = toolDir_ + "tessync.dll";
  expected.directory = "Tessary";
  expected.remote = "TessaryDB";
  expected.file = "Tessary.ppd";
  EXPECT_EQ(Registered("Tsry"), expected);
  EXPECT_EQ(Mark("Tsry"), 218u);
  // An earlier registration from this same folder is taken out first; the next test shows that one
  // from another folder is not.
  EXPECT_TRUE(InstallTypConduit(toolDir_));  // again: the earlier one is replaced
  EXPECT_EQ(Registered("Tsry"), expected);

  EXPECT_TRUE(UninstallTypConduit(toolDir_));
  EXPECT_FALSE(Registered("Tsry"));
  EXPECT_FALSE(Mark("Tsry"));
  EXPECT_TRUE(UninstallTypConduit(toolDir_));  // nothing registered counts as done
  EXPECT_TRUE(BoxTexts().empty());
}

// For the product conduit no backup is kept, so a registration from another folder is not removed.
// The creator is then still taken, and the attempt to install it ends with code 11.
TEST_F(RegservTest, ProductConduitRegisteredFromAnEarlierDirectoryIsLeftInPlace) {
  Put("tessync.dll");
  sim::CmRegistration earlier;
  earlier.creator = "Tsry";
  earlier.name = "C:\\Earlier\\tessync.dll";
  AddRegistration(earlier);
  EXPECT_FALSE(InstallTypConduit(toolDir_));
  EXPECT_EQ(Registered("Tsry"), earlier);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable to install creator for TYP conduit."});
}

TEST_F(RegservTest, ProductConduitWithoutTessaryForWindows) {
  Put("tessync.dll");
  ASSERT_TRUE(InstallTypConduit(toolDir_));
  sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
  const auto before = Registered("Tsry");
  EXPECT_FALSE(InstallTypConduit(toolDir_));
  EXPECT_EQ(Registered("Tsry"), before);  // a refused install removes nothing
  EXPECT_EQ(Mark("Tsry"), 218u);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Tessary for Windows is not installed."});
}

// --- The notifier ---

TEST_F(RegservTest, InstallNotifierReplacesTheEntryWithTheHighestMatchingIndex) {
  Put("teswatch.dll");
  const std::string ours = toolDir_ + "teswatch.dll";
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  // The match is a search for the file name anywhere in the path, letter case aside. In the last
  // case entries 0 and 1 match: the higher one, 1, is taken out, 0 stays, and ours is added at the
  // end, giving 1, q, ours.
  const Case cases[] = {
      {"empty list", {}, {ours}},
      {"from an earlier folder", {"C:\\A\\x.dll", "C:\\Old\\teswatch.dll"}, {"C:\\A\\x.dll", ours}},
      {"upper case", {"C:\\OLD\\TESWATCH.DLL"}, {ours}},
      {"part of a longer name", {"C:\\o\\myteswatch.dll.1", "C:\\z.dll"}, {"C:\\z.dll", ours}},
      {"two matches",
       {"C:\\1\\teswatch.dll", "C:\\2\\teswatch.dll", "C:\\q.dll"},
       {"C:\\1\\teswatch.dll", "C:\\q.dll", ours}},
  };
  for (const Case& c : cases) {
    auto state = Hsm();
    state.notifiers = c.before;
    SetHsm(state);
    EXPECT_TRUE(InstallNotifier(toolDir_)) << c.what;
    EXPECT_EQ(Hsm().notifiers, c.after) << c.what;
  }
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RegservTest, FindNotifierKeepsTheRegisteredSpelling) {
  auto state = Hsm();
  state.notifiers = {"C:\\A\\TesWatch.dll", "C:\\B\\x.dll"};
  SetHsm(state);
  std::string found;
  bool present = false;
  // The search ignores letter case, but the path comes back as it is registered.
  EXPECT_EQ(FindNotifier("teswatch.dll", &found, &present), 0);
  EXPECT_TRUE(present);
  EXPECT_EQ(found, "C:\\A\\TesWatch.dll");
  // Finding no entry is not an error: the code is 0 and only the present flag tells the
  // difference, so a caller must test both.
  EXPECT_EQ(FindNotifier("other.dll", &found, &present), 0);
  EXPECT_FALSE(present);
}

TEST_F(RegservTest, InstallNotifierWithoutItsFileTouchesNothing) {
  auto state = Hsm();
  state.notifiers = {"C:\\Old\\teswatch.dll"};
  SetHsm(state);
  // Unlike a missing conduit library, a missing notifier file is only logged: the answer is false
  // and no box appears. The check comes before the old entry is removed.
  EXPECT_FALSE(InstallNotifier(toolDir_));
  EXPECT_NE(Log().find("File not exists : " + toolDir_ + "teswatch.dll\r\n"), std::string::npos);
  EXPECT_EQ(Hsm().notifiers, state.notifiers);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RegservTest, NotifierFailures) {
  Put("teswatch.dll");
  const std::vector<std::string> old = {"C:\\Old\\teswatch.dll"};
  struct Case {
    const char* call;
    bool install;
    const char* box;
    const char* logLine;  // null: none expected
    std::vector<std::string> after;
  };
  // Where the list is after a failure depends on the step. Counting, reading and unregistering
  // stop with the old entry in place, while registering comes after the removal and so leaves the
  // list empty.
  const Case cases[] = {
      {"NmGetCount", true, "Unable to get notifiers count.", nullptr, old},
      {"NmGetByIndex", false, "Unable to get notifier.", "Failed NmGetByIndex (#0) error (#-9)\r\n",
       old},
      // A refused registration leaves the old entry out: there is no rollback.
      {"NmRegister",
       true,
       "Could not install notifier.",
       "Unable to register notifier %s. Error #-9 \r\n",
       {}},
      {"NmUnregister", false, "Could not uninstall notifier.",
       "Unable to uninstalling notifier C:\\Old\\teswatch.dll. Error #-9 \r\n", old},
  };
  for (const Case& c : cases) {
    auto state = Hsm();
    state.notifiers = old;
    state.Refuse(c.call, 1, -9);
    SetHsm(state);
    sim::TheUserInterface().Clear();
    EXPECT_FALSE(c.install ? InstallNotifier(toolDir_) : UninstallNotifier()) << c.call;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box}) << c.call;
    EXPECT_EQ(Hsm().notifiers, c.after) << c.call;
    if (c.logLine) {
      // The expected line is a fixed text in the table, so the path of this fixture's tool folder
      // is put in here for the one case that names it.
      std::string line = c.logLine;
      if (auto at = line.find("%s"); at != std::string::npos) {
        line.replace(at, 2, toolDir_ + "teswatch.dll");
      }
      EXPECT_NE(Log().find(line), std::string::npos) << c.call;
    }
  }
}

TEST_F(RegservTest, NotifierWithoutTessaryForWindows) {
  // The file is present, so the refusal below can come only from the missing desktop settings.
  Put("teswatch.dll");
  auto state = Hsm();
  state.notifiers = {"C:\\Old\\teswatch.dll"};
  SetHsm(state);
  sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
  EXPECT_FALSE(InstallNotifier(toolDir_));  // refused: the old entry stays
  EXPECT_EQ(Hsm().notifiers, state.notifiers);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Tessary for Windows is not installed."});
  // Taking it out does not need Tessary for Windows.
  EXPECT_TRUE(UninstallNotifier());
  EXPECT_TRUE(Hsm().notifiers.empty());
  // Still the one box of the refused install; the removal added none.
  EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST_F(RegservTest, UninstallNotifierTakesOneEntryOut) {
  auto state = Hsm();
  state.notifiers = {"C:\\1\\teswatch.dll", "C:\\2\\teswatch.dll"};
  SetHsm(state);
  EXPECT_TRUE(UninstallNotifier());
  // Each run takes out one entry, the match with the highest index, so with two of them registered
  // the first remains.
  EXPECT_EQ(Hsm().notifiers, std::vector<std::string>{"C:\\1\\teswatch.dll"});
  state.notifiers.clear();
  SetHsm(state);
  // With no entry left the uninstall still answers true: there is nothing to take out, which
  // counts as done.
  EXPECT_TRUE(UninstallNotifier());
  EXPECT_TRUE(BoxTexts().empty());
}

// --- The handheld application file ---

TEST_F(RegservTest, HandheldApplicationIsOpenedOnlyWithTheFileAndThePalmDesktop) {
  OpenHandheldApplication(toolDir_);  // no file: a plain line, not a failed check
  EXPECT_EQ(Reports(), 0);
  EXPECT_NE(Log().find("No handheld application (tessary.prc) in this folder to install on "
                       "the handheld.\r\n"),
            std::string::npos)
      << Log();
  Put("tessary.prc");
  OpenHandheldApplication(toolDir_);  // no Palm desktop key
  EXPECT_TRUE(sim::TheUserInterface().Events().empty());
  EXPECT_EQ(Reports("hotsync_manager.cpp ("), 1);

  sim::TheRegistry().CreateKeyPath(kPalmDesktopCoreKey);
  OpenHandheldApplication(toolDir_);
  ASSERT_EQ(sim::TheUserInterface().Events().size(), 1u);
  const auto& open = sim::TheUserInterface().Events()[0];
  EXPECT_EQ(open.kind, sim::UiEvent::Kind::kShellOpen);
  EXPECT_EQ(open.file, toolDir_ + "tessary.prc");
  EXPECT_EQ(open.directory, toolDir_);
  EXPECT_EQ(open.verb, "open");
}

}  // namespace
}  // namespace tes::testing

// The sibling conduits that replace the standard Datebook and Address Book
// conduits: what they replace is kept in the user's journal of the creator
// and given back, decided by whole registrations; another party's newer
// registration takes over; installations of earlier versions are taken into
// the journal once.
#include <functional>

#include "Shared/filesystem.h"
#include "tesinstall/install_marks.h"
#include "tesinstall/regserv.h"
#include "tesinstall/sibling_journal.h"
#include "tests/registration_model/registration_test_support.h"

namespace tes::testing {
namespace {

class SiblingTest : public RegservTest {
 public:
  void SetUp() override {
    RegservTest::SetUp();
    Put("tydatcn.dll");
    Put("tyabcn.dll");
    Put("tesremove.exe");
  }
  // Another tool folder with the sibling libraries, as a second installation has it.
  std::string Folder(const std::string& name) const {
    const fs::path dir = root_.path() / name;
    fs::create_directories(dir);
    WriteText(dir / "tydatcn.dll", FixtureContent("tydatcn.dll"));
    WriteText(dir / "tyabcn.dll", FixtureContent("tyabcn.dll"));
    WriteText(dir / "tesremove.exe", "x");
    return Win(dir) + "\\";
  }
  static fs::path Host(const std::string& windowsPath) {
    return sim::SimFiles::HostPath(windowsPath);
  }
  std::optional<SiblingJournal> Journal(const std::string& creator = "date") const {
    const auto value =
        sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(creator));
    if (!value) return std::nullopt;
    return DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(value->data.data()),
                                value->data.size());
  }
  sim::CmRegistration Sibling(const std::string& directory = "") const {
    sim::CmRegistration r;
    r.creator = "date";
    r.name = (directory.empty() ? toolDir_ : directory) + "tydatcn.dll";
    r.directory = "datebook";
    r.remote = "DatebookDB";
    r.file = "tydate.dat";
    return r;
  }
  void SetRegistrations(const std::vector<sim::CmRegistration>& registrations) {
    auto state = Hsm();
    state.registrations = registrations;
    state.refusals.clear();
    SetHsm(state);
  }
  // Nothing of ours in the registry, nor its copies in the tool folder.
  void ForgetEverything() {
    sim::TheRegistry().DeleteKey(kInstallMarkKey);
    sim::TheRegistry().DeleteKey(kReplacedConduitsKey);
    for (const char* file : {"date.bak", "addr.bak", "date.user.jnl", "addr.user.jnl"}) {
      fs::remove(tool_ / file);
    }
    sim::TheUserInterface().Clear();
  }
};

TEST_F(SiblingTest, InstallAndUninstallBringTheReplacedRegistrationBack) {
  AddRegistration(OtherPartyConduit("date"));
  EXPECT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), Sibling());
  EXPECT_EQ(Mark("date"), 218u);
  const auto journal = Journal();
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->phase, JournalPhase::kInService);
  EXPECT_EQ(journal->folder, toolDir_);
  EXPECT_EQ(journal->image, AsRecord(OtherPartyConduit("date")));
  // Kept twice beside the programs: the journal's copy, and the backup file
  // earlier versions read, in its bytes.
  EXPECT_EQ(ReadBytes(tool_ / "date.user.jnl"), EncodeSiblingJournal(*journal));
  EXPECT_EQ(ReadBytes(tool_ / "date.bak"), EncodeConduitRegistration(*journal->image));
  EXPECT_EQ(sim::TheRegistry().GetValue(kReplacedConduitsKey, "date Sibling")->data,
            toolDir_ + "tydatcn.dll");

  EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_FALSE(Has("date.bak"));
  EXPECT_FALSE(Has("date.user.jnl"));
  EXPECT_FALSE(sim::TheRegistry().GetValue(kReplacedConduitsKey, "date Sibling"));
  EXPECT_FALSE(Journal());
  EXPECT_FALSE(Mark("date"));
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(Reports(), 0);
}

// The journal's bytes: its own header, then the replaced registration in the
// backup file's bytes; empty texts are kept as zero-length and not set again
// when it is given back.
TEST_F(SiblingTest, TheJournalHoldsTheBackupFilesBytes) {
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
  const std::vector<std::uint8_t> image = {
      4, 'd', 'a', 't', 'e', 10, 'C', ':', '\\', 'O', '\\', 'd', '.', 'd', 'l', 'l',
      1, 'd', 1, 'R', 1, 'f', 1, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
  // clang-format on
  std::vector<std::uint8_t> expected = {2, 2, static_cast<std::uint8_t>(toolDir_.size())};
  expected.insert(expected.end(), toolDir_.begin(), toolDir_.end());
  // No former folder; priority 2; this user holds the folder's backup file.
  expected.insert(expected.end(), {0, 1, 2, 0, 0, 0, 1, 1});
  expected.insert(expected.end(), image.begin(), image.end());
  const auto value = sim::TheRegistry().GetValue(kReplacedConduitsKey, "date Journal");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, sim::SimRegistry::ValueType::kBinary);
  // Then the check sum (its bytes: JournalBytesCarryTheirCheckSum).
  ASSERT_EQ(value->data.size(), expected.size() + 4);
  EXPECT_EQ(std::vector<std::uint8_t>(value->data.begin(), value->data.end() - 4), expected);

  auto before = Hsm();
  before.journal.clear();
  SetHsm(before);
  EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), r);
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

// A journal giving back nothing, to the byte: its CRC-32 (that of zip files)
// last, little-endian; and version 1, which had none, is still read.
TEST(SiblingJournalBytes, JournalBytesCarryTheirCheckSum) {
  SiblingJournal journal;
  journal.phase = JournalPhase::kGivingBack;
  journal.folder = "C:\\A\\";
  journal.ourPriority = 2;
  const std::vector<std::uint8_t> bytes = {2, 3, 5, 67, 58, 92, 65,  92,  0,   1,
                                           2, 0, 0, 0,  0,  0,  130, 114, 153, 124};
  EXPECT_EQ(EncodeSiblingJournal(journal), bytes);
  EXPECT_EQ(DecodeSiblingJournal(bytes.data(), bytes.size()), journal);
  const std::vector<std::uint8_t> version1 = {1, 3, 5, 'C', ':', '\\', 'A', '\\',
                                              0, 1, 2, 0,   0,   0,    0};
  EXPECT_EQ(DecodeSiblingJournal(version1.data(), version1.size()), journal);
}

TEST_F(SiblingTest, JournalBytesThatAreNoJournalAreRefused) {
  SiblingJournal journal;
  journal.phase = JournalPhase::kGivingBack;
  journal.folder = "C:\\A\\";
  journal.ourPriority = 2;
  journal.image = AsRecord(OtherPartyConduit("date"));
  const std::vector<std::uint8_t> bytes = EncodeSiblingJournal(journal);
  EXPECT_EQ(DecodeSiblingJournal(bytes.data(), bytes.size()), journal);
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(DecodeSiblingJournal(bytes.data(), size)) << size;
  }
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(DecodeSiblingJournal(longer.data(), longer.size()));
  // Any byte changed, any bit of it: the check sum finds it.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<std::uint8_t> changed = bytes;
      changed[at] = static_cast<std::uint8_t>(changed[at] ^ (1u << bit));
      EXPECT_FALSE(DecodeSiblingJournal(changed.data(), changed.size())) << at << " " << bit;
    }
  }
  // A version byte changed by damage is no newer version: the sum tells.
  std::vector<std::uint8_t> changed = bytes;
  changed[0] = 3;
  EXPECT_FALSE(IsNewerJournal(changed.data(), changed.size()));
  const std::vector<std::uint8_t> newer = {3, 3, 5, 67, 58, 92, 65, 92,  0,   1,
                                           2, 0, 0, 0,  0,  0,  19, 227, 241, 210};
  EXPECT_TRUE(IsNewerJournal(newer.data(), newer.size()));
  EXPECT_FALSE(DecodeSiblingJournal(newer.data(), newer.size()));
}

// Nothing is taken out before what it replaces is in the journal.
TEST_F(SiblingTest, ARefusedJournalStopsBeforeAnythingIsRemoved) {
  AddRegistration(OtherPartyConduit("date"));
  sim::TheRegistry().Faults().FailNth("RegSetBinary", 1, 0);
  EXPECT_FALSE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_EQ(Calls("CmRemoveConduitByCreatorID"), 0);
  EXPECT_FALSE(Journal());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not back up Datebook conduit."});
}

// Without a journal of ours whatever is in force is kept, even exactly the
// sibling this folder registers (the sibling distribution's own registration
// there): a library name alone proves nothing.
TEST_F(SiblingTest, WithoutAJournalWhateverIsInForceIsKept) {
  const std::string distribution = Folder("TyDate");  // the siblings' own
  const std::string earlier = Folder("earlier");
  sim::CmRegistration distributionsOwn = OtherPartyConduit("date");
  distributionsOwn.name = distribution + "tydatcn.dll";
  sim::CmRegistration bare = Sibling();
  bare.name = "tydatcn.dll";
  sim::CmRegistration driveRelative = Sibling();
  driveRelative.name = "C:tydatcn.dll";
  sim::CmRegistration withInfo = Sibling();
  withInfo.info = "a repair";
  struct Case {
    const char* what;
    sim::CmRegistration inForce;
    bool kept;
  };
  const Case cases[] = {
      {"the sibling distribution's own, from its folder", distributionsOwn, true},
      {"the sibling distribution's, by bare file name", bare, true},
      {"the sibling distribution's, by drive-relative name", driveRelative, true},
      {"our library from another folder, without a journal", Sibling(earlier), true},
      {"our fields and one more", withInfo, true},
      {"exactly ours from this folder, without a journal", Sibling(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRegistrations({c.inForce});
    ForgetEverything();
    ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_EQ(Registered("date"), Sibling());
    ASSERT_TRUE(Journal());
    EXPECT_EQ(Journal()->image.has_value(), c.kept);
    if (c.kept) {
      EXPECT_EQ(Journal()->image, AsRecord(c.inForce));
    }

    ASSERT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    if (c.kept) {
      EXPECT_EQ(Registered("date"), c.inForce);
    } else {
      EXPECT_FALSE(Registered("date"));
    }
    EXPECT_FALSE(Mark("date"));
    EXPECT_FALSE(Journal());
    EXPECT_TRUE(BoxTexts().empty());
  }
}

// Another party's write over our sibling takes over: it stays exactly as
// written, the journal and the mark go, the user is told once, and what our
// sibling had replaced never comes back.
TEST_F(SiblingTest, ANewerRegistrationOverOursTakesOver) {
  const std::string box =
      "Another program has registered its own Datebook conduit in place of Tessary's; it was "
      "left in force.";
  sim::CmRegistration upgrade = Sibling();
  upgrade.info = "2.0";
  upgrade.title = "Ty Datebook";
  sim::CmRegistration bare = Sibling();
  bare.name = "tydatcn.dll";
  sim::CmRegistration priority = Sibling();
  priority.priority = 9;
  sim::CmRegistration letterCase = Sibling();
  letterCase.name = toolDir_ + "TyDatCn.DLL";
  struct Case {
    const char* what;
    sim::CmRegistration written;
    bool takesOver;
  };
  const Case cases[] = {
      {"the sibling distribution's upgrade, same library", upgrade, true},
      {"the sibling distribution's, by bare file name", bare, true},
      {"only the priority changed: still ours", priority, false},
      {"ours, its name differing only in letter case", letterCase, false},
      // Exactly what we would give back: nothing taken over.
      {"the party we replaced, repairing its own", OtherPartyConduit("date"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRegistrations({OtherPartyConduit("date")});
    ForgetEverything();
    ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
    SetRegistrations({c.written});

    EXPECT_EQ(UninstallSiblingConduit(toolDir_, kDatebookConduit), !c.takesOver);
    if (c.takesOver) {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{box});
      EXPECT_EQ(Registered("date"), c.written);
    } else {
      EXPECT_TRUE(BoxTexts().empty());
      EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
    }
    EXPECT_FALSE(Journal());
    EXPECT_FALSE(Mark("date"));
    // Later runs: nothing more is told, nothing older brought back.
    SetRegistrations({});
    sim::TheUserInterface().Clear();
    EXPECT_FALSE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_FALSE(Registered("date"));
    EXPECT_TRUE(BoxTexts().empty());
  }
}

TEST_F(SiblingTest, InstallingAgainKeepsTheJournal) {
  AddRegistration(OtherPartyConduit("date"));
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  const auto journal = Journal();
  const int writes = Calls("CmInstallCreator");
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Journal(), journal);
  EXPECT_EQ(Calls("CmInstallCreator"), writes);  // in force already: nothing written
  ASSERT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
}

// An install from another folder moves the installation; the former folder's
// tesremove then names the new one (it still exists) and changes nothing.
TEST_F(SiblingTest, InstallingFromAnotherFolderMovesTheInstallation) {
  AddRegistration(OtherPartyConduit("date"));
  const std::string first = Folder("first");
  ASSERT_TRUE(InstallSiblingConduit(first, kDatebookConduit));
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), Sibling());
  EXPECT_EQ(Journal()->folder, toolDir_);
  EXPECT_EQ(Journal()->image, AsRecord(OtherPartyConduit("date")));

  EXPECT_FALSE(UninstallSiblingConduit(first, kDatebookConduit));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Datebook conduit is installed from " + toolDir_ +
                                                 "; run tesremove from that folder."});
  EXPECT_EQ(Registered("date"), Sibling());
  EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
}

// A give-back refused half-way takes the half-written registration out
// where it can; when that is refused too, the half-written one is a prefix
// of the journal's before-image: never kept as another party's, and the next
// run writes the registration again.
TEST_F(SiblingTest, AHalfWrittenGiveBackIsFinishedByTheNextRun) {
  for (const bool installAgain : {true, false}) {
    SCOPED_TRACE(installAgain ? "installed again, then removed" : "removed again");
    SetRegistrations({OtherPartyConduit("date")});
    ForgetEverything();
    ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
    // The sibling's removal is the first, the clean-up the second.
    Refuse("CmSetCreatorInfo", 1, sim::kCmErrGeneric);
    Refuse("CmRemoveConduitByCreatorID", 2, sim::kCmErrGeneric);
    EXPECT_FALSE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not restore Datebook conduit."});
    ASSERT_TRUE(Registered("date"));
    EXPECT_EQ(Registered("date")->name, OtherPartyConduit("date").name);
    EXPECT_NE(Registered("date"), OtherPartyConduit("date"));  // half-written
    EXPECT_EQ(Journal()->phase, JournalPhase::kGivingBack);
    EXPECT_EQ(Mark("date"), 218u);

    if (installAgain) {
      EXPECT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
      EXPECT_EQ(Journal()->image, AsRecord(OtherPartyConduit("date")));
      EXPECT_EQ(Registered("date"), Sibling());
    }
    EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
    EXPECT_FALSE(Journal());
    EXPECT_FALSE(Mark("date"));
    EXPECT_EQ(BoxTexts().size(), 1u);
  }
}

// The give-back does not depend on Tessary for Windows.
TEST_F(SiblingTest, GivingBackWithoutTessaryForWindows) {
  AddRegistration(OtherPartyConduit("date"));
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
  EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
}

TEST_F(SiblingTest, InstallOverNoConduit) {
  EXPECT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), Sibling());
  ASSERT_TRUE(Journal());
  EXPECT_FALSE(Journal()->image);  // nothing was in force
  EXPECT_EQ(Calls("CmRemoveConduitByCreatorID"), 0);
  EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_FALSE(Registered("date"));
  EXPECT_FALSE(Journal());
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
      {"removal answers 0",
       [](SiblingTest& t) {
         t.SetRegistrations({OtherPartyConduit("addr")});
         t.Refuse("CmRemoveConduitByCreatorID", 1, 0);
       },
       true, "Could not uninstall Address Book conduit."},
      {"journal refused",
       [](SiblingTest&) { sim::TheRegistry().Faults().FailNth("RegSetBinary", 1, 0); }, true,
       "Could not back up Address Book conduit."},
      {"mark refused",
       [](SiblingTest&) { sim::TheRegistry().Faults().FailNth("RegSetDword", 1, 0); }, true,
       "Could not register Address Book conduit."},
      {"uninstall: removal refused",
       [](SiblingTest& t) {
         ASSERT_TRUE(InstallSiblingConduit(t.toolDir_, kAddressBookConduit));
         t.Refuse("CmRemoveConduitByCreatorID", 1, -7);
       },
       false, "Could not uninstall Address Book conduit."},
      {"uninstall: removal refused with a registration to give back",
       [](SiblingTest& t) {
         t.SetRegistrations({OtherPartyConduit("addr")});
         ASSERT_TRUE(InstallSiblingConduit(t.toolDir_, kAddressBookConduit));
         t.Refuse("CmRemoveConduitByCreatorID", 1, -7);
       },
       false, "Could not restore Address Book conduit."},
      {"uninstall: journal refused",
       [](SiblingTest& t) {
         ASSERT_TRUE(InstallSiblingConduit(t.toolDir_, kAddressBookConduit));
         sim::TheRegistry().Faults().FailNth("RegSetBinary", 1, 0);
       },
       false, "Could not unregister Address Book conduit."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRegistrations({});
    ForgetEverything();
    sim::TheRegistry().Faults().Clear();
    Put("tyabcn.dll");
    c.arrange(*this);
    sim::TheUserInterface().Clear();
    const bool ok = c.install ? InstallSiblingConduit(toolDir_, kAddressBookConduit)
                              : UninstallSiblingConduit(toolDir_, kAddressBookConduit);
    EXPECT_FALSE(ok);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
  }
}

// A registration that fails after the conduit in force was removed gives
// back what was in force at once.
TEST_F(SiblingTest, FailedRegistrationGivesBackTheReplacedConduit) {
  AddRegistration(OtherPartyConduit("date"));
  Refuse("CmSetCreatorDirectory", 1, -1);
  EXPECT_FALSE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_FALSE(Mark("date"));
  EXPECT_FALSE(Journal());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable to set directory for Datebook conduit."});
}

TEST_F(SiblingTest, WithoutTessaryForWindowsNothingIsTouched) {
  AddRegistration(OtherPartyConduit("date"));
  sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
  EXPECT_FALSE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_FALSE(Journal());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Tessary for Windows is not installed."});
}

// A mark without a journal guards nothing: the uninstall takes it out.
TEST_F(SiblingTest, LeftoverMarksAreTakenOut) {
  struct Case {
    const char* what;
    const ConduitDefinition& conduit;
    bool otherPartyInForce;
    bool answer;
  };
  const Case cases[] = {
      {"another party's conduit", kDatebookConduit, true, false},
      {"nothing registered", kDatebookConduit, false, true},
      {"no product conduit registered", kTypConduit, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRegistrations({});
    if (c.otherPartyInForce) AddRegistration(OtherPartyConduit(c.conduit.creator));
    const auto before = Hsm().registrations;
    ASSERT_EQ(SetInstallMark(c.conduit.creator, kInstallMarkValue), 0);
    const bool answer = c.conduit.creator == std::string("Tsry")
                            ? UninstallTypConduit(toolDir_)
                            : UninstallSiblingConduit(toolDir_, c.conduit);
    EXPECT_EQ(answer, c.answer);
    EXPECT_FALSE(Mark(c.conduit.creator));
    EXPECT_EQ(Hsm().registrations, before);
    EXPECT_TRUE(BoxTexts().empty());
  }
}

// Installations made by earlier versions of the tools kept the replaced
// registration in a backup file, with values beside the marks; they are
// taken into the journal once, and then go.
TEST_F(SiblingTest, EarlierVersionsInstallationsAreTakenIntoTheJournal) {
  const std::string earlier = Folder("earlier");
  const CConduitRegistration replaced = AsRecord(OtherPartyConduit("date"));
  const auto backupBytes = EncodeConduitRegistration(replaced);
  const std::string backup(backupBytes.begin(), backupBytes.end());
  sim::CmRegistration halfWritten;  // a give-back that stopped after the directory
  halfWritten.creator = "date";
  halfWritten.name = replaced.name;
  halfWritten.directory = replaced.directory;
  sim::CmRegistration newer = OtherPartyConduit("date");
  newer.name = "C:\\Newer\\datecond.dll";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> values;  // beside the marks
    std::string backupFolder;
    std::optional<sim::CmRegistration> inForce;
    bool fromHere;  // the uninstall runs in this folder, else in `earlier`
    std::optional<sim::CmRegistration> end;
    bool told;
  };
  const Case cases[] = {
      {"in service, its backup recorded",
       {{"date Backup", earlier + "date.bak"}, {"date Sibling", earlier + "tydatcn.dll"}},
       earlier,
       Sibling(earlier),
       false,
       OtherPartyConduit("date"),
       false},
      {"the first versions: a mark and a backup beside the library",
       {},
       earlier,
       Sibling(earlier),
       false,
       OtherPartyConduit("date"),
       false},
      {"a restore that stopped midway",
       {{"date Backup", toolDir_ + "date.bak"}, {"date Writing", replaced.name}},
       toolDir_,
       halfWritten,
       true,
       OtherPartyConduit("date"),
       false},
      // A restore still owed, or another program that took over from ours
      // and has taken its own out since: the files cannot tell, and the
      // other program's newer registration must not be undone.
      {"nothing in force: not put back, kept aside and told",
       {{"date Backup", toolDir_ + "date.bak"}},
       toolDir_,
       std::nullopt,
       true,
       std::nullopt,
       true},
      {"another party wrote over it: told, and the backup never revives",
       {{"date Backup", toolDir_ + "date.bak"}},
       toolDir_,
       newer,
       true,
       newer,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRegistrations(c.inForce ? std::vector<sim::CmRegistration>{*c.inForce}
                               : std::vector<sim::CmRegistration>{});
    ForgetEverything();
    ASSERT_EQ(SetInstallMark("date", kInstallMarkValue), 0);
    for (const auto& [name, value] : c.values) {
      sim::TheRegistry().SetString(kReplacedConduitsKey, name, value);
    }
    WriteText(Host(c.backupFolder + "date.bak"), backup);

    const std::string folder = c.fromHere ? toolDir_ : earlier;
    EXPECT_EQ(UninstallSiblingConduit(folder, kDatebookConduit), !c.told);
    EXPECT_EQ(Registered("date"), c.end);
    EXPECT_EQ(BoxTexts().size(), c.told ? 1u : 0u);
    EXPECT_FALSE(Mark("date"));
    EXPECT_FALSE(Journal());
    EXPECT_FALSE(fs::exists(Host(c.backupFolder + "date.bak")));
    if (!c.end) {
      EXPECT_EQ(ReadText(tool_ / "date.user.kept"), backup);
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                                "An earlier version of Tessary kept a Datebook conduit that "
                                "another program may have replaced since; it was not put back. It "
                                "is kept in " +
                                toolDir_ + "date.user.kept."});
    }
    for (const char* name : {"date Backup", "date Backup Copy", "date Sibling", "date Writing"}) {
      EXPECT_FALSE(sim::TheRegistry().GetValue(kReplacedConduitsKey, name)) << name;
    }
    // Once: a second run finds nothing left to do.
    sim::TheUserInterface().Clear();
    EXPECT_FALSE(UninstallSiblingConduit(folder, kDatebookConduit));
    EXPECT_EQ(Registered("date"), c.end);
    EXPECT_TRUE(BoxTexts().empty());
  }
}

// An earlier version's installation that a new tesinstall replaces: its
// backup goes into the journal of the new installation.
TEST_F(SiblingTest, InstallingOverAnEarlierVersionCarriesItsBackupOver) {
  const std::string earlier = Folder("earlier");
  SetRegistrations({Sibling(earlier)});
  ASSERT_EQ(SetInstallMark("date", kInstallMarkValue), 0);
  const auto bytes = EncodeConduitRegistration(AsRecord(OtherPartyConduit("date")));
  WriteText(Host(earlier + "date.bak"), std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(InstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), Sibling());
  EXPECT_EQ(Journal()->image, AsRecord(OtherPartyConduit("date")));
  EXPECT_EQ(Journal()->folder, toolDir_);
  EXPECT_FALSE(fs::exists(Host(earlier + "date.bak")));
  EXPECT_TRUE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_TRUE(BoxTexts().empty());
}

// A backup file of an earlier version whose bytes are no registration, with
// no other copy: nothing can be given back. Its bytes are kept aside, the
// user is told what they still show, and ours goes, so that the uninstall
// finishes; a file that cannot be read at all changes nothing.
TEST_F(SiblingTest, ADamagedEarlierBackupIsKeptAsideAndTheUninstallFinishes) {
  const auto good = EncodeConduitRegistration(AsRecord(OtherPartyConduit("date")));
  const std::string goodText(good.begin(), good.end());
  const char noiseBytes[] = "\xC8\x00\xFF\x7F%s%n\r\n\xFE\xFF\xFF\x01\x02garbage";
  struct Case {
    std::string content;
    std::string kept;
    std::string shows;
  };
  const Case cases[] = {
      {std::string(), "date.user.kept", "nothing of it can be read"},
      {goodText.substr(0, goodText.size() - 1), "date.user.2.kept",
       "it still names the conduit " + OtherPartyConduit("date").name},
      {std::string(noiseBytes), "date.user.3.kept", "nothing of it can be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    SetRegistrations({Sibling()});
    ASSERT_EQ(SetInstallMark("date", kInstallMarkValue), 0);
    Put("date.bak", c.content);
    sim::TheUserInterface().Clear();
    EXPECT_FALSE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_FALSE(Registered("date"));
    EXPECT_FALSE(Mark("date"));
    EXPECT_FALSE(Has("date.bak"));
    EXPECT_EQ(ReadText(tool_ / c.kept), c.content);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              "What Tessary kept of the Datebook conduit it had replaced is "
                              "damaged, so that conduit cannot be given back (" +
                              c.shows + "; its bytes are kept in " + toolDir_ + c.kept + ")."});
    sim::TheUserInterface().Clear();
    EXPECT_FALSE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
    EXPECT_TRUE(BoxTexts().empty());
  }
  // Refused a look at the file: it may hold the only copy, nothing changes.
  SetRegistrations({Sibling()});
  ASSERT_EQ(SetInstallMark("date", kInstallMarkValue), 0);
  Put("date.bak", goodText);
  sim::SimFiles::Default().Faults().FailNth("FileOpen", 1,
                                            static_cast<std::int32_t>(OpenError::kOther), true);
  EXPECT_FALSE(UninstallSiblingConduit(toolDir_, kDatebookConduit));
  sim::SimFiles::Default().Faults().Clear();
  EXPECT_EQ(Registered("date"), Sibling());
  EXPECT_EQ(ReadText(tool_ / "date.bak"), goodText);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Could not restore Datebook conduit."});
}

}  // namespace
}  // namespace tes::testing

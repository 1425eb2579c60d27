// Whole runs of the real tesinstall and tesremove programs against the
// simulated platform: each run is a separate process that finds its tool
// directory from its own path and shares the registry, the HotSync Manager
// and the journal of its boxes with the test through TES_SIM_STATE_DIR.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>

#include "Shared/conduit_image_builder.h"
#include "tesinstall/sibling_journal.h"
#include "tests/registration_model/registration_test_support.h"

// POSIX leaves it to the program to declare this variable; RunFor copies it for the programs it
// starts.
extern char** environ;

namespace tes::testing {
namespace {

// Holds one simulated PC below root_. The programs run as processes of their own, so a test
// prepares a run by saving state with SetHsm or the registry helpers, and looks at the result by
// loading it again. Only seenEvents_ and stderr_ are remembered between runs.
class ProgramsTest : public ::testing::Test {
 public:
  // Starts with another party's conduits under "date" and "addr" and a notifier of its own, but
  // nothing under "Tsry", so that what a removal gives back can be compared with a known state.
  // Tests with several cases call this again after deleting root_; it does not reset seenEvents_,
  // so they do that themselves.
  void SetUp() override {
    state_ = root_.path() / "state";
    fs::create_directories(state_);
    tool_ = MakeToolDirectory("tool");
    sim::SimRegistry registry;
    registry.Persist(state_);
    registry.CreateKeyPath(kDesktopSettingsKey);
    registry.CreateKeyPath(kPalmDesktopCoreKey);
    sim::HotSyncManagerState hsm;
    hsm.registrations = {OtherPartyConduit("date"), OtherPartyConduit("addr")};
    hsm.notifiers = {"C:\\Other\\notify.dll"};
    SetHsm(hsm);
  }
  // Short names are held for the whole test process, not per fixture, and would otherwise still
  // apply in the next test.
  void TearDown() override { sim::SimFiles::ClearShortNames(); }

  // A directory holding the two programs, the stand-in libraries and the
  // files the programs register or open.
  fs::path MakeToolDirectory(const std::string& name, const char* condmgr = TES_CONDMGR_DLL,
                             const char* hsapi = TES_HSAPI_DLL) {
    // The name must be new below root_: copy_file fails when its target already exists. A null
    // condmgr or hsapi leaves that library out, which is how the binding failures are brought
    // about.
    const fs::path dir = root_.path() / name;
    fs::create_directories(dir);
    for (const char* program : {TES_TESINSTALL_EXE, TES_TESREMOVE_EXE}) {
      fs::copy_file(program, dir / fs::path(program).filename());
    }
    if (condmgr) fs::copy_file(condmgr, dir / "condmgr.dll");
    if (hsapi) fs::copy_file(hsapi, dir / "hsapi.dll");
    // The programs as the Windows PC names them: a folder holds an
    // installation of ours while its tesremove.exe is there.
    for (const char* file : {"tessync.dll", "tydatcn.dll", "tyabcn.dll", "teswatch.dll",
                             "tessary.prc", "tesremove.exe", "tesinstall.exe"}) {
      WriteText(dir / file, FixtureContent(file));
    }
    return dir;
  }

  // Runs a program with its arguments and answers its exit code; what it
  // wrote to standard error is kept in stderr_.
  int RunFor(const fs::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> strings = {program.string()};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    // posix_spawn takes arrays of char pointers ended by a null. The pointers are taken only once
    // the strings are complete, because a growing vector moves its strings and would leave earlier
    // pointers dangling. The same holds for the environment below.
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      // A value inherited from the test's own environment is dropped, so that the program finds
      // one state folder and it is this fixture's.
      if (std::string(*e).rfind("TES_SIM_STATE_DIR=", 0) != 0) environment.push_back(*e);
    }
    environment.push_back("TES_SIM_STATE_DIR=" + state_.string());
    std::vector<char*> envp;
    for (auto& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);
    const fs::path errors = root_.path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to a file rather than a pipe, so a program that writes a lot cannot
    // block while the test waits for it. O_TRUNC makes the file hold this run's text alone.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << program;
    // Without a process there is nothing to wait for: pid may still be 0, and waitpid would take
    // that as any child of this process group.
    if (spawned != 0) return -1;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    stderr_ = ReadText(errors);
    EXPECT_TRUE(WIFEXITED(status)) << program;
    // A program ended by a signal has no exit code; -1 cannot be mistaken for one, since exit
    // codes here lie between 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Without /QUIET every run ends with exit code 0, whatever failed.
  void Run(const fs::path& program, const std::vector<std::string>& arguments = {}) {
    // Standard error must stay empty as well: without /QUIET the texts are shown in boxes, which
    // NewBoxes collects.
    EXPECT_EQ(RunFor(program, arguments), 0) << program;
    EXPECT_EQ(stderr_, "") << program;
  }
  void Install(const fs::path& dir, const std::vector<std::string>& arguments) {
    Run(dir / "tesinstall", arguments);
  }
  void Remove(const fs::path& dir) { Run(dir / "tesremove"); }
  // The arguments are taken by value because /QUIET is added to them. QuietRemove passes the
  // option in small letters, so both spellings are in use.
  int QuietInstall(const fs::path& dir, std::vector<std::string> arguments) {
    arguments.push_back("/QUIET");
    return RunFor(dir / "tesinstall", arguments);
  }
  int QuietRemove(const fs::path& dir) { return RunFor(dir / "tesremove", {"/quiet"}); }

  // Answers a copy of the saved state, so a change to it reaches the programs only through SetHsm.
  // A state must have been saved before, which SetUp does.
  sim::HotSyncManagerState Hsm() const { return *sim::LoadHotSyncManagerState(state_.string()); }
  void SetHsm(const sim::HotSyncManagerState& state) const {
    ASSERT_TRUE(sim::SaveHotSyncManagerState(state_.string(), state));
  }
  // Answers a copy of the registration, since Find points into the state loaded here, which ends
  // with this call.
  std::optional<sim::CmRegistration> Registered(const std::string& creator) const {
    auto state = Hsm();
    if (auto* r = state.Find(creator)) return *r;
    return std::nullopt;
  }
  // Calls of an exported name since the state was seeded.
  int Calls(const std::string& call) const { return Hsm().Calls(call); }

  // Opens the registry anew from the state folder at each call, so it shows what the last program
  // run left there; nullopt when the creator has no mark.
  std::optional<std::uint32_t> Mark(const std::string& creator) const {
    sim::SimRegistry registry;
    registry.Persist(state_);
    return registry.GetDword(kInstallMarkKey, creator);
  }
  void DeleteRegistryKey(const std::string& path) const {
    sim::SimRegistry registry;
    registry.Persist(state_);
    registry.DeleteKey(path);
  }

  // Boxes shown since the last call.
  std::vector<std::string> NewBoxes() {
    // seenEvents_ counts events of every kind, not boxes. After one shell open and two boxes the
    // answer holds two texts and seenEvents_ is 3, so a second call answers an empty list. A test
    // that expects a box must therefore collect it before it looks at the next run.
    std::vector<std::string> texts;
    const auto events = sim::ReadUiJournal(state_.string());
    for (std::size_t i = seenEvents_; i < events.size(); ++i) {
      if (events[i].kind != sim::UiEvent::Kind::kMessageBox) continue;
      EXPECT_EQ(events[i].caption, "Error");
      EXPECT_EQ(events[i].icon, "stop");
      texts.push_back(events[i].text);
    }
    seenEvents_ = events.size();
    return texts;
  }
  int ShellOpens() const {
    // Counts from the start of the journal, whatever NewBoxes has already passed; a test that
    // wants the opens of one run subtracts an earlier count.
    int opens = 0;
    for (const auto& event : sim::ReadUiJournal(state_.string())) {
      opens += event.kind == sim::UiEvent::Kind::kShellOpen;
    }
    return opens;
  }

  static std::string Dir(const fs::path& dir) { return Win(dir) + "\\"; }
  // The user's journal of a sibling creator, as the programs left it.
  std::optional<SiblingJournal> Journal(const std::string& creator) const {
    // No registry value means no journal and gives nullopt; otherwise the stored bytes go through
    // the programs' own decoder.
    sim::SimRegistry registry;
    registry.Persist(state_);
    const auto value = registry.GetValue(kReplacedConduitsKey, SiblingJournalValue(creator));
    if (!value) return std::nullopt;
    return DecodeSiblingJournal(reinterpret_cast<const std::uint8_t*>(value->data.data()),
                                value->data.size());
  }
  std::optional<CConduitRegistration> JournalImage(const std::string& creator) const {
    // A missing journal fails the test here, because nullopt as the answer has a meaning of its
    // own: a journal is there, but it holds no registration to give back.
    const auto journal = Journal(creator);
    EXPECT_TRUE(journal) << creator;
    return journal ? journal->image : std::nullopt;
  }
  // The registration that an installation from dir should leave. Fields not set here keep their
  // defaults. The folder is spelled by its long name, so this does not fit an installation
  // registered by its short name.
  sim::CmRegistration Ours(const fs::path& dir, const ConduitDefinition& conduit) const {
    sim::CmRegistration r;
    r.creator = conduit.creator;
    r.name = Dir(dir) + conduit.library;
    r.directory = conduit.directory;
    r.remote = conduit.remote;
    r.file = conduit.file;
    return r;
  }

  TemporaryDirectory root_{"tes_programs"};
  fs::path state_;
  fs::path tool_;
  // Index of the first event NewBoxes has not looked at. It must go back to 0 whenever the state
  // folder is deleted, or the first events of the new journal would be skipped.
  std::size_t seenEvents_ = 0;
  std::string stderr_;
  // Listed in another order than the one in which the programs register, which the first test
  // relies on.
  const std::vector<std::string> allThree_ = {"/INSTALL_AB_CONDUIT", "/INSTALL_DAT_CONDUIT",
                                              "/INSTALL_TY_CONDUIT"};
};

TEST_F(ProgramsTest, InstallThenRemoveGivesBackEveryFieldOfTheReplacedRegistrations) {
  Install(tool_, allThree_);
  EXPECT_TRUE(NewBoxes().empty());
  EXPECT_EQ(Registered("Tsry"), Ours(tool_, kTypConduit));
  EXPECT_EQ(Registered("date"), Ours(tool_, kDatebookConduit));
  EXPECT_EQ(Registered("addr"), Ours(tool_, kAddressBookConduit));
  for (const char* creator : {"Tsry", "date", "addr"}) EXPECT_EQ(Mark(creator), 218u) << creator;
  // The journal must hold the other party's whole registration, not only its library, since the
  // removal below is expected to bring back every field.
  EXPECT_EQ(JournalImage("date"), AsRecord(OtherPartyConduit("date")));
  EXPECT_EQ(JournalImage("addr"), AsRecord(OtherPartyConduit("addr")));
  EXPECT_EQ(Hsm().notifiers,
            (std::vector<std::string>{"C:\\Other\\notify.dll", Dir(tool_) + "teswatch.dll"}));
  // Product conduit first, then Datebook, then Address Book, whatever the option order.
  std::vector<std::string> installed;
  // Each journal entry starts with the name of the call, followed by its arguments; for
  // CmInstallCreator the first argument is the creator.
  for (const auto& entry : Hsm().journal) {
    if (entry[0] == "CmInstallCreator") installed.push_back(entry[1]);
    if (entry[0] == "HsSetAppStatus") {
      EXPECT_EQ(entry, (std::vector<std::string>{"HsSetAppStatus", "2", "0"}));
    }
  }
  EXPECT_EQ(installed, (std::vector<std::string>{"Tsry", "date", "addr"}));
  EXPECT_EQ(Calls("HsSetAppStatus"), 1);
  EXPECT_EQ(ShellOpens(), 1);
  const std::string installLog = ReadText(tool_ / "TESINSTALL.LOG");
  // rfind with position 0 tests the beginning of the text: the start line is the first thing in
  // the log.
  EXPECT_EQ(installLog.rfind("\r\n tesinstall started : ", 0), 0u) << installLog;
  EXPECT_NE(installLog.find("\r\n tesinstall finished : "), std::string::npos) << installLog;

  Remove(tool_);
  EXPECT_TRUE(NewBoxes().empty());
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_EQ(Registered("addr"), OtherPartyConduit("addr"));
  EXPECT_FALSE(Registered("Tsry"));
  for (const char* creator : {"Tsry", "date", "addr"}) EXPECT_FALSE(Mark(creator)) << creator;
  EXPECT_FALSE(Journal("date"));
  EXPECT_FALSE(Journal("addr"));
  EXPECT_EQ(Hsm().notifiers, std::vector<std::string>{"C:\\Other\\notify.dll"});
  // Counted since SetUp, over the installation and the removal together: one refresh, not one for
  // each conduit.
  EXPECT_EQ(Calls("HsRefreshConduitInfo"), 1);
  for (const char* file : {"tessync.dll", "tydatcn.dll", "tyabcn.dll", "teswatch.dll",
                           "tessary.prc", "TESINSTALL.LOG"}) {
    EXPECT_TRUE(fs::exists(tool_ / file)) << file;  // tesremove deletes nothing else
  }
  const std::string removeLog = ReadText(tool_ / "TESREMOVE.LOG");
  EXPECT_EQ(removeLog.rfind("\r\n tesremove started : ", 0), 0u) << removeLog;
  EXPECT_NE(removeLog.find("\r\n tesremove finished : "), std::string::npos) << removeLog;
}

// The copies of our libraries the setup moved aside while they were loaded:
// each run deletes those it can, from .old-1 up to the first name not there;
// one still loaded (here a folder in its place, which cannot be deleted
// either) stays, and the run goes on as if it were not there.
TEST_F(ProgramsTest, EachRunDeletesTheLibrariesMovedAsideThatAreNoLongerLoaded) {
  // Both passes work in the same folder. The first registers the product conduit and the second
  // takes it out, which is why nothing is registered under "Tsry" at the end.
  for (const bool install : {true, false}) {
    SCOPED_TRACE(install ? "tesinstall" : "tesremove");
    for (const char* name :
         {"tessync.dll.old-1", "tessync.dll.old-3", "teswatch.dll.old-1", "teswatch.dll.old-3"}) {
      WriteText(tool_ / name, "moved aside");
    }
    // The inner folder keeps .old-2 from being empty, so that removing it as a directory fails
    // too. As the name exists, the search goes on past it and still reaches .old-3.
    fs::create_directories(tool_ / "tessync.dll.old-2" / "loaded");
    if (install) {
      EXPECT_EQ(QuietInstall(tool_, {"/INSTALL_TY_CONDUIT"}), 0) << stderr_;
    } else {
      EXPECT_EQ(QuietRemove(tool_), 0) << stderr_;
    }
    EXPECT_TRUE(NewBoxes().empty());
    EXPECT_FALSE(fs::exists(tool_ / "tessync.dll.old-1"));
    EXPECT_TRUE(fs::exists(tool_ / "tessync.dll.old-2"));
    EXPECT_FALSE(fs::exists(tool_ / "tessync.dll.old-3"));
    EXPECT_FALSE(fs::exists(tool_ / "teswatch.dll.old-1"));
    EXPECT_TRUE(fs::exists(tool_ / "teswatch.dll.old-3"));  // after a name not there
    for (const char* file : {"tessync.dll", "teswatch.dll"}) {
      // The libraries in use are left alone.
      EXPECT_EQ(ReadText(tool_ / file), FixtureContent(file));
    }
    // Cleared away so that the second pass starts from the same files as the first.
    fs::remove_all(tool_ / "tessync.dll.old-2");
    fs::remove(tool_ / "teswatch.dll.old-3");
  }
  EXPECT_FALSE(Registered("Tsry"));
}

// A second installation finds our own registration in force. Were that written to the journal as
// the replaced one, the other party's conduit would be lost and the removal at the end could not
// bring it back.
TEST_F(ProgramsTest, InstallingTwiceLeavesTheJournalsUntouched) {
  Install(tool_, allThree_);
  const auto date = Journal("date");
  const auto addr = Journal("addr");
  // Without this, two missing journals would compare equal below and the test would pass on
  // nothing.
  ASSERT_TRUE(date && addr);
  Install(tool_, allThree_);
  EXPECT_TRUE(NewBoxes().empty());
  EXPECT_EQ(Journal("date"), date);
  EXPECT_EQ(Journal("addr"), addr);
  EXPECT_EQ(Registered("date"), Ours(tool_, kDatebookConduit));
  // The other party's notifier and ours: the second run does not add ours again.
  EXPECT_EQ(Hsm().notifiers.size(), 2u);

  Remove(tool_);
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_EQ(Registered("addr"), OtherPartyConduit("addr"));
}

// Only the two siblings are installed from the new folder. Their journals must take the new folder
// but keep the first image; the registration they replace at this point is our own and is owed to
// nobody.
TEST_F(ProgramsTest, InstallingFromANewDirectoryMovesTheInstallationThere) {
  Install(tool_, allThree_);
  const fs::path moved = MakeToolDirectory("moved");
  // Both options stand in one argument. main joins its arguments with spaces, so the program
  // receives the same text as it would from two.
  Install(moved, {"/INSTALL_DAT_CONDUIT /INSTALL_AB_CONDUIT"});
  EXPECT_TRUE(NewBoxes().empty());
  for (const char* creator : {"date", "addr"}) {
    const auto journal = Journal(creator);
    ASSERT_TRUE(journal) << creator;
    EXPECT_EQ(journal->folder, Dir(moved));
    EXPECT_EQ(journal->image, AsRecord(OtherPartyConduit(creator)));
  }
  EXPECT_EQ(Registered("date"), Ours(moved, kDatebookConduit));
  EXPECT_EQ(Hsm().notifiers,
            (std::vector<std::string>{"C:\\Other\\notify.dll", Dir(moved) + "teswatch.dll"}));

  Remove(moved);
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_EQ(Registered("addr"), OtherPartyConduit("addr"));
  // UninstallTypConduit finds the library still present in the first folder, takes that for
  // another installation and changes nothing.
  EXPECT_EQ(Registered("Tsry"), Ours(tool_, kTypConduit));  // registered from the first directory
}

// The installation's folder still exists: tesremove says where it is and
// leaves it alone (the notifier, known by its file name alone, goes).
TEST_F(ProgramsTest, RemovingFromAnotherDirectoryNamesTheInstallationsFolder) {
  Install(tool_, allThree_);
  const auto before = Hsm();
  const fs::path elsewhere = MakeToolDirectory("elsewhere");
  Remove(elsewhere);
  // Two texts for three conduits: for the product conduit, UninstallTypConduit leaves another
  // folder's registration alone without a word and reports success.
  EXPECT_EQ(NewBoxes(),
            (std::vector<std::string>{"Datebook conduit is installed from " + Dir(tool_) +
                                          "; run tesremove from that folder.",
                                      "Address Book conduit is installed from " + Dir(tool_) +
                                          "; run tesremove from that folder."}));
  const auto after = Hsm();
  // Compared as a whole, so the conduits of this other folder must be unchanged in every field.
  EXPECT_EQ(after.registrations, before.registrations);
  EXPECT_EQ(after.notifiers, std::vector<std::string>{"C:\\Other\\notify.dll"});
  for (const char* creator : {"Tsry", "date", "addr"}) EXPECT_EQ(Mark(creator), 218u) << creator;
  EXPECT_TRUE(Journal("date"));
}

// Gone, it can hold no tesremove: one from any other folder gives back.
TEST_F(ProgramsTest, RemovingAfterTheFolderWasMovedGivesEverythingBack) {
  Install(tool_, allThree_);
  const fs::path moved = root_.path() / "moved";
  // The registrations still name the old path, where no library is found any more. For the product
  // conduit DecideProductOwnership then answers kOursFolderGone, and a removal from any folder may
  // take it out.
  fs::rename(tool_, moved);
  Remove(moved);
  EXPECT_TRUE(NewBoxes().empty());
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_EQ(Registered("addr"), OtherPartyConduit("addr"));
  EXPECT_FALSE(Registered("Tsry"));
  for (const char* creator : {"Tsry", "date", "addr"}) EXPECT_FALSE(Mark(creator)) << creator;
  EXPECT_FALSE(Journal("date"));
  EXPECT_EQ(Hsm().notifiers, std::vector<std::string>{"C:\\Other\\notify.dll"});
}

TEST_F(ProgramsTest, RemoveLeavesAConduitThatAnotherPartyPutBackAlone) {
  Install(tool_, allThree_);
  auto state = Hsm();
  sim::CmRegistration reinstalled = OtherPartyConduit("date");
  // Differs from the registration we replaced in its library path alone. It is neither ours nor
  // the image in the journal, so tesremove can neither take it out nor count it as given back.
  reinstalled.name = "C:\\Newer\\datecond.dll";
  *state.Find("date") = reinstalled;
  SetHsm(state);

  // Told once; the journal and the mark go with what it held.
  Remove(tool_);
  EXPECT_EQ(NewBoxes(), std::vector<std::string>{"Another program has registered its own "
                                                 "Datebook conduit in place of Tessary's; it was "
                                                 "left in force."});
  EXPECT_EQ(Registered("date"), reinstalled);
  EXPECT_FALSE(Mark("date"));
  EXPECT_FALSE(Journal("date"));
  EXPECT_EQ(Registered("addr"), OtherPartyConduit("addr"));
  EXPECT_FALSE(Registered("Tsry"));
  EXPECT_EQ(Calls("HsRefreshConduitInfo"), 1);
  // Once that party takes its conduit out, nothing of ours brings the older one back.
  state = Hsm();
  std::erase_if(state.registrations, [](const auto& r) { return r.creator == "date"; });
  SetHsm(state);
  // The second run finds no conduit under "date" and no journal either. A journal left over from
  // the first run would bring back the older registration here.
  Remove(tool_);
  EXPECT_TRUE(NewBoxes().empty());
  EXPECT_FALSE(Registered("date"));
}

// With no journal, the conduits in force count as another party's and stay. The run still goes
// through to its finish line and shows no box, because having nothing to take out is not a
// failure.
TEST_F(ProgramsTest, RemoveWithNothingOfTheProductRegistered) {
  Remove(tool_);
  EXPECT_TRUE(NewBoxes().empty());
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_EQ(Calls("HsRefreshConduitInfo"), 1);  // the product conduit removal counts
  EXPECT_NE(ReadText(tool_ / "TESREMOVE.LOG").find("tesremove finished"), std::string::npos);
}

TEST_F(ProgramsTest, WithoutTessaryForWindowsNothingIsRegisteredOrReplaced) {
  // This registry key is how the programs recognise that Tessary for Windows is installed.
  DeleteRegistryKey(kDesktopSettingsKey);
  Install(tool_, allThree_);
  // Parentheses, not braces: four copies of the same text. The refusal is told step by step rather
  // than once for the run.
  EXPECT_EQ(NewBoxes(), std::vector<std::string>(4, "Tessary for Windows is not installed."));
  EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
  EXPECT_EQ(Registered("addr"), OtherPartyConduit("addr"));
  EXPECT_FALSE(Registered("Tsry"));
  EXPECT_EQ(Hsm().notifiers, std::vector<std::string>{"C:\\Other\\notify.dll"});
  EXPECT_NE(ReadText(tool_ / "TESINSTALL.LOG").find("tesinstall finished"), std::string::npos);
}

TEST_F(ProgramsTest, BindingFailuresShowOneBoxAndEndTheRun) {
  struct Case {
    const char* what;
    const char* condmgr;
    const char* hsapi;
    const char* box;
  };
  // A library that is not there is named in the text. One that lacks a needed call gives the text
  // about CondMgr.dll functions, also when the library concerned is hsapi.dll.
  const Case cases[] = {
      {"no conduit manager", nullptr, TES_HSAPI_DLL, "Could not load CondMgr.dll."},
      {"no HotSync API", TES_CONDMGR_DLL, nullptr, "Could not load hsapi.dll."},
      {"a conduit manager call missing", TES_CONDMGR_NO_GET_CONDUIT_DLL, TES_HSAPI_DLL,
       "Could not load CondMgr.dll functions."},
      {"a HotSync API call missing", TES_CONDMGR_DLL, TES_HSAPI_NO_REFRESH_DLL,
       "Could not load CondMgr.dll functions."},
  };
  const auto before = Hsm();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = MakeToolDirectory("binding" + std::to_string(++n), c.condmgr, c.hsapi);
    Install(dir, allThree_);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{c.box});
    Remove(dir);
    EXPECT_EQ(NewBoxes(), std::vector<std::string>{c.box});
    // The whole list of calls is compared, so even a call that changes nothing would show. In the
    // cases with one call missing, the other calls could be reached, and they must not be used
    // either.
    EXPECT_EQ(Hsm().journal, before.journal);  // not a single call
    EXPECT_EQ(ShellOpens(), 0);
    for (const char* log : {"TESINSTALL.LOG", "TESREMOVE.LOG"}) {
      const std::string text = ReadText(dir / log);
      EXPECT_NE(text.find(" started : "), std::string::npos) << log;
      // StartRegistrationRun has written the start line by the time the binding fails, and the run
      // then ends without a finish line.
      EXPECT_EQ(text.find(" finished : "), std::string::npos) << log;
    }
    // The failed check is logged under the calling program's file name, which is handed to
    // StartRegistrationRun for that purpose. The line number after the bracket is left out, so
    // that the test does not depend on it.
    EXPECT_NE(ReadText(dir / "TESINSTALL.LOG").find("tesinstall.cpp ("), std::string::npos);
    EXPECT_NE(ReadText(dir / "TESREMOVE.LOG").find("tesremove.cpp ("), std::string::npos);
  }
}

TEST_F(ProgramsTest, OptionsChooseWhatIsRegistered) {
  struct Case {
    std::vector<std::string> arguments;
    bool typ, datebook, addressBook;
  };
  // An option counts wherever its text occurs in the command line, in any letter case:
  // "abc/Install_Ty_ConduitXYZ" chooses the product conduit, and two options run together choose
  // both. Arguments that contain no option register nothing, not even the notifier.
  const Case cases[] = {
      {{}, false, false, false},
      {{"--quiet", "x"}, false, false, false},
      {{"/install_ty_conduit"}, true, false, false},
      {{"abc/Install_Ty_ConduitXYZ"}, true, false, false},
      {{"/INSTALL_DAT_CONDUIT"}, false, true, false},
      {{"/INSTALL_AB_CONDUIT/INSTALL_DAT_CONDUIT"}, false, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // Overwrites the whole saved state, so the call counts start again at zero. It holds no
    // notifier, so the count checked below is 1 when ours was added and 0 otherwise.
    sim::HotSyncManagerState fresh;
    fresh.registrations = {OtherPartyConduit("date"), OtherPartyConduit("addr")};
    SetHsm(fresh);
    const fs::path dir = MakeToolDirectory("options" + std::to_string(++n));
    // The journal of boxes and shell opens is not part of that state and runs on from case to
    // case, hence the difference taken below.
    const int opens = ShellOpens();
    Install(dir, c.arguments);
    EXPECT_TRUE(NewBoxes().empty());
    const bool any = c.typ || c.datebook || c.addressBook;
    EXPECT_EQ(Registered("Tsry").has_value(), c.typ);
    // Compared with our registration, not merely looked up: something is registered under "date"
    // either way, the other party's conduit or ours.
    EXPECT_EQ(Registered("date") == Ours(dir, kDatebookConduit), c.datebook);
    EXPECT_EQ(Registered("addr") == Ours(dir, kAddressBookConduit), c.addressBook);
    EXPECT_EQ(Hsm().notifiers.size(), any ? 1u : 0u);
    EXPECT_EQ(Calls("HsSetAppStatus"), any ? 1 : 0);
    EXPECT_EQ(ShellOpens(), opens + 1);  // the handheld application, on every run
    EXPECT_NE(ReadText(dir / "TESINSTALL.LOG").find("tesinstall finished"), std::string::npos);
    DeleteRegistryKey(kInstallMarkKey);  // each case starts with nothing of ours
    DeleteRegistryKey(kReplacedConduitsKey);
  }
}

// Separate runs in sequence, each case ending with the other party's
// conduits in force exactly and nothing of the product left registered.
TEST_F(ProgramsTest, SequencesThatEndWithEverythingOfTheOtherPartyBack) {
  using Boxes = std::vector<std::string>;
  // A script carries out its runs and checks the stages between them; what every case must end
  // with is checked once, after the script.
  struct Case {
    const char* what;
    // The fixture is passed in, since a lambda without captures cannot reach the running test. Its
    // members must be public for this: protected ones could not be used through a ProgramsTest
    // reference.
    std::function<void(ProgramsTest&)> script;
  };
  const Case cases[] = {
      {"tesremove without Tessary for Windows",
       [](ProgramsTest& t) {
         t.Install(t.tool_, t.allThree_);
         EXPECT_EQ(t.NewBoxes(), Boxes{});
         // Only registering asks for Tessary for Windows. The removal must work without it, or its
         // conduits could not be taken out once the product is gone.
         t.DeleteRegistryKey(kDesktopSettingsKey);
         t.Remove(t.tool_);
         EXPECT_EQ(t.NewBoxes(), Boxes{});
       }},
      {"registering and re-creating refused from then on",
       [](ProgramsTest& t) {
         auto state = t.Hsm();
         // The last argument keeps the refusal in force after the first call. Our own registration
         // fails, and so does putting back the one taken out for it, which gives the two texts
         // below.
         state.Refuse("CmSetCreatorName", 1, sim::kCmErrGeneric, true);
         t.SetHsm(state);
         t.Install(t.tool_, {"/INSTALL_DAT_CONDUIT"});
         EXPECT_EQ(t.NewBoxes(), (Boxes{"Unable to set name for Datebook conduit.",
                                        "Could not restore Datebook conduit."}));
         EXPECT_FALSE(t.Registered("date"));
         // Nothing is registered now, but the journal still holds what is owed and the mark stays,
         // so a later run can finish. Once the refusals are cleared, tesremove gives the conduit
         // back.
         EXPECT_EQ(t.JournalImage("date"), AsRecord(OtherPartyConduit("date")));
         EXPECT_EQ(t.Mark("date"), 218u);
         state = t.Hsm();
         state.refusals.clear();
         t.SetHsm(state);
         t.Remove(t.tool_);
         EXPECT_EQ(t.NewBoxes(), Boxes{});
       }},
      {"restore refused midway, installed again, removed again",
       [](ProgramsTest& t) {
         t.Install(t.tool_, t.allThree_);
         auto state = t.Hsm();
         // Without the last argument only one call is refused. It is set after the installation,
         // so it strikes the first conduit given back, which is Datebook; Address Book is restored
         // in the same run.
         state.Refuse("CmSetCreatorInfo", 1, sim::kCmErrGeneric);
         t.SetHsm(state);
         t.Remove(t.tool_);
         EXPECT_EQ(t.NewBoxes(), Boxes{"Could not restore Datebook conduit."});
         EXPECT_EQ(t.Mark("date"), 218u);
         // Installing over an unfinished restore must keep the owed image. Recording what is in
         // force at this moment instead would replace the other party's full registration with a
         // half-written one.
         t.Install(t.tool_, {"/INSTALL_DAT_CONDUIT"});
         EXPECT_EQ(t.JournalImage("date"), AsRecord(OtherPartyConduit("date")));
         t.Remove(t.tool_);
         EXPECT_EQ(t.NewBoxes(), Boxes{});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Deletes the folder itself as well; SetUp creates it again with everything below it.
    fs::remove_all(root_.path());  // a PC of its own for each case
    seenEvents_ = 0;
    SetUp();
    c.script(*this);
    EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
    EXPECT_EQ(Registered("addr"), OtherPartyConduit("addr"));
    EXPECT_FALSE(Registered("Tsry"));
    EXPECT_EQ(Hsm().notifiers, std::vector<std::string>{"C:\\Other\\notify.dll"});
    for (const char* creator : {"Tsry", "date", "addr"}) EXPECT_FALSE(Mark(creator)) << creator;
  }
}

// A file named like a conduit's library is registered only when it is a
// conduit library (read, never loaded); otherwise the conduit in force stays,
// the file is named, and the run goes on with the rest. The setup program
// asks the same check before it offers a conduit.
TEST_F(ProgramsTest, OnlyConduitLibrariesAreRegistered) {
  // Turns the built image into a string for WriteText. The range constructor keeps zero bytes,
  // where a C string would end at the first one.
  const auto image = [](const test::ImageShape& shape) {
    const std::vector<std::uint8_t> bytes = test::BuildImage(shape);
    return std::string(bytes.begin(), bytes.end());
  };
  // Each shape changes a single thing from the default image, so a refusal can have only one
  // reason, and the log must name that one.
  test::ImageShape program;
  program.characteristics = 0x0102;
  test::ImageShape amd64;
  amd64.machine = 0x8664;
  test::ImageShape noOpen;
  noOpen.exports = {"GetConduitName", "GetConduitVersion"};
  struct Case {
    const char* what;
    std::string content;
    const char* logged;  // what the log says the file is
  };
  const Case cases[] = {
      {"a text file", "Shopping list for the weekend\n", "not a Windows library"},
      {"a program", image(program), "a Windows program, not a library"},
      {"a 64-bit library", image(amd64), "a library for another processor"},
      {"a library without OpenConduit", image(noOpen),
       "a 32-bit library without the conduit functions OpenConduit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_.path());  // a PC of its own for each case
    seenEvents_ = 0;
    SetUp();
    const std::string library = Win(tool_ / "tydatcn.dll");
    // The user is told the same sentence whatever the file is; what was found in it goes only to
    // the log, where c.logged is looked for.
    const std::string refusal =
        "Datebook conduit not registered: " + library + " is not a HotSync conduit library.";
    WriteText(tool_ / "tydatcn.dll", c.content);
    const auto before = Registered("date");
    // Makes the later comparison mean something: two missing registrations would be equal as well.
    ASSERT_TRUE(before);

    // First the check on its own, then a real installation with the same file. Both give the same
    // code and the same text, so the setup program can rely on the check.
    EXPECT_EQ(RunFor(tool_ / "tesinstall", {"/QUIET", "/CHECK_CONDUIT_LIBRARY=" + library}), 16);
    EXPECT_EQ(stderr_, refusal + "\n");
    EXPECT_EQ(Registered("Tsry"), std::nullopt);  // the check registers nothing

    // The refused Datebook library sets the exit code although the product conduit of the same run
    // was registered. No mark is set for "date", because nothing of ours was registered there.
    EXPECT_EQ(QuietInstall(tool_, {"/INSTALL_TY_CONDUIT", "/INSTALL_DAT_CONDUIT"}), 16);
    EXPECT_EQ(stderr_, refusal + "\n");
    EXPECT_EQ(Registered("date"), before);
    EXPECT_FALSE(Mark("date"));
    EXPECT_TRUE(Registered("Tsry"));
    EXPECT_NE(ReadText(tool_ / "TESINSTALL.LOG").find(c.logged), std::string::npos);
  }
  // A conduit passes the check; a file that is not there is told as missing.
  const std::string library = Win(tool_ / "tydatcn.dll");
  WriteText(tool_ / "tydatcn.dll", FixtureContent("tydatcn.dll"));
  // main joins the arguments without adding quotes, so these belong to the option's value. The
  // check must take them off before it looks for the file.
  EXPECT_EQ(RunFor(tool_ / "tesinstall", {"/QUIET", "/CHECK_CONDUIT_LIBRARY=\"" + library + "\""}),
            0);
  EXPECT_EQ(stderr_, "");
  // A missing file has a code of its own, 4, and is not mistaken for a file that is no conduit
  // library, 16.
  EXPECT_EQ(RunFor(tool_ / "tesinstall",
                   {"/QUIET", "/CHECK_CONDUIT_LIBRARY=" + Win(tool_ / "tyabcn.dll.missing")}),
            4);
}

// InstallTypConduit stops at the missing file before it changes anything and logs the failed check
// under its own source file's name, which is what the last line looks for. The notifier is still
// registered and the HotSync status call still made.
TEST_F(ProgramsTest, MissingProductLibraryIsToldAndTheRunGoesOn) {
  fs::remove(tool_ / "tessync.dll");
  Install(tool_, {"/INSTALL_TY_CONDUIT"});
  EXPECT_EQ(NewBoxes(), std::vector<std::string>{"TYP conduit file not found."});
  EXPECT_FALSE(Registered("Tsry"));
  EXPECT_EQ(Hsm().notifiers.size(), 2u);
  EXPECT_EQ(Calls("HsSetAppStatus"), 1);
  EXPECT_NE(ReadText(tool_ / "TESINSTALL.LOG").find("product_conduit.cpp ("), std::string::npos);
}

// With /QUIET no box appears: each text goes to the log and to standard error,
// and the exit code names the first failure.
TEST_F(ProgramsTest, QuietRunsTellByExitCodeAndStandardError) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* what;
    // Answers the exit code that is compared with exitCode. The loop also compares stderr_, which
    // holds the last run's text, so a script must end with the run it wants looked at or put that
    // run's text back.
    std::function<int(ProgramsTest&)> run;  // the quiet run looked at
    int exitCode;
    Texts texts;
  };
  const Case cases[] = {
      {"a clean install and removal",
       [](ProgramsTest& t) {
         EXPECT_EQ(t.QuietInstall(t.tool_, t.allThree_), 0);
         return t.QuietRemove(t.tool_);
       },
       0,
       {}},
      {"install without Tessary for Windows",
       [](ProgramsTest& t) {
         t.DeleteRegistryKey(kDesktopSettingsKey);
         return t.QuietInstall(t.tool_, t.allThree_);
       },
       3, Texts(4, "Tessary for Windows is not installed.")},
      {"a library missing, then the notifier refused: the first failure counts",
       [](ProgramsTest& t) {
         // The missing library comes first and gives 4. The refused notifier is told as well but
         // does not replace that code.
         fs::remove(t.tool_ / "tyabcn.dll");
         auto state = t.Hsm();
         state.Refuse("NmRegister", 1, sim::kCmErrGeneric);
         t.SetHsm(state);
         return t.QuietInstall(t.tool_, t.allThree_);
       },
       4,
       {"Address Book conduit file not found.", "Could not install notifier."}},
      {"removal refused",
       [](ProgramsTest& t) {
         EXPECT_EQ(t.QuietInstall(t.tool_, {"/INSTALL_TY_CONDUIT"}), 0);
         auto state = t.Hsm();
         // The refused call answers 0 here instead of an error code, and this too must count as a
         // failed removal. UninstallTypConduit then leaves the mark in place, as it deletes the
         // mark only after a removal that worked.
         state.Refuse("CmRemoveConduitByCreatorID", 1, 0);
         t.SetHsm(state);
         return t.QuietRemove(t.tool_);
       },
       7,
       {"Could not uninstall TYP conduit."}},
      {"another program's conduit in place of ours: told, and done",
       [](ProgramsTest& t) {
         EXPECT_EQ(t.QuietInstall(t.tool_, {"/INSTALL_DAT_CONDUIT"}), 0);
         auto state = t.Hsm();
         // Only the library path changes; the other fields are still those we wrote. The library
         // alone decides that the conduit is no longer ours.
         state.Find("date")->name = "C:\\Newer\\datecond.dll";
         t.SetHsm(state);
         return t.QuietRemove(t.tool_);
       },
       11,
       {"Another program has registered its own Datebook conduit in place of Tessary's; it was "
        "left in force."}},
      {"installed from another folder that still exists",
       [](ProgramsTest& t) {
         EXPECT_EQ(t.QuietInstall(t.tool_, {"/INSTALL_AB_CONDUIT"}), 0);
         const fs::path elsewhere = t.MakeToolDirectory("elsewhere");
         const int code = t.QuietRemove(elsewhere);
         // The run wrote its log beside the program in the other folder, while the loop below
         // searches the logs of tool_. The copy finds its name free, because tesremove has not run
         // in tool_ in this case.
         fs::copy_file(elsewhere / "TESREMOVE.LOG", t.tool_ / "TESREMOVE.LOG");
         return code;
       },
       12,
       {"Address Book conduit is installed from {tool}; run tesremove from that folder."}},
      {"restore refused: 5, and the next tesremove finishes it",
       [](ProgramsTest& t) {
         EXPECT_EQ(t.QuietInstall(t.tool_, t.allThree_), 0);
         auto state = t.Hsm();
         state.Refuse("CmSetCreatorInfo", 1, sim::kCmErrGeneric);
         t.SetHsm(state);
         const int code = t.QuietRemove(t.tool_);
         EXPECT_EQ(t.JournalImage("date"), AsRecord(OtherPartyConduit("date")));
         EXPECT_EQ(t.Registered("addr"), OtherPartyConduit("addr"));
         // The second removal below overwrites stderr_ with its own empty text. The first run's
         // text is kept and put back, because that is the run this case is about.
         const std::string errors = t.stderr_;
         EXPECT_EQ(t.QuietRemove(t.tool_), 0);
         EXPECT_EQ(t.Registered("date"), OtherPartyConduit("date"));
         EXPECT_FALSE(t.Journal("date"));
         EXPECT_EQ(t.stderr_, "");
         t.stderr_ = errors;
         return code;
       },
       5,
       {"Could not restore Datebook conduit."}},
      {"no conduit manager",
       [](ProgramsTest& t) {
         fs::remove(t.tool_ / "condmgr.dll");
         EXPECT_EQ(t.QuietInstall(t.tool_, t.allThree_), 2);
         EXPECT_EQ(t.stderr_, "Could not load CondMgr.dll.\n");
         return t.QuietRemove(t.tool_);
       },
       2,
       {"Could not load CondMgr.dll."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_.path());  // a PC of its own for each case
    seenEvents_ = 0;
    SetUp();
    EXPECT_EQ(c.run(*this), c.exitCode);
    // Holds for every run of the case, also those before the one looked at, since seenEvents_ was
    // set to 0 at its start.
    EXPECT_EQ(NewBoxes(), Texts{});
    Texts texts = c.texts;  // "{tool}" stands for the tool folder
    for (std::string& text : texts) {
      if (const auto at = text.find("{tool}"); at != std::string::npos) {
        // The 6 is the length of "{tool}". Dir supplies the closing backslash, as in the text the
        // program writes.
        text.replace(at, 6, Dir(tool_));
      }
    }
    std::string expected;
    for (const std::string& text : texts) expected += text + "\n";
    // The whole output is compared, so an extra text, a repeated one or another order fails too.
    EXPECT_EQ(stderr_, expected);
    // The log holds each text as a line of its own.
    const std::string log = ReadText(tool_ / "TESREMOVE.LOG") + ReadText(tool_ / "TESINSTALL.LOG");
    for (const std::string& text : texts) {
      EXPECT_NE(log.find("\r\n" + text + "\r\n"), std::string::npos) << text;
    }
  }
}

// Folders by how the simulated PC's code page (Windows-1252) spells them:
// "\xC3\xA9" (U+00E9) is in it, "\xC5\xBC" (U+017C) is not. The programs register
// every path by the form the code page can spell, and a folder with neither
// form is refused before anything is changed.
TEST_F(ProgramsTest, FoldersAreRegisteredByAFormTheCodePageSpells) {
  // Which spelling of the folder the registrations must carry, or that the run is refused.
  enum class Form { kByLongName, kByShortName, kRefused };
  const struct {
    const char* folder;
    const char* shortName;  // nullptr: the drive keeps none
    Form expected;
  } cases[] = {
      {"Caf\xC3\xA9 Conduit", "CAFCON~1", Form::kByLongName},
      {"U\xC5\xBCytkownik", "UYTKOW~1", Form::kByShortName},
      {"U\xC5\xBCytkownik", nullptr, Form::kRefused},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.shortName ? " with a short name" : " without one"));
    // The number keeps the second and third folder apart, which otherwise have the same name. It
    // goes in front of the short name too, giving "2UYTKOW~1" for the second.
    const fs::path dir = MakeToolDirectory(std::to_string(++n) + c.folder);
    const std::string shortDir =
        c.shortName ? Win(root_.path() / (std::to_string(n) + c.shortName)) : "";
    sim::SimFiles::ClearShortNames();
    if (c.shortName) sim::SimFiles::SetShortName(Win(dir), shortDir);
    const sim::HotSyncManagerState before = Hsm();

    if (c.expected == Form::kRefused) {
      // Neither form: told, with the folder as it is named ('?' for the
      // missing letter), and nothing changed or written.
      std::string shown = Win(dir);
      // The letter takes two bytes in the test's UTF-8 text but is shown as a single "?", so
      // "U\xC5\xBCytkownik" becomes "U?ytkownik".
      shown.replace(shown.find("\xC5\xBC"), 2, "?");
      for (const char* program : {"tesinstall", "tesremove"}) {
        EXPECT_EQ(RunFor(dir / program, {"/INSTALL_TY_CONDUIT", "/INSTALL_DAT_CONDUIT", "/QUIET"}),
                  10)
            << program;
        EXPECT_EQ(stderr_, "The folder " + shown +
                               " cannot be used with the HotSync Manager: a letter of its name "
                               "(shown as ?) is not in this PC's code page for programs without "
                               "Unicode, and the drive keeps no short name for the folder. Nothing "
                               "was changed. Choose a folder whose name uses only letters of that "
                               "code page.\n")
            << program;
      }
      EXPECT_EQ(Hsm().registrations, before.registrations);
      EXPECT_EQ(Hsm().notifiers, before.notifiers);
      // Equal registrations alone would not show that nothing was done: a conduit put in and taken
      // out again leaves them equal. The call counts rule that out.
      for (const char* call : {"CmInstallCreator", "CmRemoveConduitByCreatorID"}) {
        EXPECT_EQ(Calls(call), before.Calls(call)) << call;
      }
      for (const char* creator : {"Tsry", "date"}) EXPECT_FALSE(Mark(creator)) << creator;
      for (const char* file : {"date.bak", "TESINSTALL.LOG", "TESREMOVE.LOG"}) {
        EXPECT_FALSE(fs::exists(dir / file)) << file;
      }
      continue;
    }

    EXPECT_EQ(QuietInstall(dir, {"/INSTALL_TY_CONDUIT", "/INSTALL_DAT_CONDUIT"}), 0) << stderr_;
    // The first folder has a short name as well but is registered by its long one; the short form
    // is used only where the code page cannot spell the long.
    const std::string registeredDir =
        (c.expected == Form::kByShortName ? shortDir : Win(dir)) + "\\";
    // Ends the test here if either is missing, as the lines below read through both.
    ASSERT_TRUE(Registered("Tsry") && Registered("date"));
    EXPECT_EQ(Registered("Tsry")->name, registeredDir + "tessync.dll");
    EXPECT_EQ(Registered("date")->name, registeredDir + "tydatcn.dll");
    EXPECT_EQ(Hsm().notifiers.back(), registeredDir + "teswatch.dll");
    // Each registered path names the installed file.
    const std::pair<std::string, const char*> files[] = {{Registered("Tsry")->name, "tessync.dll"},
                                                         {Registered("date")->name, "tydatcn.dll"},
                                                         {Hsm().notifiers.back(), "teswatch.dll"}};
    for (const auto& [name, content] : files) {
      // HostPath leads from the registered Windows path, long or short, to the file on disk.
      // Comparing the content proves that the path reaches the right library and is not merely
      // spelled as expected.
      EXPECT_EQ(ReadText(sim::SimFiles::HostPath(name)), FixtureContent(content)) << name;
    }
    EXPECT_EQ(JournalImage("date"), AsRecord(OtherPartyConduit("date")));
    EXPECT_TRUE(fs::exists(dir / "TESINSTALL.LOG"));

    EXPECT_EQ(QuietRemove(dir), 0) << stderr_;
    EXPECT_EQ(Registered("date"), OtherPartyConduit("date"));
    EXPECT_FALSE(Registered("Tsry"));
    // Each accepted case takes out what it put in, so the next one starts from the same
    // registrations without a new SetUp.
    EXPECT_EQ(Hsm().notifiers, before.notifiers);
    for (const char* creator : {"Tsry", "date"}) EXPECT_FALSE(Mark(creator)) << creator;
    EXPECT_FALSE(Journal("date"));
  }
}

// What the registrations hold may give the folder by its short name where
// the programs now use the long one (an earlier installation started
// through a short path): it is the same folder, so this installation's.
TEST_F(ProgramsTest, RegistrationsByTheShortNameAreThisFoldersToo) {
  const fs::path dir = MakeToolDirectory("Tessary Conduit");
  const std::string shortDir = Win(root_.path() / "TESSAR~1") + "\\";
  sim::SimFiles::SetShortName(Win(dir), shortDir);
  const sim::HotSyncManagerState before = Hsm();
  Install(dir, allThree_);
  sim::HotSyncManagerState byShortName = Hsm();
  // Rewrites only the folder part of our registrations: "Tessary Conduit\tessync.dll" becomes
  // "TESSAR~1\tessync.dll". The other party's do not begin with that folder and stay. The journals
  // are not touched, so tesremove meets the same folder under two spellings.
  for (sim::CmRegistration& r : byShortName.registrations) {
    if (r.name.rfind(Dir(dir), 0) == 0) r.name = shortDir + r.name.substr(Dir(dir).size());
  }
  SetHsm(byShortName);

  Remove(dir);
  EXPECT_TRUE(NewBoxes().empty());
  // Had the short name been taken for another folder, our conduits would still be in force here.
  EXPECT_EQ(Hsm().registrations, before.registrations);
  for (const char* creator : {"Tsry", "date", "addr"}) EXPECT_FALSE(Mark(creator)) << creator;
  EXPECT_FALSE(Journal("date"));
  EXPECT_FALSE(Journal("addr"));
}

}  // namespace
}  // namespace tes::testing

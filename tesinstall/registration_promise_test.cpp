// What the registration tools promise their users: another party's Datebook
// and Address Book registration is never lost. After any run of tesinstall or
// tesremove, with any refusal of the conduit manager, the registry or the file
// system along the way, that registration is in force with every field as it
// was, or still held by its backup file with its mark in place (and the user
// was told); a clean tesremove then brings everything back and leaves nothing
// of the product registered.
//
// The two programs run in this process (their runs without the entry
// points), so that registry and file calls can be refused as well as the
// conduit manager's. The promise itself is checked by registration_promise.h
// after every run.
#include "tests/registration_model/registration_promise.h"

#include <cstdio>
#include <functional>
#include <set>

#include "tesinstall/programs.h"
#include "tesinstall/sibling_journal.h"
#include "tests/registration_model/registration_test_support.h"

namespace tes::testing {
namespace {

// The two conduits another party owns in these tests. Owed and the clean-up check go through this
// list, and Fresh registers the same two, so the three have to agree.
const char* const kSiblingCreators[] = {"date", "addr"};
// The value kAllThreeOverAnInstallation further down copies this vector during its own static
// initialization, so this definition has to stay above it in the same source file.
const std::vector<std::string> kAllThree = {"/INSTALL_TY_CONDUIT", "/INSTALL_DAT_CONDUIT",
                                            "/INSTALL_AB_CONDUIT"};
constexpr const char* kOtherNotifier = "C:\\Other\\notify.dll";

// Puts one space between arguments and no quotes round them: the three of kAllThree become a
// single line with two spaces in it. An empty list gives an empty line.
std::string Join(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
  return line;
}

// rfind with start position 0 can match at the beginning alone, so this is a prefix test. "Could
// not restore Datebook conduit." counts, and a text that has the words further in does not.
// RunSweep caps these boxes apart from the others.
bool IsRestoreBox(const std::string& text) { return text.rfind("Could not restore ", 0) == 0; }

// Compares whole texts. RunSweep uses it to recognize a run that stopped before it had its
// libraries, whose log must then have no finish line.
bool IsBindingBox(const std::string& text) {
  return text == "Could not load CondMgr.dll." || text == "Could not load hsapi.dll." ||
         text == "Could not load CondMgr.dll functions.";
}

// Collects the text of each code from kRegNoCondMgr to kRegEarlierNotPutBack for each conduit name
// and for no name. A sweep accepts no box outside this set. The result of RegistrationErrorText is
// dereferenced unchecked, so each code in that range needs a text; a new code past the upper end
// has to move the loop's bound. Codes whose text does not use the name simply fall together in the
// set.
std::set<std::string> KnownBoxes() {
  std::set<std::string> known;
  for (const char* name : {"", "TYP conduit", "Datebook conduit", "Address Book conduit"}) {
    for (int code = kRegNoCondMgr; code <= kRegEarlierNotPutBack; ++code) {
      known.insert(*RegistrationErrorText(code, name));
    }
  }
  return known;
}

// Runs the two programs against the simulated conduit manager, registry and files, and checks the
// promise around each run. Install and Remove take a World snapshot, run the program, collect the
// boxes it showed and hand both states to ExpectPromiseKept. A case starts with Fresh, may then
// inject refusals, and ends with ExpectCleanRemoveRestoresAll. What the case itself destroyed
// stands in lost_, which Owed leaves out of the expectations.
class PromiseTest : public RegistrationTest {
 public:
  void SetUp() override {
    RegistrationTest::SetUp();
    // The programs run inside the test process, so the simulated module path is what places them
    // in the tool folder. TearDown takes it away again, because SimModules::Default() outlives the
    // single test.
    sim::SimModules::Default().SetModulePath(toolDir_ + "tesinstall.exe");
  }
  void TearDown() override {
    sim::SimModules::Default().SetModulePath(std::nullopt);
    RegistrationTest::TearDown();
  }

  // A PC with another party's Datebook and Address Book conduits and
  // notifier, Tessary for Windows and the Palm desktop software; with
  // `installed`, after a clean install of all three conduits.
  void Fresh(bool installed = false) {
    // The registry is emptied before anything is put in it, so marks and journals of the last case
    // cannot leak into this one. The function uses ASSERT macros, which return from it early; that
    // is why it returns void.
    sim::TheRegistry().Clear();
    sim::TheRegistry().CreateKeyPath(kDesktopSettingsKey);
    sim::TheRegistry().SetString(kPalmDesktopCoreKey, "DesktopPath", Win(tool_));
    sim::HotSyncManagerState hsm;
    hsm.registrations = {OtherPartyConduit("date"), OtherPartyConduit("addr")};
    hsm.notifiers = {kOtherNotifier};
    SetHsm(hsm);
    // Sweeps out backup files, logs and whatever else the last case left in the tool folder.
    // condmgr.dll and hsapi.dll are spared because nothing below puts them back.
    for (const auto& entry : fs::directory_iterator(tool_)) {
      const std::string name = entry.path().filename().string();
      if (name != "condmgr.dll" && name != "hsapi.dll") fs::remove(entry.path());
    }
    // Written anew each time, since a case may have deleted one: the last case of the table
    // removes tessync.dll.
    for (const char* file :
         {"tessync.dll", "tydatcn.dll", "tyabcn.dll", "teswatch.dll", "tessary.prc"}) {
      Put(file);
    }
    // The first call that wants an installation runs tesinstall for real and keeps the resulting
    // conduit manager state and registry in installation_; later calls on the same fixture load
    // those two instead. The fixture is made anew for each test, so each test that needs it
    // installs once.
    if (installed && !installation_) {
      EXPECT_TRUE(Install(kAllThree).empty());
      // Stands before the state is kept: if our Datebook conduit is not in force, the function
      // returns here and no broken installation is reused by later calls.
      ASSERT_EQ(Registered("date"), Ours(kDatebookConduit));
      installation_ = {Hsm(), sim::TheRegistry().Serialize()};
      installation_->hsm.journal.clear();  // every call loads and saves it: kept short
    } else if (installed) {
      // The same installation again, without running it each time.
      SetHsm(installation_->hsm);
      ASSERT_TRUE(sim::TheRegistry().Deserialize(installation_->registry));
    }
    // Comes after the installation on purpose. CallsOf reads the registry and file call counts as
    // they stand after its run, so it relies on the set-up's own calls being cleared here.
    ClearFaults();
    sim::TheUserInterface().Clear();
    // Has to be reset together with the list of boxes. seenBoxes_ is an index into that list, and
    // an old value of 3 would make NewBoxes skip the first three boxes of the next run.
    seenBoxes_ = 0;
  }

  // The registry and the files keep their faults in objects of this process. The conduit manager
  // keeps its refusals in its state, which has to be loaded, changed and stored again. Its call
  // counts stay as they are, so CallsOf has to subtract them.
  void ClearFaults() {
    sim::TheRegistry().Faults().Clear();
    sim::SimFiles::Default().Faults().Clear();
    auto state = Hsm();
    state.refusals.clear();
    SetHsm(state);
  }

  // A run of either program; answers the boxes it showed. The promise is
  // checked after it.
  std::vector<std::string> Install(const std::vector<std::string>& arguments) {
    // The log must hold this run alone: RunSweep looks for " finished : " in it, and a line left
    // by an earlier run would hide one that never finished.
    fs::remove(tool_ / "TESINSTALL.LOG");
    const PromiseWorld before = World();
    // The program returns 0 even in the fault sweeps. A refusal is told through boxes and the log,
    // not through the exit code.
    EXPECT_EQ(RunTesinstall(Join(arguments)), 0);
    // The first field tells the checker that this was tesinstall; Remove passes false there.
    // NewBoxes is called here, after the run, so the boxes belong to this run.
    PromiseRun run{true, toolDir_, {}, false, false, NewBoxes(), 0, 0};
    for (const std::string& argument : arguments) {
      // The checker needs to know which siblings the run was asked to install. /INSTALL_TY_CONDUIT
      // adds nothing, because it names no sibling.
      if (argument == "/INSTALL_DAT_CONDUIT") run.siblingsAsked.insert("date");
      if (argument == "/INSTALL_AB_CONDUIT") run.siblingsAsked.insert("addr");
    }
    ExpectPromiseKept(before, run);
    return run.messages;
  }
  std::vector<std::string> Remove() {
    fs::remove(tool_ / "TESREMOVE.LOG");
    const PromiseWorld before = World();
    EXPECT_EQ(RunTesremove(), 0);
    const PromiseRun run{false, toolDir_, {}, false, false, NewBoxes(), 0, 0};
    ExpectPromiseKept(before, run);
    return run.messages;
  }
  // Hands out the boxes shown since the last call and moves seenBoxes_ to the end. If one run
  // showed one box and the next showed two, the second call returns those at indexes 1 and 2 and
  // leaves seenBoxes_ at 3. A second call without a run between them returns nothing.
  std::vector<std::string> NewBoxes() {
    std::vector<std::string> texts;
    const auto boxes = sim::TheUserInterface().MessageBoxes();
    for (std::size_t i = seenBoxes_; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
    seenBoxes_ = boxes.size();
    return texts;
  }

  // The registration our install should leave, for comparison with what the conduit manager holds.
  // Fields not set here keep the defaults of CmRegistration, so a field the tools begin to set has
  // to be added. The name is the full path, and toolDir_ has to end with its separator, since the
  // library name is appended directly.
  sim::CmRegistration Ours(const ConduitDefinition& conduit) const {
    sim::CmRegistration r;
    r.creator = conduit.creator;
    r.name = toolDir_ + conduit.library;
    r.directory = conduit.directory;
    r.remote = conduit.remote;
    r.file = conduit.file;
    return r;
  }
  // Anything other than "date" falls through to the Address Book definition, so pass sibling
  // creators only; an unknown creator is not noticed.
  const ConduitDefinition& Sibling(const std::string& creator) const {
    return creator == "date" ? kDatebookConduit : kAddressBookConduit;
  }
  std::optional<CConduitRegistration> BackupOf(const std::string& creator) const {
    const fs::path path = tool_ / Sibling(creator).backupFile;
    if (!fs::exists(path)) return std::nullopt;
    const auto bytes = ReadBytes(path);
    return DecodeConduitRegistration(bytes.data(), bytes.size());
  }

  // What the creator's journal holds of the registration our sibling
  // replaced (nullopt: no journal, or one that holds nothing).
  std::optional<CConduitRegistration> JournalImageOf(const std::string& creator) const {
    const auto value =
        sim::TheRegistry().GetValue(kReplacedConduitsKey, SiblingJournalValue(creator));
    if (!value) return std::nullopt;
    const auto journal = DecodeSiblingJournal(
        reinterpret_cast<const std::uint8_t*>(value->data.data()), value->data.size());
    // Bytes that do not decode also come out as nullopt, just like a missing value or a journal
    // without an image. A case that cares about the difference has to look at the registry value
    // too, as the one with the journal deleted by hand does.
    return journal ? journal->image : std::nullopt;
  }

  // What the promise looks at, here: the conduit manager, the marks and the
  // backup files of the one tool folder.
  PromiseWorld World() const {
    // Builds a snapshot by value, so the one taken before a run is untouched by it. The conduit
    // manager's state is read once, which keeps registrations and notifiers from the same moment.
    PromiseWorld w;
    const auto hsm = Hsm();
    w.registrations = hsm.registrations;
    w.notifiers = hsm.notifiers;
    AddRegistryRecords(w);
    w.existingFolders.insert(toolDir_);
    for (const char* creator : kPromiseCreators) {
      // A backup is listed because its file exists, whatever BackupOf makes of the bytes. A
      // damaged backup thus stays visible to the checker instead of passing for a missing one.
      if (fs::exists(tool_ / Sibling(creator).backupFile)) {
        w.backups.push_back({toolDir_, creator, BackupOf(creator)});
      }
    }
    return w;
  }
  // The other party's registrations, but those the case itself destroyed.
  std::vector<sim::CmRegistration> Owed() const {
    std::vector<sim::CmRegistration> owed;
    for (const std::string creator : kSiblingCreators) {
      if (!lost_.count(creator)) owed.push_back(OtherPartyConduit(creator));
    }
    return owed;
  }

  // The state after the run is read here, so this has to be called before anything else changes
  // the registry or the files. A failure carries a dump of the registry.
  void ExpectPromiseKept(const PromiseWorld& before, const PromiseRun& run) {
    for (const std::string& broken : CheckPromise(Owed(), before, World(), &run)) {
      ADD_FAILURE() << broken << "\n" << sim::TheRegistry().Dump();
    }
  }

  // A clean tesremove gives everything of the other party back and leaves
  // nothing of ours registered, marked or backed up.
  void ExpectCleanRemoveRestoresAll() {
    // A refusal injected "from then on" would still be in force, and one whose place was never
    // reached would still be waiting. Either could make the clean tesremove fail for a reason that
    // is not under test.
    ClearFaults();
    EXPECT_EQ(Remove(), std::vector<std::string>{});
    for (const std::string& broken :
         CheckCleanedUp(Owed(), World(), PromiseScope{{toolDir_}, {}})) {
      ADD_FAILURE() << broken;
    }
    // A registration that the case destroyed cannot come back, but our own must not stay in its
    // place either: the creator has to end up with nothing registered.
    for (const std::string creator : kSiblingCreators) {
      if (lost_.count(creator)) {
        EXPECT_FALSE(Registered(creator)) << creator;
      }
    }
    EXPECT_EQ(Hsm().notifiers, std::vector<std::string>{kOtherNotifier});
  }

  std::set<std::string> lost_;  // destroyed outside the tools by the case itself
  std::size_t seenBoxes_ = 0;
  // The two stores that Fresh loads again. Files are not among them: Fresh clears and refills the
  // tool folder itself.
  struct Installation {
    sim::HotSyncManagerState hsm;
    std::string registry;
  };
  std::optional<Installation> installation_;
};

using Boxes = std::vector<std::string>;

// The faults the registration tools had, each a sequence of runs with the
// refusal or damage named; the promise is checked after the sequence.
TEST_F(PromiseTest, CasesThatUsedToLoseARegistration) {
  // One row: Fresh makes the starting state, the script acts on the fixture, and the clean
  // tesremove follows outside the script. A row therefore states what is special to it and leaves
  // the final restoring to the loop.
  struct Case {
    const char* what;
    std::function<void(PromiseTest&)> script;
    bool installed;
    std::set<std::string> lost;  // destroyed outside the tools by the case itself
  };
  const Case cases[] = {
      {"tesremove without Tessary for Windows restores and unregisters everything",
       [](PromiseTest& t) {
         sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
         EXPECT_EQ(t.Remove(), Boxes{});
         for (const std::string creator : kSiblingCreators) {
           EXPECT_EQ(t.Registered(creator), OtherPartyConduit(creator));
           EXPECT_FALSE(t.Mark(creator));
         }
         EXPECT_EQ(t.Hsm().notifiers, std::vector<std::string>{kOtherNotifier});
       },
       true,
       {}},
      {"mark refused, then installed again",
       [](PromiseTest& t) {
         // Installing one sibling makes a single RegSetDword call, the one for the mark, so
         // refusing the first is enough. It is refused once, which lets the second Install below
         // run without clearing anything.
         sim::TheRegistry().Faults().FailNth("RegSetDword", 1, 0);
         EXPECT_EQ(t.Install({"/INSTALL_DAT_CONDUIT"}),
                   Boxes{"Could not register Datebook conduit."});
         EXPECT_EQ(t.Registered("date"), OtherPartyConduit("date"));
         EXPECT_EQ(t.Install({"/INSTALL_DAT_CONDUIT"}), Boxes{});
         EXPECT_EQ(t.JournalImageOf("date"), AsRecord(OtherPartyConduit("date")));
       },
       false,
       {}},
      {"sibling marks deleted, then installed again",
       [](PromiseTest& t) {
         // Deletes the whole mark key and puts back the mark of "Tsry", so that the two sibling
         // marks alone are missing. Our sibling conduits are still registered, and without marks
         // they could be mistaken for another party's. The journals must go on holding the other
         // party's registrations.
         sim::TheRegistry().DeleteKey(kInstallMarkKey);
         sim::TheRegistry().SetDwordValue(kInstallMarkKey, "Tsry", kInstallMarkValue);
         EXPECT_EQ(t.Install(kAllThree), Boxes{});
         EXPECT_EQ(t.JournalImageOf("date"), AsRecord(OtherPartyConduit("date")));
         EXPECT_EQ(t.JournalImageOf("addr"), AsRecord(OtherPartyConduit("addr")));
       },
       true,
       {}},
      {"journal deleted by hand, then installed again: our own sibling is never the "
       "before-image",
       [](PromiseTest& t) {
         {
           // The inner block closes the key before tesinstall runs. A failing ASSERT here leaves
           // the lambda alone; the loop still goes on to the clean tesremove.
           RegistryKey key(sim::TheRegistry());
           ASSERT_TRUE(key.Open(kReplacedConduitsKey));
           ASSERT_TRUE(sim::TheRegistry().DeleteValue(key.get(), "date Journal"));
         }
         EXPECT_EQ(t.Install({"/INSTALL_DAT_CONDUIT"}), Boxes{});
         // The install writes a journal again, but one without an image, because the registration
         // it found in force was our own. With "date" in the row's lost set, the clean tesremove
         // must then leave that creator unregistered.
         EXPECT_TRUE(sim::TheRegistry().GetValue(kReplacedConduitsKey, "date Journal"));
         EXPECT_FALSE(t.JournalImageOf("date"));
       },
       true,
       {"date"}},
      {"restore refused midway, then tesremove again",
       [](PromiseTest& t) {
         // CmSetCreatorInfo is called when the other party's fields are written back, not when our
         // conduits are installed, as the sweep tables show. The first such call belongs to the
         // Datebook conduit. It is refused once, so the Address Book conduit after it is restored
         // normally.
         t.Refuse("CmSetCreatorInfo", 1, sim::kCmErrGeneric);
         EXPECT_EQ(t.Remove(), Boxes{"Could not restore Datebook conduit."});
         // Taken out again and kept in the journal: the next tesremove writes it.
         EXPECT_FALSE(t.Registered("date"));
         EXPECT_EQ(t.JournalImageOf("date"), AsRecord(OtherPartyConduit("date")));
         EXPECT_EQ(t.Registered("addr"), OtherPartyConduit("addr"));
       },
       true,
       {}},
      {"restore refused midway, then installed again",
       [](PromiseTest& t) {
         t.Refuse("CmSetCreatorInfo", 1, sim::kCmErrGeneric);
         EXPECT_EQ(t.Remove(), Boxes{"Could not restore Datebook conduit."});
         // The creator is unregistered at this point and the journal still holds the other party's
         // registration. The new install must keep that image and not replace it with "nothing was
         // there".
         EXPECT_EQ(t.Install({"/INSTALL_DAT_CONDUIT"}), Boxes{});
         EXPECT_EQ(t.JournalImageOf("date"), AsRecord(OtherPartyConduit("date")));
       },
       true,
       {}},
      {"registration and re-creating both refused after the removal",
       [](PromiseTest& t) {
         // The last argument makes the refusal last. A single refusal would stop our registration
         // but let the other party's be created again, giving one box; with both refused there are
         // two, in this order. The journal still holds the registration, so the clean tesremove
         // can write it once ClearFaults has run.
         t.Refuse("CmSetCreatorName", 1, sim::kCmErrGeneric, true);
         EXPECT_EQ(t.Install({"/INSTALL_DAT_CONDUIT"}),
                   (Boxes{"Unable to set name for Datebook conduit.",
                          "Could not restore Datebook conduit."}));
         EXPECT_FALSE(t.Registered("date"));
       },
       false,
       {}},
      {"/INSTALL_TY_CONDUIT without Tessary for Windows removes nothing",
       [](PromiseTest& t) {
         const auto before = t.Hsm();
         sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
         // Round brackets pick the constructor that takes a count: two boxes with the same text.
         // In braces, the 2 would not be taken as a count.
         EXPECT_EQ(t.Install({"/INSTALL_TY_CONDUIT"}),
                   Boxes(2, "Tessary for Windows is not installed."));  // conduit, notifier
         // The run fails before it takes anything out, so the conduits and the notifier of the
         // finished installation must be exactly those read above.
         EXPECT_EQ(t.Hsm().registrations, before.registrations);
         EXPECT_EQ(t.Hsm().notifiers, before.notifiers);
       },
       true,
       {}},
      {"/INSTALL_TY_CONDUIT without tessync.dll is told",
       [](PromiseTest& t) {
         fs::remove(t.tool_ / "tessync.dll");
         EXPECT_EQ(t.Install({"/INSTALL_TY_CONDUIT"}), Boxes{"TYP conduit file not found."});
         EXPECT_FALSE(t.Registered("Tsry"));
       },
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before Fresh and the script, because Install and Remove check the promise through Owed,
    // which reads lost_. The same fixture serves all rows, so assigning also drops the last row's
    // set.
    lost_ = c.lost;
    Fresh(c.installed);
    c.script(*this);  // the promise is checked after each of its runs
    ExpectCleanRemoveRestoresAll();
  }
}

// --- Fault sweeps ---

// One kind of call and how many times a clean run made it.
struct CallKind {
  std::string source;  // "condmgr", "registry", "files"
  std::string kind;
  int count;
};

// Repeats one run of a program with a fault at each call it makes. CallsOf counts the calls of a
// clean run per kind, RunSweep starts from Fresh for each place and injects one fault there, and
// the limits in Sweep bound how many boxes may appear. ExpectFaulted compares the counted calls
// with the test's table, so a sweep that covers less than it should fails.
class SweepTest : public PromiseTest {
 public:
  struct Sweep {
    std::string name;
    bool installed;   // starts from a finished installation
    bool tesinstall;  // else tesremove
    std::vector<std::string> arguments;
    // With siblings, this caps the boxes of a run whose refusal lasts. Installing all three has 4
    // operations, three conduits and the notifier, 2 of them siblings: at most 4 boxes of other
    // kinds and 2 restore boxes.
    int operations;  // conduit and notifier operations of the run
    int siblings;    // sibling operations among them
    // The calls faulted, each at every place of the run: exactly so many of
    // each conduit manager and registry call; at least so many of each file
    // call (the log's writes come and go with its lines).
    std::map<std::string, int> faulted;
  };

  std::vector<std::string> RunOnce(const Sweep& sweep) {
    return sweep.tesinstall ? Install(sweep.arguments) : Remove();
  }
  std::string RunLog(const Sweep& sweep) const {
    return ReadText(tool_ / (sweep.tesinstall ? "TESINSTALL.LOG" : "TESREMOVE.LOG"));
  }

  // The calls of a clean run, per kind.
  std::vector<CallKind> CallsOf(const Sweep& sweep) {
    Fresh(sweep.installed);
    // Taken after Fresh, because the conduit manager's counts run on in its stored state and may
    // include those of an earlier installation. If a kind stood at 5 before the run and at 7 after
    // it, the run made 2 calls.
    const auto before = Hsm().calls;
    EXPECT_TRUE(RunOnce(sweep).empty());
    std::vector<CallKind> calls;
    for (const auto& [kind, count] : Hsm().calls) {
      const auto it = before.find(kind);
      const int made = count - (it == before.end() ? 0 : it->second);
      // Kinds that were called before the run but not during it come out as 0 and are left out;
      // there is no place in the run to fault them.
      if (made > 0) calls.push_back({"condmgr", kind, made});
    }
    for (const auto& [kind, count] : sim::TheRegistry().Faults().AllCalls()) {
      calls.push_back({"registry", kind, count});
    }
    for (const auto& [kind, count] : sim::SimFiles::Default().Faults().AllCalls()) {
      calls.push_back({"files", kind, count});
    }
    return calls;
  }

  // The place nth starts at 1 and is meant as counted from the start of the run, so this belongs
  // directly after Fresh, which also clears the call counts. A source other than the first two is
  // taken as a file call.
  void Inject(const CallKind& call, int nth, bool fromThenOn) {
    if (call.source == "condmgr") {
      Refuse(call.kind, nth, sim::kCmErrGeneric, fromThenOn);
    } else if (call.source == "registry") {
      sim::TheRegistry().Faults().FailNth(call.kind, nth, 0, fromThenOn);
    } else {
      const auto other = static_cast<std::int32_t>(OpenError::kOther);
      sim::SimFiles::Default().Faults().FailNth(call.kind, nth, other, fromThenOn);
    }
  }

  // Tells the source from the prefix: RegOpenKey is the registry's, FileOpen the files', and
  // CmInstallCreator, NmRegister or HsSetAppStatus fall through to the conduit manager. The table
  // in Sweep names kinds alone, which is why this is needed; a CallKind carries its source.
  static std::string SourceOf(const std::string& kind) {
    if (kind.rfind("Reg", 0) == 0) return "registry";
    if (kind.rfind("File", 0) == 0) return "files";
    return "condmgr";
  }

  // Every call of the run, or with `only` those of one source ("condmgr",
  // "registry", "files"): a long sweep in parts that run side by side.
  void RunSweep(Sweep sweep, const std::string& only = "") {
    std::vector<CallKind> calls = CallsOf(sweep);
    // The counted calls and the table have to be cut down alike. If the calls alone were filtered,
    // a registry part would find CmGetCreatorFile in the table with 0 faulted calls and fail. The
    // sweep is passed by value so that its table can be cut here.
    if (!only.empty()) {
      std::erase_if(calls, [&](const CallKind& call) { return call.source != only; });
      std::erase_if(sweep.faulted,
                    [&](const auto& entry) { return SourceOf(entry.first) != only; });
    }
    static const std::set<std::string> known = KnownBoxes();
    std::map<std::string, int> covered;
    int runs = 0;
    for (const CallKind& call : calls) {
      // Each place is faulted twice, once alone and once with all later calls of that kind refused
      // as well. RegOpenKey with a count of 23 thus gives 46 runs, each from its own Fresh.
      for (int nth = 1; nth <= call.count; ++nth) {
        for (bool fromThenOn : {false, true}) {
          SCOPED_TRACE(sweep.name + ": " + call.kind + " #" + std::to_string(nth) +
                       (fromThenOn ? " and after" : " once"));
          Fresh(sweep.installed);
          Inject(call, nth, fromThenOn);
          const std::vector<std::string> boxes = RunOnce(sweep);
          ++runs;

          int restoreBoxes = 0;
          for (const std::string& box : boxes) {
            EXPECT_TRUE(known.count(box)) << box;
            restoreBoxes += IsRestoreBox(box);
          }
          if (call.kind.rfind("Hs", 0) == 0) {
            EXPECT_EQ(boxes, Boxes{});  // a refused restart or refresh is only logged
          } else if (!fromThenOn) {
            // One refusal hits one operation, and the putting back that follows it is not refused,
            // so more than one box would tell the user too much.
            EXPECT_LE(boxes.size(), 1u) << ::testing::PrintToString(boxes);
          } else {
            // Restore boxes are counted apart, since one failed operation can bring two: the box
            // for its own failure and one for the other party's registration that could not be put
            // back.
            EXPECT_LE(static_cast<int>(boxes.size()) - restoreBoxes, sweep.operations);
            EXPECT_LE(restoreBoxes, sweep.siblings);
          }
          const bool bindingFailed = boxes.size() == 1 && IsBindingBox(boxes[0]);
          // Has to be read before the clean tesremove below: for a tesremove sweep, that run
          // deletes and rewrites the very log wanted here.
          const std::string log = RunLog(sweep);
          if (bindingFailed) {
            EXPECT_EQ(log.find(" finished : "), std::string::npos);
          } else if (call.source != "files") {
            // File faults are left out because they can hit the writing of the log itself, so a
            // missing finish line would prove nothing.
            EXPECT_NE(log.find(" finished : "), std::string::npos);
          }
          ExpectCleanRemoveRestoresAll();
        }
      }
      covered[call.source] += call.count;
    }
    std::printf(
        "[ sweep    ] %s: %d conduit manager calls, %d registry calls, %d file calls; "
        "%d faulted runs\n",
        sweep.name.c_str(), covered["condmgr"], covered["registry"], covered["files"], runs);
    ExpectFaulted(sweep, calls);
  }

  // An empty or shrunken sweep fails: the faulted calls against the table.
  static void ExpectFaulted(const Sweep& sweep, const std::vector<CallKind>& calls) {
    std::map<std::string, int> faulted;
    std::string table;
    for (const CallKind& call : calls) {
      // The table is built in the form of the initializers in the tests, so that a failure shows
      // the counted calls next to the expected ones.
      faulted[call.kind] = call.count;
      table += "{\"" + call.kind + "\", " + std::to_string(call.count) + "}, ";
    }
    for (const auto& [kind, count] : sweep.faulted) {
      const auto it = faulted.find(kind);
      const int made = it == faulted.end() ? 0 : it->second;
      if (kind.rfind("File", 0) == 0) {
        EXPECT_GE(made, count) << kind << "\nfaulted: " << table;
      } else {
        EXPECT_EQ(made, count) << kind << "\nfaulted: " << table;
      }
    }
    // The opposite direction: a kind of call that the program makes but the table lacks is
    // reported too, so new calls cannot slip in unnoticed.
    for (const auto& [kind, count] : faulted) {
      EXPECT_TRUE(sweep.faulted.count(kind))
          << kind << " faulted " << count << " times, not in the table\nfaulted: " << table;
    }
    // With an empty table and no calls, both loops above would pass without having compared
    // anything.
    EXPECT_FALSE(faulted.empty());
  }
};

// No sibling is involved, so siblings is 0 and not one restore box is allowed, even when a refusal
// lasts. The 2 operations are the product conduit and the notifier.
TEST_F(SweepTest, TesinstallProductConduit) {
  RunSweep({"tesinstall /INSTALL_TY_CONDUIT",
            false,
            true,
            {"/INSTALL_TY_CONDUIT"},
            2,
            0,
            {{"CmGetCreatorArgument", 2},
             {"CmGetCreatorDirectory", 2},
             {"CmGetCreatorFile", 2},
             {"CmGetCreatorInfo", 2},
             {"CmGetCreatorIntegrate", 2},
             {"CmGetCreatorModule", 2},
             {"CmGetCreatorName", 3},
             {"CmGetCreatorPriority", 2},
             {"CmGetCreatorRemote", 2},
             {"CmGetCreatorTitle", 2},
             {"CmGetCreatorUser", 2},
             {"CmInstallCreator", 1},
             {"CmSetCreatorDirectory", 1},
             {"CmSetCreatorFile", 1},
             {"CmSetCreatorIntegrate", 1},
             {"CmSetCreatorName", 1},
             {"CmSetCreatorRemote", 1},
             {"HsSetAppStatus", 1},
             {"NmGetByIndex", 1},
             {"NmGetCount", 1},
             {"NmRegister", 1},
             {"RegCreateKey", 1},
             {"RegOpenKey", 23},
             {"RegReadString", 2},
             {"RegSetDword", 1},
             {"RegValuePresence", 12},
             {"FileExists", 7},
             {"FileOpen", 11},
             {"FileRead", 13},
             {"FileSeek", 16},
             {"FileSize", 3},
             {"FileWrite", 3}}});
}

// The calls of installing one sibling conduit, the Datebook or the Address
// Book one alike.
const std::map<std::string, int> kOneSiblingInstallCalls = {{"CmGetCreatorArgument", 3},
                                                            {"CmGetCreatorDirectory", 3},
                                                            {"CmGetCreatorFile", 3},
                                                            {"CmGetCreatorInfo", 3},
                                                            {"CmGetCreatorIntegrate", 3},
                                                            {"CmGetCreatorModule", 3},
                                                            {"CmGetCreatorName", 3},
                                                            {"CmGetCreatorPriority", 3},
                                                            {"CmGetCreatorRemote", 3},
                                                            {"CmGetCreatorTitle", 3},
                                                            {"CmGetCreatorUser", 3},
                                                            {"CmInstallCreator", 1},
                                                            {"CmRemoveConduitByCreatorID", 1},
                                                            {"CmSetCreatorDirectory", 1},
                                                            {"CmSetCreatorFile", 1},
                                                            {"CmSetCreatorIntegrate", 1},
                                                            {"CmSetCreatorName", 1},
                                                            {"CmSetCreatorRemote", 1},
                                                            {"HsSetAppStatus", 1},
                                                            {"NmGetByIndex", 1},
                                                            {"NmGetCount", 1},
                                                            {"NmRegister", 1},
                                                            {"RegCreateKey", 6},
                                                            {"RegOpenKey", 26},
                                                            {"RegReadString", 6},
                                                            {"RegSetBinary", 3},
                                                            {"RegSetDword", 1},
                                                            {"RegSetString", 2},
                                                            {"RegValuePresence", 12},
                                                            {"FileExists", 11},
                                                            {"FileOpen", 16},
                                                            {"FileRead", 2},
                                                            {"FileRename", 3},
                                                            {"FileSeek", 2},
                                                            {"FileSize", 4},
                                                            {"FileWrite", 5}};

TEST_F(SweepTest, TesinstallDatebookConduit) {
  RunSweep({"tesinstall /INSTALL_DAT_CONDUIT",
            false,
            true,
            {"/INSTALL_DAT_CONDUIT"},
            2,
            1,
            kOneSiblingInstallCalls});
}

// Shares its table with the Datebook test on purpose: if installing one sibling came to make other
// conduit manager or registry calls than the other, one of the two tests would fail.
TEST_F(SweepTest, TesinstallAddressBookConduit) {
  RunSweep({"tesinstall /INSTALL_AB_CONDUIT",
            false,
            true,
            {"/INSTALL_AB_CONDUIT"},
            2,
            1,
            kOneSiblingInstallCalls});
}

// The longest sweep, in three parts.
const SweepTest::Sweep kAllThreeOverAnInstallation = {"tesinstall, all three, over an installation",
                                                      true,
                                                      true,
                                                      kAllThree,
                                                      4,
                                                      2,
                                                      {{"CmGetCreatorArgument", 2},
                                                       {"CmGetCreatorDirectory", 2},
                                                       {"CmGetCreatorFile", 2},
                                                       {"CmGetCreatorInfo", 2},
                                                       {"CmGetCreatorIntegrate", 2},
                                                       {"CmGetCreatorModule", 2},
                                                       {"CmGetCreatorName", 3},
                                                       {"CmGetCreatorPriority", 2},
                                                       {"CmGetCreatorRemote", 2},
                                                       {"CmGetCreatorTitle", 2},
                                                       {"CmGetCreatorUser", 2},
                                                       {"CmInstallCreator", 1},
                                                       {"CmRemoveConduitByCreatorID", 1},
                                                       {"CmSetCreatorDirectory", 1},
                                                       {"CmSetCreatorFile", 1},
                                                       {"CmSetCreatorIntegrate", 1},
                                                       {"CmSetCreatorName", 1},
                                                       {"CmSetCreatorRemote", 1},
                                                       {"HsSetAppStatus", 1},
                                                       {"NmGetByIndex", 2},
                                                       {"NmGetCount", 2},
                                                       {"NmRegister", 1},
                                                       {"NmUnregister", 1},
                                                       {"RegCreateKey", 3},
                                                       {"RegOpenKey", 15},
                                                       {"RegReadBinary", 2},
                                                       {"RegReadDword", 1},
                                                       {"RegReadString", 6},
                                                       {"RegSetDword", 3},
                                                       {"FileExists", 13},
                                                       {"FileOpen", 7},
                                                       {"FileRead", 4},
                                                       {"FileSeek", 2},
                                                       {"FileSize", 6},
                                                       {"FileWrite", 2}}};

// Three conduits are asked for, yet the table has one CmInstallCreator and one
// CmRemoveConduitByCreatorID: over a finished installation, a single conduit is taken out and
// written again. The notifier is likewise unregistered and registered once. Each of the three
// parts counts the whole clean run first and then faults its own source.
TEST_F(SweepTest, TesinstallAllThreeOverAnInstallationConduitManagerCalls) {
  RunSweep(kAllThreeOverAnInstallation, "condmgr");
}
TEST_F(SweepTest, TesinstallAllThreeOverAnInstallationRegistryCalls) {
  RunSweep(kAllThreeOverAnInstallation, "registry");
}
// The file counts of the table are lower bounds, unlike those of the other two parts.
TEST_F(SweepTest, TesinstallAllThreeOverAnInstallationFileCalls) {
  RunSweep(kAllThreeOverAnInstallation, "files");
}

// The counts follow from the finished installation: three CmRemoveConduitByCreatorID calls take
// out our conduits, and two CmInstallCreator calls bring back the other party's pair. The setters
// come twice as well, once per restored conduit. The 4 operations are the three conduits and the
// notifier.
TEST_F(SweepTest, Tesremove) {
  RunSweep({"tesremove",
            true,
            false,
            {},
            4,
            2,
            {{"CmGetCreatorArgument", 4},
             {"CmGetCreatorDirectory", 4},
             {"CmGetCreatorFile", 4},
             {"CmGetCreatorInfo", 4},
             {"CmGetCreatorIntegrate", 4},
             {"CmGetCreatorModule", 4},
             {"CmGetCreatorName", 5},
             {"CmGetCreatorPriority", 4},
             {"CmGetCreatorRemote", 4},
             {"CmGetCreatorTitle", 4},
             {"CmGetCreatorUser", 4},
             {"CmInstallCreator", 2},
             {"CmRemoveConduitByCreatorID", 3},
             {"CmSetCreatorArgument", 2},
             {"CmSetCreatorDirectory", 2},
             {"CmSetCreatorFile", 2},
             {"CmSetCreatorInfo", 2},
             {"CmSetCreatorIntegrate", 2},
             {"CmSetCreatorModule", 2},
             {"CmSetCreatorName", 2},
             {"CmSetCreatorPriority", 2},
             {"CmSetCreatorRemote", 2},
             {"CmSetCreatorTitle", 2},
             {"CmSetCreatorUser", 2},
             {"HsRefreshConduitInfo", 1},
             {"NmGetByIndex", 2},
             {"NmGetCount", 2},
             {"NmUnregister", 1},
             {"RegCreateKey", 2},
             {"RegDeleteValue", 9},
             {"RegOpenKey", 25},
             {"RegReadBinary", 2},
             {"RegReadDword", 2},
             {"RegReadString", 12},
             {"RegSetBinary", 2},
             {"FileDelete", 6},
             {"FileExists", 12},
             {"FileOpen", 15},
             {"FileRead", 8},
             {"FileRename", 2},
             {"FileSeek", 2},
             {"FileSize", 10},
             {"FileWrite", 4}}});
}

}  // namespace
}  // namespace tes::testing

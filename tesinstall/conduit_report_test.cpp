// tesreport in four states a user meets: a fresh install over another
// party's conduits, a take-over by another program, an installation folder
// that is gone, a library missing. Every line of the report is checked, and
// the registry, the HotSync Manager's registrations and notifiers and the
// program folder's files are the same, byte for byte, after the run.
#include "tesinstall/conduit_report.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/sim/env_var.h"
#include "platform/sim/sim_file_versions.h"
#include "tesinstall/programs.h"
#include "tesinstall/report_messages.h"
#include "tesinstall/sibling_journal.h"
#include "tests/registration_model/registration_test_support.h"

namespace tes::testing {
namespace {

// Runs the three tools against a simulated registry, HotSync Manager, module path and user
// interface, and compares the report's text with expected text. The fixture builds a machine where
// another party's Datebook and Address Book conduits are registered first. A test installs Tessary
// over them, changes one circumstance, such as a moved folder or a deleted library, and calls
// Report, which wraps the run in two snapshots and hands back the printed text. Section then cuts
// out one heading's lines, and helpers such as Ours and Replaced build what should stand there.
// Installing has to come before reporting, because the expected priorities are read from the
// registrations the install made.
std::string ConduitImage() { return test::ConduitImageText(); }

// What a run can change, all of it.
struct Outside {
  std::string registry;
  std::vector<sim::CmRegistration> registrations;
  std::vector<std::string> notifiers;
  std::map<std::string, std::string> files;
  // The defaulted comparison takes in each member, so a new kind of state is compared as soon as
  // it is declared here. Snapshot initialises the struct by position, so its initialiser must keep
  // the order of these members.
  bool operator==(const Outside&) const = default;
};

// Holds the folders and the last run's error output for the tests. The program folder `tool_` and
// its Windows spelling `toolDir_`, which ends in a backslash, come from the base fixture, as do
// the simulated registrations.
class ConduitReportTest : public RegistrationTest {
 public:
  void SetUp() override {
    RegistrationTest::SetUp();
    SetCurrentLog(nullptr);
    palm_ = root_.path() / "palm";
    fs::create_directories(palm_);
    // The two libraries are moved out of the program folder, so that they have to be found through
    // DesktopPath. It also lets a test take the conduit manager away by renaming `palm_`, or move
    // the program folder without losing the manager.
    fs::rename(tool_ / "condmgr.dll", palm_ / "condmgr.dll");
    fs::rename(tool_ / "hsapi.dll", palm_ / "hsapi.dll");
    sim::TheRegistry().SetString(kPalmDesktopCoreKey, "DesktopPath", Win(palm_));
    other_ = root_.path() / "other";
    fs::create_directories(other_);
    // The registrations get a library path in `other_`, with a conduit image written there, in
    // place of the path OtherPartyConduit gives. OtherFields has to rebuild that same path when it
    // spells out the before-image.
    for (const char* creator : {"date", "addr"}) {
      sim::CmRegistration r = OtherPartyConduit(creator);
      r.name = Win(other_ / (std::string(creator) + "cond.dll"));
      WriteText(sim::SimFiles::HostPath(r.name), ConduitImage());
      AddRegistration(r);
    }
    Deliver(tool_);
  }
  void TearDown() override {
    // The file versions and the module path sit in shared default objects that outlive the
    // fixture. Left as they are, they would carry one test's folder and versions into the next.
    sim::SimFileVersions::Default().Clear();
    sim::SimModules::Default().SetModulePath(std::nullopt);
    RegistrationTest::TearDown();
  }

  // What the setup copies into a folder (the sibling libraries come with
  // their own distribution).
  void Deliver(const fs::path& folder) {
    fs::create_directories(folder);
    // These three need a conduit image, because the report looks inside a registered library and
    // says whether it is a 32-bit conduit library. The files in the next list are reported by
    // presence and version, so any text will do for them.
    for (const char* file : {"tessync.dll", "tydatcn.dll", "tyabcn.dll"}) {
      WriteText(folder / file, ConduitImage());
    }
    for (const char* file : {"teswatch.dll", "tesinstall.exe", "tesremove.exe", "tesreport.exe"}) {
      WriteText(folder / file, "program");
    }
    // tesreport.exe is left out on purpose: it is delivered but has no version, which gives the
    // file list its "there, without a version" line.
    for (const char* file : {"tessync.dll", "teswatch.dll", "tesinstall.exe", "tesremove.exe"}) {
      sim::SimFileVersions::Default().Set(Win(folder / file), "1.0.0.0");
    }
  }

  int Run(const fs::path& folder, const std::string& program, const std::string& arguments) {
    // The folder reaches the tool through the module path alone; the arguments don't name it. The
    // same command can therefore be played from `tool_` or from a folder it was moved to, just by
    // passing another `folder`.
    sim::SimModules::Default().SetModulePath(Win(folder / program));
    ::testing::internal::CaptureStderr();
    // Any program name other than "tesinstall.exe" runs tesremove, so a further tool needs its own
    // branch here. The module path above would name it correctly while the wrong entry point ran.
    const int code =
        program == "tesinstall.exe" ? RunTesinstall(arguments) : RunTesremove(arguments);
    stderr_ = ::testing::internal::GetCapturedStderr();
    SetCurrentLog(nullptr);
    return code;
  }
  void Install(const fs::path& folder) {
    // A fatal assertion in a helper leaves the helper, not the test that called it. After a failed
    // install the test goes on, so its later mismatches are consequences; the error output printed
    // here is the one to read first.
    ASSERT_EQ(Run(folder, "tesinstall.exe",
                  "/INSTALL_TY_CONDUIT /INSTALL_DAT_CONDUIT /INSTALL_AB_CONDUIT /QUIET"),
              0)
        << stderr_;
  }

  Outside Snapshot(const fs::path& folder) const {
    Outside o{sim::TheRegistry().Serialize(), Hsm().registrations, Hsm().notifiers, {}};
    // Takes the entries directly in `folder`, keyed by bare file name. A file that was added,
    // removed or rewritten there makes the two maps differ, so a log or temporary file left behind
    // by the report fails the comparison as well.
    for (const auto& entry : fs::directory_iterator(folder)) {
      o.files[entry.path().filename().string()] = ReadText(entry.path());
    }
    return o;
  }

  // The report from a folder with /QUIET; nothing outside may change.
  std::string Report(const fs::path& folder) {
    const Outside before = Snapshot(folder);
    sim::SimModules::Default().SetModulePath(Win(folder / "tesreport.exe"));
    ::testing::internal::CaptureStdout();
    const int code = RunTesreport("/QUIET");
    const std::string text = ::testing::internal::GetCapturedStdout();
    // These are non-fatal checks, so the text is still returned and the caller can show which
    // section went wrong. The release of the binding is checked apart from the snapshot, since a
    // loaded conduit manager is not part of Outside.
    EXPECT_EQ(code, kReportDone);
    EXPECT_TRUE(Snapshot(folder) == before) << "the report changed something";
    EXPECT_EQ(ConduitManagerApi().CondMgrLoaded(), false) << "the binding was not released";
    return text;
  }

  // One section of a report: its heading line to the next heading.
  static std::string Section(const std::string& report, const std::string& heading) {
    // The leading line end ties the match to the start of a line, so the same words inside a line
    // are not taken for a heading. The report's title stands before the first heading, so that
    // line end is there for every section.
    const std::string start = "\n== " + heading + " ==\n";
    const auto at = report.find(start);
    // A missing section comes back as text instead of stopping the test, so the failed comparison
    // itself names the heading that was not found.
    if (at == std::string::npos) return "(no section " + heading + ")";
    const auto end = report.find("\n\n== ", at + 1);
    // The result keeps the last line's own line end and drops the blank line after it. In "x\n== A
    // ==\nab\n\n== B ==\n", `at` is 1, the start string is 9 long and `end` is 12, so 12 + 1 - 1 -
    // 9 = 3 characters from position 10 are returned: "ab\n". For the last section `end` is npos
    // and the rest of the report is taken.
    return report.substr(at + start.size(), end == std::string::npos ? std::string::npos
                                                                     : end + 1 - at - start.size());
  }

  // The lines of ours in force from `folder`, as tesinstall registers them.
  std::string Ours(const std::string& library, const std::string& directory,
                   const std::string& remote, const std::string& file, int priority,
                   const std::string& folder) const {
    // `folder` is joined straight to the library name, so it must end in a backslash. The priority
    // is a parameter because callers read it back from the registration with PriorityOf; the
    // fields shown as 0 or empty are the same for our three conduits.
    return "  Registered:       yes\n"
           "  Library:          " +
           folder + library +
           "\n"
           "  Directory:        " +
           directory +
           "\n"
           "  Remote database:  " +
           remote +
           "\n"
           "  File:             " +
           file +
           "\n"
           "  Integrate:        0\n"
           "  Info:             (empty)\n"
           "  Priority:         " +
           std::to_string(priority) +
           "\n"
           "  User:             (empty)\n"
           "  Title:            (empty)\n"
           "  Module:           (empty)\n"
           "  Argument:         (empty)\n";
  }
  std::string OtherFields(const std::string& creator, const std::string& indent = "  ") const {
    // Most values are taken from OtherPartyConduit, but 17 and 7 are written out and must agree
    // with the integrate and priority it gives. The library is the exception, since SetUp moved it
    // into `other_`.
    const sim::CmRegistration r = OtherPartyConduit(creator);
    return indent + "Library:          " + Win(other_ / (creator + "cond.dll")) + "\n" + indent +
           "Directory:        " + r.directory + "\n" + indent + "Remote database:  " + r.remote +
           "\n" + indent + "File:             " + r.file + "\n" + indent +
           "Integrate:        17\n" + indent + "Info:             " + r.info + "\n" + indent +
           "Priority:         7\n" + indent + "User:             " + r.user + "\n" + indent +
           "Title:            " + r.title + "\n" + indent + "Module:           " + r.module + "\n" +
           indent + "Argument:         " + r.argument + "\n";
  }
  // What an install over the other party's conduit keeps; its copies lie in
  // `copies` (the journal's folder, or where the folder went).
  std::string Replaced(const std::string& creator, const std::string& folder,
                       std::string copies = "") const {
    // Two folders are needed because the journal goes on naming the folder it was written for,
    // while the copies travel with the files. After a move, Replaced("date", gone, folder) expects
    // "Its folder" to be the old path and date.user.jnl and date.bak to be found in the new one.
    if (copies.empty()) copies = folder;
    return "  What we replaced and will give back:\n"
           "  Journal:          in service\n"
           "  Its folder:       " +
           folder +
           "\n"
           "  Before-image:\n" +
           OtherFields(creator) + "  Journal copy:     " + copies + creator +
           ".user.jnl: agrees with the journal\n"
           "  Backup file:      " +
           copies + creator + ".bak: agrees with the journal\n";
  }
  int PriorityOf(const std::string& creator) const {
    auto r = Registered(creator);
    // With no registration the expected text gets a priority of -1, so the comparison fails with a
    // readable difference instead of reading an empty optional.
    return r ? r->priority : -1;
  }

  fs::path palm_;
  fs::path other_;
  std::string stderr_;
};

TEST_F(ConduitReportTest, AFreshInstallOverAnotherPartysConduits) {
  Install(tool_);
  const std::string report = Report(tool_);
  const std::string folder = toolDir_;
  EXPECT_EQ(report.substr(0, report.find("\n\n")),
            "Tessary conduit report\n"
            "This report only reads what is registered; it changed nothing.\n"
            "Program folder: " +
                folder);
  EXPECT_EQ(Section(report, "HotSync Manager"), "  Folder (DesktopPath): " + Win(palm_) +
                                                    "\n"
                                                    "  condmgr.dll:      loaded\n"
                                                    "  hsapi.dll:        loaded\n"
                                                    "  Their functions:  all found\n"
                                                    "  Tessary for Windows: settings there\n");
  // Nothing was registered for Tsry before the install, so this section has no part about what we
  // replaced, and tesremove merely takes the conduit out. The two sibling sections below end with
  // that part.
  EXPECT_EQ(Section(report, "Tessary conduit (Tsry)"),
            Ours("tessync.dll", "Tessary", "TessaryDB", "Tessary.ppd", PriorityOf("Tsry"), folder) +
                "  Library file:     there, a 32-bit conduit library\n"
                "  Installation mark: there\n"
                "  Whose:            ours, from this folder\n"
                "  tesremove here:   takes it out\n");
  EXPECT_EQ(
      Section(report, "Datebook conduit (date)"),
      Ours("tydatcn.dll", "datebook", "DatebookDB", "tydate.dat", PriorityOf("date"), folder) +
          "  Library file:     there, a 32-bit conduit library\n"
          "  Installation mark: there\n"
          "  Whose:            ours, from this folder\n"
          "  tesremove here:   takes it out and gives back what it replaced\n" +
          Replaced("date", folder));
  EXPECT_EQ(Section(report, "Address Book conduit (addr)"),
            Ours("tyabcn.dll", "address", "AddressDB", "tyaddr.dat", PriorityOf("addr"), folder) +
                "  Library file:     there, a 32-bit conduit library\n"
                "  Installation mark: there\n"
                "  Whose:            ours, from this folder\n"
                "  tesremove here:   takes it out and gives back what it replaced\n" +
                Replaced("addr", folder));
  EXPECT_EQ(Section(report, "Notifiers"),
            "  " + folder + "teswatch.dll  (ours, from this folder)\n");
  EXPECT_EQ(Section(report, "Our files in this folder"),
            "  tessync.dll:      version 1.0.0.0\n"
            "  teswatch.dll:     version 1.0.0.0\n"
            "  tesinstall.exe:   version 1.0.0.0\n"
            "  tesremove.exe:    version 1.0.0.0\n"
            "  tesreport.exe:    there, without a version\n");
  // The log's own last lines, line ends aside.
  std::string installLog;
  for (char c : ReadText(tool_ / "TESINSTALL.LOG")) {
    if (c != '\r') installLog += c;
  }
  std::string tail;
  for (std::size_t at = 0; at < installLog.size();) {
    const auto end = installLog.find('\n', at);
    tail += "  " + installLog.substr(at, end - at) + "\n";
    at = end + 1;
  }
  // `tail` is built from the whole log, while the report shows at most kReportLogLines of it. A
  // longer log would make the next comparison fail for a reason that has nothing to do with the
  // report, so that assumption is checked first.
  ASSERT_LE(CountOf(tail, "\n"), static_cast<int>(kReportLogLines));
  EXPECT_EQ(Section(report, "Last lines of TESINSTALL.LOG"), tail);
  EXPECT_EQ(Section(report, "Last lines of TESREMOVE.LOG"), "  (no log)\n");
  EXPECT_EQ(Section(report, "Last lines of TYCND.LOG"), "  (no log)\n");
  // The wording comes from ReportProblemText here, so this check pins which problem is chosen and
  // which guide section is named. The take-over, gone-folder and library tests spell the wording
  // out.
  EXPECT_EQ(Section(report, "Likeliest problem"),
            ReportProblemText(ReportProblem::kNone, "", "") +
                "\nSee \"Report: no problem found\" in the troubleshooting guide "
                "(troubleshooting.html in the program folder).\n");
  EXPECT_EQ(report.back(), '\n');
}

TEST_F(ConduitReportTest, ATakeOverByAnotherProgram) {
  Install(tool_);
  const fs::path vendor = root_.path() / "vendor";
  fs::create_directories(vendor);
  WriteText(vendor / "date2.dll", ConduitImage());
  auto state = Hsm();
  // The reference points into the local copy `state`, not into the simulated manager, so nothing
  // takes effect before SetHsm. It stays usable afterwards, and the checks below read `date.name`
  // through it.
  sim::CmRegistration& date = *state.Find("date");
  // Clearing the whole record first removes what our install had put in, the file name for one, so
  // fields not set below are expected as "(empty)". The creator is cleared too and has to be set
  // again.
  date = sim::CmRegistration{};
  date.creator = "date";
  date.name = Win(vendor / "date2.dll");
  date.directory = "date2";
  date.remote = "DatebookDB";
  date.integrate = 5;
  date.priority = 1;
  SetHsm(state);
  const std::string report = Report(tool_);
  // The installation mark and the journal outlive the take-over, yet the conduit is called another
  // program's: the mark alone does not make a registration ours. What we replaced is still listed
  // because the journal remains in service.
  EXPECT_EQ(Section(report, "Datebook conduit (date)"),
            "  Registered:       yes\n"
            "  Library:          " +
                date.name +
                "\n"
                "  Directory:        date2\n"
                "  Remote database:  DatebookDB\n"
                "  File:             (empty)\n"
                "  Integrate:        5\n"
                "  Info:             (empty)\n"
                "  Priority:         1\n"
                "  User:             (empty)\n"
                "  Title:            (empty)\n"
                "  Module:           (empty)\n"
                "  Argument:         (empty)\n"
                "  Library file:     there, a 32-bit conduit library\n"
                "  Installation mark: there\n"
                "  Whose:            another program's\n"
                "  tesremove here:   leaves it in force\n" +
                Replaced("date", toolDir_));
  EXPECT_EQ(Section(report, "Likeliest problem"),
            "Another program has registered its own Datebook conduit in place of Tessary's. The "
            "next run of tesinstall or tesremove leaves it in force and says so once.\n"
            "See \"Report: the Datebook and Address Book conduits\" in the troubleshooting guide "
            "(troubleshooting.html in the program folder).\n");
  // What tesremove then does: that registration stays, the Address Book
  // conduit comes back.
  EXPECT_EQ(Run(tool_, "tesremove.exe", "/QUIET"), kExitTakenOver) << stderr_;
  EXPECT_EQ(Registered("date")->name, date.name);
  EXPECT_EQ(Registered("addr")->name, Win(other_ / "addrcond.dll"));
}

TEST_F(ConduitReportTest, AnInstallationFolderThatIsGone) {
  Install(tool_);
  const fs::path moved = root_.path() / "moved";
  // The rename carries the libraries, backups and logs along, while the registrations, the
  // notifier and the journal go on naming the old path. That split is why the expected text below
  // uses both `gone` and `folder`.
  fs::rename(tool_, moved);
  const std::string report = Report(moved);
  const std::string gone = toolDir_, folder = Win(moved) + "\\";
  EXPECT_EQ(report.substr(0, report.find("\n\n")),
            "Tessary conduit report\n"
            "This report only reads what is registered; it changed nothing.\n"
            "Program folder: " +
                folder);
  EXPECT_EQ(Section(report, "Tessary conduit (Tsry)"),
            Ours("tessync.dll", "Tessary", "TessaryDB", "Tessary.ppd", PriorityOf("Tsry"), gone) +
                "  Library file:     missing\n"
                "  Installation mark: there\n"
                "  Whose:            ours, from a folder that is gone: " +
                gone +
                "\n"
                "  tesremove here:   takes it out\n");
  EXPECT_EQ(Section(report, "Datebook conduit (date)"),
            Ours("tydatcn.dll", "datebook", "DatebookDB", "tydate.dat", PriorityOf("date"), gone) +
                "  Library file:     missing\n"
                "  Installation mark: there\n"
                "  Whose:            ours, from a folder that is gone: " +
                gone +
                "\n"
                "  tesremove here:   takes it out and gives back what it replaced\n" +
                Replaced("date", gone, folder));
  // The entry stands without the "(ours, from this folder)" note of the fresh install, because its
  // path is not in the folder the report runs from.
  EXPECT_EQ(Section(report, "Notifiers"), "  " + gone + "teswatch.dll\n");
  // Shows that the section exists: Section answers a missing one with "(no section ...)", which
  // does not begin with two spaces.
  EXPECT_EQ(Section(report, "Last lines of TESINSTALL.LOG").substr(0, 2), "  ");
  // The libraries of all three conduits are missing at this point, and the report names the
  // Tessary conduit as the problem, not one of the siblings.
  EXPECT_EQ(Section(report, "Likeliest problem"),
            "The Tessary conduit is registered from a folder that is gone, " + gone +
                ", so every HotSync skips the outline. Run the setup program of the Tessary "
                "conduit again.\n"
                "See \"Report: the Tessary conduit\" in the troubleshooting guide "
                "(troubleshooting.html in the program folder).\n");
  // tesremove from the new place gives everything back.
  EXPECT_EQ(Run(moved, "tesremove.exe", "/QUIET"), 0) << stderr_;
  EXPECT_FALSE(Registered("Tsry"));
  EXPECT_EQ(Registered("date")->name, Win(other_ / "datecond.dll"));
}

TEST_F(ConduitReportTest, AMissingOrWrongLibrary) {
  Install(tool_);
  struct Case {
    const char* what;
    std::string content;  // empty: the file is deleted
    std::string libraryLine;
    std::string problem;
    const char* section;
  };
  const std::string path = toolDir_ + "tydatcn.dll";
  const Case cases[] = {
      {"deleted", "", "missing",
       "The library registered for the Datebook conduit, " + path +
           ", is missing, so HotSyncs skip it. Put the library back (reinstall the program it "
           "came with), or run the setup program again.",
       "Report: a conduit library"},
      {"a text file", "not a library", "there, but not a Windows library (no valid PE image)",
       "The library registered for the Datebook conduit is not a conduit the HotSync Manager can "
       "load: " +
           path +
           " is not a Windows library (no valid PE image). Reinstall the program it "
           "came with, or run the setup program again.",
       "Report: a conduit library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets the file up afresh. The first removes the installed library and writes
    // nothing; the second finds nothing to remove, which fs::remove accepts, and writes plain text
    // in its place.
    fs::remove(tool_ / "tydatcn.dll");
    if (!c.content.empty()) WriteText(tool_ / "tydatcn.dll", c.content);
    const std::string report = Report(tool_);
    const std::string date = Section(report, "Datebook conduit (date)");
    EXPECT_NE(date.find("\n  Library file:     " + c.libraryLine + "\n"), std::string::npos)
        << date;
    // Whose the registration is does not hang on the library: it stays ours, from this folder,
    // with the file deleted or unreadable as a library.
    EXPECT_NE(date.find("\n  Whose:            ours, from this folder\n"), std::string::npos);
    EXPECT_EQ(
        Section(report, "Likeliest problem"),
        c.problem + "\nSee \"" + c.section +
            "\" in the troubleshooting guide (troubleshooting.html in the program folder).\n");
  }
}

// Before any registration can be read: the HotSync Manager's libraries
// missing, or Tessary for Windows not installed.
TEST_F(ConduitReportTest, NoHotSyncManagerOrNoTessaryForWindows) {
  Install(tool_);
  struct Case {
    const char* what;
    bool libraries;
    bool desktop;
    std::string hotSyncSection;
    ReportProblem problem;
    const char* guideSection;
  };
  const std::string palm = Win(palm_);
  // When the libraries cannot be loaded, the line about their functions is left out altogether.
  // The folder line is the same in both cases, because DesktopPath still names `palm_` even while
  // that folder is renamed.
  const Case cases[] = {
      {"no conduit manager", false, true,
       "  Folder (DesktopPath): " + palm +
           "\n"
           "  condmgr.dll:      could not be loaded\n"
           "  hsapi.dll:        could not be loaded\n"
           "  Tessary for Windows: settings there\n",
       ReportProblem::kNotBound, "Report: the HotSync Manager or Tessary for Windows"},
      {"no Tessary for Windows", true, false,
       "  Folder (DesktopPath): " + palm +
           "\n"
           "  condmgr.dll:      loaded\n"
           "  hsapi.dll:        loaded\n"
           "  Their functions:  all found\n"
           "  Tessary for Windows: settings missing (Software\\Lark Field\\Tessary\\General)\n",
       ReportProblem::kNoDesktop, "Report: the HotSync Manager or Tessary for Windows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path aside = root_.path() / "aside";
    if (!c.libraries) fs::rename(palm_, aside);
    if (!c.desktop) sim::TheRegistry().DeleteKey(kDesktopSettingsKey);
    const std::string report = Report(tool_);
    EXPECT_EQ(Section(report, "HotSync Manager"), c.hotSyncSection);
    // Without the conduit manager nothing registered can be read; what we
    // keep is still shown.
    const std::string date = Section(report, "Datebook conduit (date)");
    // Comparing the test's outcome with `!c.libraries` checks both directions at once: the line
    // has to open the section when the manager is gone, and must not do so when it is merely the
    // desktop settings that are missing.
    EXPECT_EQ(date.find("  Registered:       could not be read from the conduit manager\n") == 0,
              !c.libraries)
        << date;
    EXPECT_EQ(date.find("  Whose:            not known: what is registered, or what we keep, "
                        "could not be read\n") != std::string::npos,
              !c.libraries)
        << date;
    EXPECT_NE(date.find("  Journal:          in service\n"), std::string::npos) << date;
    EXPECT_EQ(Section(report, "Notifiers") == "  Entries:          could not be read\n",
              !c.libraries);
    EXPECT_NE(report.find("== Our files in this folder =="), std::string::npos);
    EXPECT_EQ(
        Section(report, "Likeliest problem"),
        ReportProblemText(c.problem, "", "") + "\nSee \"" + c.guideSection +
            "\" in the troubleshooting guide (troubleshooting.html in the program folder).\n");
    // The cases share one installation, so whatever a case took away is put back before the next.
    // Without this the second case would still run without the conduit manager and report the
    // wrong problem.
    if (!c.libraries) fs::rename(aside, palm_);
    if (!c.desktop) sim::TheRegistry().CreateKeyPath(kDesktopSettingsKey);
  }
}

// A folder the code page cannot spell in any form: the report still shows
// what is registered, says why nothing can be from this folder, and opens
// none of its files.
TEST_F(ConduitReportTest, AFolderWithoutASpelledName) {
  Install(tool_);
  const fs::path folder = root_.path() / "U\xC5\xBCytkownik";
  // The files really are in this folder, so the "(not read: ...)" lines expected below cannot be
  // mistaken for the answer to an empty folder.
  Deliver(folder);
  sim::SimFiles::ClearShortNames();
  std::string shown = Win(folder);
  // The letter is two bytes in UTF-8 and is shown as a single "?", so two bytes are replaced by
  // one.
  shown.replace(shown.find("\xC5\xBC"), 2, "?");
  const std::string report = Report(folder);
  EXPECT_EQ(report.substr(0, report.find("\n\n")),
            "Tessary conduit report\n"
            "This report only reads what is registered; it changed nothing.\n"
            "Program folder: " +
                shown +
                "\\\n"
                "Its name has a letter the code page lacks and no short name: nothing can be "
                "registered from it.");
  // `tool_` still exists with its programs, so the registration counts as another folder's
  // installation and not as one from a folder that is gone.
  EXPECT_NE(Section(report, "Tessary conduit (Tsry)")
                .find("  Whose:            ours, from another folder that still holds our "
                      "installation: " +
                      toolDir_ + "\n"),
            std::string::npos);
  for (const char* section : {"Our files in this folder", "Last lines of TESINSTALL.LOG",
                              "Last lines of TESREMOVE.LOG", "Last lines of TYCND.LOG"}) {
    EXPECT_EQ(Section(report, section),
              "  (not read: the folder has no name the code page can spell)\n")
        << section;
  }
}

// Without /QUIET: TESREPORT.TXT in the temporary folder, with CR LF line
// ends for Notepad, opened by the shell; a report that cannot be written or
// opened is told in a box and by the exit code, and changes nothing either.
TEST_F(ConduitReportTest, WithoutQuietTheReportIsWrittenAndOpened) {
  Install(tool_);
  const fs::path temp = root_.path() / "temp";
  fs::create_directories(temp);
  sim::SetEnvVar("TEMP", Win(temp));
  // The /QUIET output serves as the model for the file: the same text is expected in both, apart
  // from the line ends. It has to be taken while the installation is in the state the cases below
  // report on.
  const std::string expected = Report(tool_);
  std::string withCrLf;
  for (char c : expected) withCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string path = Win(temp) + "\\TESREPORT.TXT";
  struct Case {
    const char* what;
    bool folderThere;
    bool shellRefuses;
    int exitCode;
    std::string box;  // empty: none
  };
  const Case cases[] = {
      {"written and opened", true, false, kReportDone, ""},
      {"the shell refuses", true, true, kReportNotOpened,
       "The conduit report was written to " + path +
           ", but Windows could not open it. Open that file with Notepad."},
      {"the temporary folder is gone", false, false, kReportNotWritten,
       "The conduit report could not be written to " + path +
           ". Free some disk space, or start tesreport.exe /QUIET from a command prompt to see "
           "the report there."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removing the folder first keeps an earlier case's TESREPORT.TXT from passing for this one's.
    // In the last case it is not made again, which is what makes the write fail.
    fs::remove_all(temp);
    if (c.folderThere) fs::create_directories(temp);
    sim::TheUserInterface().Clear();
    // The fault hits the first attempt to open a file through the shell. The report is written
    // before that, so its content is checked in this case too, and the refused attempt still
    // appears as the first event.
    if (c.shellRefuses) sim::TheUserInterface().Faults().FailNth("ShellOpen", 1, 0);
    const Outside before = Snapshot(tool_);
    sim::SimModules::Default().SetModulePath(Win(tool_ / "tesreport.exe"));
    EXPECT_EQ(RunTesreport(""), c.exitCode);
    EXPECT_TRUE(Snapshot(tool_) == before);
    const auto& events = sim::TheUserInterface().Events();
    if (c.folderThere) {
      EXPECT_EQ(ReadText(temp / "TESREPORT.TXT"), withCrLf);
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.front().kind, sim::UiEvent::Kind::kShellOpen);
      EXPECT_EQ(events.front().file, path);
    }
    EXPECT_EQ(BoxTexts(),
              c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
  }
  // The variable belongs to the process, not to the fixture, and would otherwise point later tests
  // at a folder of this one.
  sim::UnsetEnvVar("TEMP");
}

}  // namespace
}  // namespace tes::testing

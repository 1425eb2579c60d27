// The conduit report, section by section; each section reads what it shows
// and notes the problems it sees, and the report ends with the first of
// them in the order of ReportProblem (the one that stops the most).
#include "tesinstall/conduit_report.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Shared/conduit_library.h"
#include "Shared/filesystem.h"
#include "platform/services.h"
#include "tesinstall/backup_file.h"
#include "tesinstall/conduit_calls.h"
#include "tesinstall/conduit_manager_api.h"
#include "tesinstall/install_marks.h"
#include "tesinstall/owed_copies.h"
#include "tesinstall/ownership.h"
#include "tesinstall/regserv.h"
#include "tesinstall/report_messages.h"
#include "tesinstall/sibling_journal.h"

namespace tes {
namespace {

using Registration = std::optional<CConduitRegistration>;

// The tail of a log read at most: a log's lines are short.
constexpr std::uint64_t kLogTailBytes = 16 * 1024;

const char* const kOurFiles[] = {"tessync.dll", "teswatch.dll", "tesinstall.exe", "tesremove.exe",
                                 "tesreport.exe"};
const char* const kOurLogs[] = {"TESINSTALL.LOG", "TESREMOVE.LOG", "TYCND.LOG"};

// Keeps an empty field recognisable in the report, where a bare label would look like a missing
// value.
std::string Shown(const std::string& text) { return text.empty() ? "(empty)" : text; }

const char* PhaseText(JournalPhase phase) {
  switch (phase) {
    case JournalPhase::kTakingOver:
      return "taking over (a run of tesinstall did not finish)";
    case JournalPhase::kInService:
      return "in service";
    case JournalPhase::kGivingBack:
      return "giving back (a run of tesremove did not finish)";
  }
  // Reached only by a value outside the three phases above.
  return "unknown";
}

// `unknown` says why a creator's owner is not known.
std::string WhoseText(const Ownership& ownership, const std::string& unknown) {
  // kUnknown leaves the switch for the shared last line, where the caller's reason is added.
  switch (ownership.whose) {
    case Whose::kNothing:
      return "nothing registered";
    case Whose::kOursHere:
      return "ours, from this folder";
    case Whose::kOursElsewhere:
      return "ours, from another folder that still holds our installation: " + ownership.folder;
    case Whose::kOursFolderGone:
      return "ours, from a folder that is gone: " + ownership.folder;
    case Whose::kGiveBackOwed:
      return "ours, with a give-back not finished";
    case Whose::kAnotherProgram:
      return "another program's";
    case Whose::kUnknown:
      break;
  }
  return "not known: " + unknown;
}

constexpr char kNotReadable[] = "what is registered, or what we keep, could not be read";

// Tells what tesremove would do if run from this folder. `sibling` changes the wording only for a
// conduit of ours from here or from a folder that is gone: the Datebook and Address Book sections
// pass true, the product's section false, since it has nothing to give back.
std::string TesremoveText(const Ownership& ownership, bool sibling) {
  switch (ownership.whose) {
    case Whose::kNothing:
      return "nothing to take out";
    case Whose::kOursHere:
    case Whose::kOursFolderGone:
      return sibling ? "takes it out and gives back what it replaced" : "takes it out";
    case Whose::kOursElsewhere:
      return "leaves it in force; tesremove in " + ownership.folder + " takes it out";
    case Whose::kGiveBackOwed:
      return "finishes the give-back";
    case Whose::kAnotherProgram:
      return "leaves it in force";
    case Whose::kUnknown:
      break;
  }
  return "decides at its start";
}

// Collects the report in text_ while the sections run in a fixed order. Earlier sections leave
// results for later ones: HotSyncManager sets desktopPath_ for LibraryFile, ProductConduit sets
// productOurs_ for Notifiers, and every section may call Note, whose winner Likeliest prints at
// the end. text_ is not cleared, so one object serves one report.
class Report {
 public:
  // `toolDirectory` must end in a backslash, because file names are appended to it directly; empty
  // means that the folder has no usable name. `shownDirectory` is only printed. `versions` is kept
  // by reference and must outlive the object.
  Report(const std::string& toolDirectory, const std::string& shownDirectory,
         FileVersions& versions)
      : tool_(toolDirectory), shown_(shownDirectory), versions_(versions) {}

  std::string Build() {
    Line("Tessary conduit report");
    Line("This report only reads what is registered; it changed nothing.");
    Line("Program folder: " + shown_);
    // Such a folder cannot be registered from, nor its files opened.
    if (tool_.empty()) {
      Line(
          "Its name has a letter the code page lacks and no short name: nothing can be "
          "registered from it.");
    }
    // Has to come before the conduit sections: it binds the library they read registrations
    // through and finds the folder in which bare library names are looked up.
    HotSyncManager();
    // Without the conduit manager what we keep is still shown.
    ProductConduit();
    SiblingConduit(kDatebookConduit);
    SiblingConduit(kAddressBookConduit);
    Notifiers();
    // Notifiers was the last section to ask the conduit manager; the sections after this work on
    // files and on what has been collected.
    ConduitManagerApi().Unbind();
    OurFiles();
    for (const char* log : kOurLogs) LogTail(log);
    Likeliest();
    return text_;
  }

 private:
  void Line(const std::string& line) { text_ += line + "\n"; }
  void Item(const std::string& label, const std::string& value) {
    std::string line = "  " + label + ":";
    // Values line up at column 20, and a longer label still gets one space. "User" makes 7
    // characters and is padded to 20; "Folder (DesktopPath)" makes 23 and is padded to 24.
    line.resize(std::max<std::size_t>(line.size() + 1, 20), ' ');
    Line(line + value);
  }
  void Heading(const std::string& heading) {
    Line("");
    Line("== " + heading + " ==");
  }
  void Note(ReportProblem problem, const std::string& name = "", const std::string& detail = "") {
    // The lower value of ReportProblem wins, and on a tie the one noted first stays. If the
    // libraries of both the Datebook and the Address Book conduit are missing, the report ends
    // with the Datebook's, whose section runs first.
    if (found_ && static_cast<int>(found_->problem) <= static_cast<int>(problem)) return;
    found_ = Found{problem, name, detail};
  }

  void HotSyncManager() {
    Heading("HotSync Manager");
    const std::optional<std::string> desktopPath = ReadDesktopPath();
    Item("Folder (DesktopPath)", desktopPath ? Shown(*desktopPath) : "not set");
    // A missing value and an empty one are shown differently above but count the same from here
    // on: bare library names are then not completed.
    desktopPath_ = desktopPath.value_or("");
    CConduitManagerApi& api = ConduitManagerApi();
    const RegResult bound = api.Bind(tool_);
    Item("condmgr.dll", api.CondMgrLoaded() ? "loaded" : "could not be loaded");
    Item("hsapi.dll", api.HsApiLoaded() ? "loaded" : "could not be loaded");
    // With a library not loaded, its functions are missing as a matter of course, and this line
    // would add nothing.
    if (api.CondMgrLoaded() && api.HsApiLoaded()) {
      Item("Their functions", api.Resolved() ? "all found" : "some missing");
    }
    bound_ = bound == kRegOk;
    // A failed binding does not end the report; the later sections say for themselves what they
    // could not read.
    if (!bound_) Note(ReportProblem::kNotBound);
    const bool desktop = IsDesktopInstalled();
    Item("Tessary for Windows",
         desktop ? std::string("settings there")
                 : std::string("settings missing (") + kDesktopSettingsKey + ")");
    if (!desktop) Note(ReportProblem::kNoDesktop);
  }

  void Fields(const CConduitRegistration& r) {
    Item("Library", Shown(r.name));
    Item("Directory", Shown(r.directory));
    Item("Remote database", Shown(r.remote));
    Item("File", Shown(r.file));
    Item("Integrate", std::to_string(r.integrate));
    Item("Info", Shown(r.info));
    Item("Priority", std::to_string(r.priority));
    Item("User", Shown(r.user));
    Item("Title", Shown(r.title));
    Item("Module", Shown(r.module));
    Item("Argument", Shown(r.argument));
  }

  // The registration in force, its library file and the mark; answers the
  // registration (none when nothing is registered or it cannot be read).
  Registration InForce(const ConduitDefinition& conduit, bool* readable) {
    // There are three outcomes: unreadable, readable with nothing registered, and readable with a
    // registration. The returned value is empty in the first two, so callers need `readable` to
    // tell them apart.
    Registration inForce;
    *readable = ReadRegistration(conduit.creator, &inForce) == kRegOk;
    if (!*readable) {
      Item("Registered", "could not be read from the conduit manager");
      // Drops anything a failed read may have left, so that it is not taken for a registration.
      inForce.reset();
    } else if (!inForce) {
      Item("Registered", "no");
    } else {
      Item("Registered", "yes");
      Fields(*inForce);
      LibraryFile(conduit, inForce->name);
    }
    // Shown even when the registration could not be read, since the mark is looked up by creator
    // alone.
    Item("Installation mark", HasInstallMark(conduit.creator) ? "there" : "not there");
    return inForce;
  }

  // Whether the registered library is there and a 32-bit conduit library;
  // read as data, never loaded.
  void LibraryFile(const ConduitDefinition& conduit, const std::string& name) {
    std::string path = name;
    // A bare file name is the HotSync Manager's to find: in its own folder.
    if (!path.empty() && path.find('\\') == std::string::npos &&
        path.find(':') == std::string::npos && !desktopPath_.empty()) {
      // With a DesktopPath of C:\Palm the name d.dll becomes C:\Palm\d.dll. A name with a
      // backslash or a colon is checked as it stands.
      path = desktopPath_ + "\\" + path;
    }
    // An empty name counts as a missing library, and the note then shows "(empty)" in place of a
    // path.
    if (path.empty() || !FileExists(path)) {
      Item("Library file", "missing");
      Note(ReportProblem::kLibraryMissing, conduit.displayName, Shown(path));
      return;
    }
    const auto facts = InspectConduitLibraryFile(*CurrentServices().files, path);
    if (!facts) {
      // No problem is noted here: a file that could not be read gives no evidence that it is the
      // wrong kind.
      Item("Library file", "there, but could not be read");
    } else if (facts->verdict == ConduitLibraryVerdict::kConduit) {
      Item("Library file", "there, a 32-bit conduit library");
    } else {
      const std::string what = DescribeConduitLibraryVerdict(*facts);
      Item("Library file", "there, but " + what);
      Note(ReportProblem::kLibraryNotConduit, conduit.displayName, path + " is " + what);
    }
  }

  void Verdict(const Ownership& ownership, bool sibling, const std::string& unknown) {
    Item("Whose", WhoseText(ownership, unknown));
    Item("tesremove here", TesremoveText(ownership, sibling));
  }

  void ProductConduit() {
    const ConduitDefinition& conduit = kTypConduit;
    Heading(std::string("Tessary conduit (") + conduit.creator + ")");
    bool readable = false;
    const Registration inForce = InForce(conduit, &readable);
    // Stays kUnknown unless both reads below succeed, so a failed read is not reported as "nothing
    // registered".
    Ownership ownership{Whose::kUnknown, {}};
    RegisteredName registered;
    if (readable && ReadRegisteredName(conduit.creator, &registered) == kRegOk) {
      ownership = DecideProductOwnership(registered, tool_);
    }
    Verdict(ownership, false, kNotReadable);
    // True for this folder alone. Notifiers looks for the notifier of this folder, so an
    // installation elsewhere must not make it report one as missing.
    productOurs_ = ownership.whose == Whose::kOursHere;
    switch (ownership.whose) {
      case Whose::kNothing:
        Note(ReportProblem::kProductNotRegistered);
        break;
      case Whose::kAnotherProgram:
        Note(ReportProblem::kProductOtherProgram);
        break;
      case Whose::kOursElsewhere:
        Note(ReportProblem::kProductElsewhere, "", ownership.folder);
        break;
      case Whose::kOursFolderGone:
        Note(ReportProblem::kProductFolderGone, "", ownership.folder);
        break;
      // Ours from here needs no note, and an unknown owner is explained by the "Whose" line alone.
      default:
        break;
    }
  }

  // Finds the owner in stages: the journal in the registry, then a journal recovered from the
  // copies, then signs of an earlier version's records, and only without any of these the
  // registration by itself. A stage that cannot decide leaves the owner kUnknown and puts its
  // reason in `unknown`, which Verdict prints.
  void SiblingConduit(const ConduitDefinition& conduit) {
    Heading(std::string(conduit.displayName) + " (" + conduit.creator + ")");
    bool readable = false;
    const Registration inForce = InForce(conduit, &readable);
    SiblingJournal journal;
    std::string damaged;
    const JournalFound found = ReadSiblingJournal(conduit.creator, &journal, &damaged);
    // The journal, or what the next run of ours takes for it.
    std::optional<SiblingJournal> kept;
    // `kept` stays empty for the other results, because `journal` then holds nothing to rely on.
    if (found == JournalFound::kRead) kept = journal;
    Ownership ownership{Whose::kUnknown, {}};
    std::string unknown = kNotReadable;
    // If the registry refused the journal, nothing is decided: without knowing what it says, a
    // conduit of ours could pass for another program's.
    if (readable && found != JournalFound::kUnknown) {
      // The copies are consulted only when the registry's own journal was not read; that journal
      // takes precedence.
      if (!kept) kept = JournalFromCopies(damaged, tool_, inForce, conduit);
      const std::string earlier =
          "records of an earlier version, which the next run of tesinstall or tesremove takes in";
      if (kept) {
        ownership = DecideSiblingOwnership(kept, inForce, tool_, conduit);
        if (ownership.whose == Whose::kUnknown) {
          // Taken over: the next run tells it and drops our records, and
          // what is in force stays.
          Note(ReportProblem::kSiblingTakenOver, conduit.displayName);
          // Replaces kUnknown so that Verdict names the present holder. The problem has to be
          // noted before this, because the switch below adds nothing for either of these two
          // values.
          ownership = {inForce ? Whose::kAnotherProgram : Whose::kNothing, {}};
        }
      } else if (found == JournalFound::kNewer) {
        unknown = "a newer version of Tessary's tools keeps it, and only they change it";
      } else if (found == JournalFound::kDamaged) {
        unknown =
            "what we kept is damaged; the next run rebuilds it from the backup file beside "
            "the installation, or keeps it aside";
        Note(ReportProblem::kRecordUnreadable, conduit.displayName);
      } else if (EarlierVersionRecords(conduit, inForce)) {
        // Such records can change the answer, so the owner is left open instead of being judged
        // from the registration alone.
        unknown = earlier;
      } else {
        ownership = DecideSiblingOwnership(std::nullopt, inForce, tool_, conduit);
      }
    }
    Verdict(ownership, true, unknown);
    switch (ownership.whose) {
      case Whose::kGiveBackOwed:
        Note(ReportProblem::kGiveBackOwed, conduit.displayName);
        break;
      case Whose::kOursElsewhere:
        Note(ReportProblem::kSiblingElsewhere, conduit.displayName, ownership.folder);
        break;
      case Whose::kOursFolderGone:
        Note(ReportProblem::kSiblingFolderGone, conduit.displayName, ownership.folder);
        break;
      default:
        break;
    }
    // Receives `found` as well as `kept`, since a journal recovered from copies is presented
    // differently from one read in the registry.
    Replaced(conduit, found, kept);
  }

  // An earlier version's values, backup files or mark without a journal,
  // which the next run takes in (and only then decides from).
  bool EarlierVersionRecords(const ConduitDefinition& conduit, const Registration& inForce) {
    for (LegacyValue value : kLegacyValues) {
      if (ReadLegacyValue(conduit.creator, value)) return true;
    }
    // An earlier version may have run from another folder, so the backup file is also looked for
    // beside the library now in force.
    std::vector<std::string> places = {SharedBackupPath(tool_, conduit)};
    if (inForce) places.push_back(SharedBackupPath(PathDirectory(inForce->name), conduit));
    CConduitRegistration ignored;
    // A damaged backup file counts as well: anything but kMissing shows that a record was kept.
    // The content itself is not used.
    const bool backup = std::any_of(places.begin(), places.end(), [&](const std::string& place) {
      return ReadBackupFile(place, &ignored) != BackupFile::kMissing;
    });
    // A copy of a journal that is gone, too damaged to be taken in whole.
    std::vector<std::uint8_t> bytes;
    if (ReadWholeFile(JournalCopyPath(tool_, conduit), &bytes) != FileFound::kMissing) return true;
    // The mark alone is not enough; the library in force must also carry the file name of our
    // conduit.
    return backup || (HasInstallMark(conduit.creator) && inForce &&
                      PathFileName(inForce->name) == conduit.library);
  }

  // The empty text for kRead is not shown, because Replaced asks only about the other results.
  static const char* JournalText(JournalFound found) {
    switch (found) {
      case JournalFound::kRead:
        return "";
      case JournalFound::kMissing:
        return "none in the registry";
      case JournalFound::kDamaged:
        return "damaged";
      case JournalFound::kNewer:
        return "of a newer version of Tessary's tools";
      case JournalFound::kUnknown:
        break;
    }
    return "could not be read (refused by the registry)";
  }

  void Replaced(const ConduitDefinition& conduit, JournalFound found,
                const std::optional<SiblingJournal>& kept) {
    Line("  What we replaced and will give back:");
    if (found == JournalFound::kUnknown)
      Note(ReportProblem::kRecordUnreadable, conduit.displayName);
    // A journal missing from the registry but recovered reads "none in the registry; the next run
    // takes in its copy, which shows:", and the rows below then describe the copy.
    if (found != JournalFound::kRead) {
      Item("Journal", std::string(JournalText(found)) +
                          (kept ? "; the next run takes in its copy, which shows:" : ""));
    }
    if (!kept) {
      // Only a missing journal allows this statement. A damaged, newer or refused one may well
      // hold something, so its "Journal" line has to suffice.
      if (found == JournalFound::kMissing) Item("Held", "nothing of another program's");
      return;
    }
    // For a recovered journal the label "Journal" is already taken by the line above, so the phase
    // gets a label of its own.
    Item(found == JournalFound::kRead ? "Journal" : "Phase", PhaseText(kept->phase));
    Item("Its folder", Shown(kept->folder));
    if (!kept->formerFolder.empty()) Item("Former folder", kept->formerFolder);
    if (!kept->image) {
      Item("Before-image", "nothing was in force; nothing to give back");
    } else {
      Line("  Before-image:");
      Fields(*kept->image);
    }
    Copies(conduit, *kept);
  }

  // A copy of this folder's own journal beside a journal of another folder,
  // holding another before-image: tesremove here gives that back too, once
  // the journal is done.
  void OwnCopyHere(const ConduitDefinition& conduit, const SiblingJournal& kept,
                   const std::string& folder) {
    // In this case Copies has already shown this folder's copy. The second test catches one folder
    // spelled in two ways.
    if (EqualNoCase(folder, tool_) || CurrentServices().files->SameFolder(folder, tool_)) return;
    const std::string path = JournalCopyPath(tool_, conduit);
    std::vector<std::uint8_t> bytes;
    // An absent, unreadable or damaged copy is passed over in silence: this line is an addition,
    // printed only for a give-back that can be shown.
    if (ReadWholeFile(path, &bytes) != FileFound::kRead) return;
    const auto copy = DecodeSiblingJournal(bytes.data(), bytes.size());
    // The copy must have a before-image, or it owes nothing, and must name this folder as its own,
    // or it is not this folder's journal.
    if (!copy || !copy->image ||
        !(EqualNoCase(copy->folder, tool_) ||
          CurrentServices().files->SameFolder(copy->folder, tool_)))
      return;
    // If the journal has no before-image, any image in the copy is a further give-back. Otherwise
    // the two are compared with their creators made equal, so that a difference in that field
    // alone does not count.
    if (kept.image) {
      CConduitRegistration a = *copy->image, b = *kept.image;
      a.creator = b.creator;
      if (a == b) return;
    }
    Item("This folder's copy",
         path + ": owes another give-back; tesremove here gives it back after the journal");
  }

  // The copies beside the installation: the journal's bytes, and the backup
  // file the earlier versions read.
  void Copies(const ConduitDefinition& conduit, const SiblingJournal& kept) {
    // Where the runs keep them: beside the journal's folder, or once that is
    // gone, in the folder of the run.
    std::string folder = kept.folder;
    if (folder.size() > 1 && !FileExists(folder.substr(0, folder.size() - 1))) folder = tool_;
    const std::string copyPath = JournalCopyPath(folder, conduit);
    std::vector<std::uint8_t> bytes;
    switch (ReadWholeFile(copyPath, &bytes)) {
      case FileFound::kMissing:
        Item("Journal copy", copyPath + ": none");
        break;
      case FileFound::kUnreadable:
        Item("Journal copy", copyPath + ": could not be read");
        break;
      case FileFound::kRead: {
        // Compared as decoded journals, not as raw bytes; bytes that do not decode count as
        // damaged.
        const auto copy = DecodeSiblingJournal(bytes.data(), bytes.size());
        Item("Journal copy", copyPath + (!copy           ? ": damaged"
                                         : *copy == kept ? ": agrees with the journal"
                                                         : ": differs from the journal"));
        break;
      }
    }
    OwnCopyHere(conduit, kept, folder);
    const std::string backupPath = SharedBackupPath(folder, conduit);
    CConduitRegistration backup;
    switch (ReadBackupFile(backupPath, &backup)) {
      case BackupFile::kMissing:
        Item("Backup file", backupPath + ": none");
        return;
      case BackupFile::kUnusable:
        Item("Backup file", backupPath + ": damaged");
        return;
      case BackupFile::kRead:
        break;
    }
    // The creator is set to this conduit's on both sides, so a different one in the file or the
    // image does not make them disagree.
    backup.creator = conduit.creator;
    // Stays false when the journal has no before-image: a backup file found beside it then has
    // nothing to agree with.
    bool agrees = false;
    if (kept.image) {
      CConduitRegistration image = *kept.image;
      image.creator = conduit.creator;
      agrees = image == backup;
    }
    Item("Backup file", backupPath + (agrees ? ": agrees with the journal"
                                             : ": differs from the journal (another user's?)"));
  }

  void Notifiers() {
    Heading("Notifiers");
    std::vector<std::string> paths;
    // Leaves before the check at the end, because a list that could not be read does not prove
    // that our notifier is missing.
    if (ListNotifiers(&paths) != kRegOk) {
      Item("Entries", "could not be read");
      return;
    }
    if (paths.empty()) Item("Entries", "none");
    bool ours = false;
    for (const std::string& path : paths) {
      const bool here = SamePath(path, tool_ + kNotifierFileName);
      ours = ours || here;
      Line("  " + path + (here ? "  (ours, from this folder)" : ""));
    }
    // Depends on ProductConduit having run. Where the product is not registered from this folder,
    // a missing notifier is no problem to report.
    if (productOurs_ && !ours) Note(ReportProblem::kNotifierMissing);
  }

  // False, with a line that says so, where the folder has no usable name.
  bool FolderReadable() {
    // Callers print their heading first, so the section still appears, with the reason why it is
    // empty.
    if (!tool_.empty()) return true;
    Line("  (not read: the folder has no name the code page can spell)");
    return false;
  }

  void OurFiles() {
    Heading("Our files in this folder");
    if (!FolderReadable()) return;
    for (const char* file : kOurFiles) {
      const std::string path = tool_ + file;
      std::string state = "not there";
      if (FileExists(path)) {
        const std::optional<std::string> version = versions_.VersionOf(path);
        // A file whose version cannot be had is still reported as present, so it is not mistaken
        // for a missing one.
        state = version ? "version " + *version : "there, without a version";
      }
      Item(file, state);
    }
  }

  void LogTail(const char* name) {
    Heading(std::string("Last lines of ") + name);
    if (!FolderReadable()) return;
    auto file = CurrentServices().files->Open(tool_ + name, OpenMode::kReadBesideWriters);
    const std::optional<std::uint64_t> size = file ? file->Size() : std::nullopt;
    // A log whose size cannot be told is treated like one that cannot be opened.
    if (!file || !size) {
      Line("  (no log)");
      return;
    }
    // A log of 20000 bytes is read from 20000 - 16384 = 3616; one of up to 16384 bytes is read
    // whole.
    const std::uint64_t start = *size > kLogTailBytes ? *size - kLogTailBytes : 0;
    std::string bytes(static_cast<std::size_t>(*size - start), '\0');
    std::size_t got = 0;
    if (!file->Seek(start) || !file->Read(bytes.data(), bytes.size(), &got)) {
      Line("  (could not be read)");
      return;
    }
    // Cuts the buffer to what was really read; otherwise its zero filling would end up in the last
    // line.
    bytes.resize(got);
    std::vector<std::string> lines;
    std::string line;
    // Carriage returns are dropped wherever they stand, so logs with either kind of line ending
    // give the same lines.
    for (char c : bytes) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else if (c != '\r') {
        line += c;
      }
    }
    // Keeps a last line that has no line end yet.
    if (!line.empty()) lines.push_back(line);
    // A tail cut inside a line starts with the next whole one.
    if (start > 0 && !lines.empty()) lines.erase(lines.begin());
    if (lines.empty()) Line("  (empty)");
    // The comparison comes first because the sizes are unsigned: subtracting from a shorter list
    // would wrap round to a huge index.
    const std::size_t first = lines.size() > kReportLogLines ? lines.size() - kReportLogLines : 0;
    for (std::size_t i = first; i < lines.size(); ++i) Line("  " + lines[i]);
  }

  // Must run after all the other sections, since any of them may still note a more serious
  // problem. If none was noted, kNone supplies both the text and the guide section.
  void Likeliest() {
    Heading("Likeliest problem");
    const Found found = found_.value_or(Found{ReportProblem::kNone, "", ""});
    Line(ReportProblemText(found.problem, found.name, found.detail));
    Line(std::string("See \"") + ReportGuideSection(found.problem) +
         "\" in the troubleshooting guide (troubleshooting.html in the program folder).");
  }

  // The one problem kept so far. `name` and `detail` fill in its text and stay empty where the
  // caller of Note gave none.
  struct Found {
    ReportProblem problem;
    std::string name;
    std::string detail;
  };

  std::string tool_;
  std::string shown_;
  FileVersions& versions_;
  std::string desktopPath_;
  std::string text_;
  bool bound_ = false;
  bool productOurs_ = false;
  std::optional<Found> found_;
};

}  // namespace

// Binds and then unbinds the shared ConduitManagerApi(), so a caller that had bound it before must
// bind it again afterwards.
std::string BuildConduitReport(const std::string& toolDirectory, const std::string& shownDirectory,
                               FileVersions& versions) {
  return Report(toolDirectory, shownDirectory, versions).Build();
}

}  // namespace tes

// hotsync: a stand-in HotSync Manager. Loads the conduit library, asks its
// name, version and information, builds the sync properties record, runs
// OpenConduit against a handheld kept as a directory of PDB files, saves the
// handheld back and prints the HotSync log as the user would see it, with the
// cost of the link.
//
// Natively Tessary for Windows is the simulated application in this process
// (it shares the simulated world with the conduit library); in the Windows
// build it is whatever is installed and running (the stand-in program ty.exe).
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "TY_Conduit/conduit_exports.h"
#include "TY_Conduit/hotsync_records.h"
#include "platform/services.h"
#include "standins/hslog/hotsync_log_recorder.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tools/common/command_line.h"
#include "tools/common/tool_files.h"
#include "tools/hotsync/hotsync_report.h"

#if !defined(_WIN32)
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_registry.h"
#include "standins/desktop/desktop_app.h"
#include "standins/desktop/scenario_line.h"
#include "standins/desktop/scenario_names.h"
#include "standins/handheld/outline_builder.h"
#endif

namespace fs = std::filesystem;
using namespace tes;

namespace {

constexpr char kTool[] = "hotsync";

// Exit codes (docs/simulator.md lists them in its table of the tools).
constexpr int kExitOpenConduitFailed = 1;  // OpenConduit (or ConfigureConduit) returned non-zero
constexpr int kExitConduitFailure = 2;     // the conduit reported a failure in the HotSync log
constexpr int kExitCannotRun = 3;          // conduit, handheld, scenario or work folder unusable

constexpr char kUsage[] =
    "usage: hotsync --handheld DIR [options]\n"
    "       hotsync --configure [--conduit FILE] [--sync-type N]\n"
    "Runs one HotSync through the conduit library against a handheld kept as a folder\n"
    "of PDB files, and prints the HotSync log as the user would see it.\n"
    "  --handheld DIR     the handheld: a folder of PDB files, saved back after the run\n"
    "  --work DIR         the PC side: DIR/user is the conduit's folder for this user\n"
    "                     (default: hotsync-work)\n"
    "  --conduit FILE     the conduit library (default: beside this program)\n"
    "  --sync-type N      0 or 1 synchronize, 6 do nothing, others: no synchronization\n"
    "  --card N           handheld memory card number, 0 to 255 (default 0)\n"
    "  --rounds N         continuation rounds the handheld application asks for (default 0)\n"
    "  --no-save          leave the PDB files as they were\n"
    "  --read-size MODE   record size the Sync Manager reports after a read: actual\n"
    "                     (default), unset (left at 0), beyond (more than the buffer)\n"
    "  --configure        show the conduit's HotSync action dialog for the sync type\n"
    "                     and print what it wrote back; no HotSync (Windows build only)\n"
#if !defined(_WIN32)
    "  --scenario FILE    Tessary for Windows' scenario: answers, log lines, edits\n"
    "                     (docs/simulator.md)\n"
    "  --desktop MODE     startable (default: the conduit starts it), running, absent\n"
    "  --show-outline     print the handheld outline before and after\n"
#endif
    "  --help             print this text\n"
    "  --version          print the version\n"
    "Exit code: 0 the HotSync ended well, 1 OpenConduit returned non-zero, 2 the conduit\n"
    "reported a failure, 3 the conduit, handheld, scenario or work folder could not be\n"
    "used, 64 a command line it cannot use.\n";

struct Options {
  fs::path handheld;
  fs::path work = "hotsync-work";
  fs::path conduit;
  std::int32_t syncType = 0;
  int card = 0;
  int rounds = 0;
  bool save = true;
  std::int32_t readSize = 0;  // SyncSimSetReadSizeReport's mode
  fs::path scenario;
  std::string desktop = "startable";
  bool showOutline = false;
  bool configure = false;
  bool help = false;
  bool version = false;
};

Options Parse(int argc, char** argv) {
  Options options;
  tools::Arguments args(argc, argv);
  while (!args.Done()) {
    const std::string arg = args.Next();
    if (arg == "--handheld") {
      options.handheld = args.Value(arg, "a folder of PDB files");
    } else if (arg == "--work") {
      options.work = args.Value(arg, "a folder for the PC side");
    } else if (arg == "--conduit") {
      options.conduit = args.Value(arg, "the conduit library file");
    } else if (arg == "--sync-type") {
      options.syncType = static_cast<std::int32_t>(
          args.Number(arg, INT32_MIN, INT32_MAX,
                      "a whole number: 0 or 1 synchronize, 6 do nothing, others no "
                      "synchronization"));
    } else if (arg == "--card") {
      options.card = static_cast<int>(args.Number(arg, 0, 255, "a whole number from 0 to 255"));
    } else if (arg == "--rounds") {
      options.rounds =
          static_cast<int>(args.Number(arg, 0, INT32_MAX, "a whole number, 0 or more"));
    } else if (arg == "--no-save") {
      options.save = false;
    } else if (arg == "--read-size") {
      const std::string mode = args.Choice(arg, {"actual", "unset", "beyond"});
      options.readSize = mode == "actual" ? 0 : mode == "unset" ? 1 : 2;
#if !defined(_WIN32)
    } else if (arg == "--scenario") {
      options.scenario = args.Value(arg, "a scenario file (docs/simulator.md)");
    } else if (arg == "--desktop") {
      options.desktop = args.Choice(arg, {"startable", "running", "absent"});
    } else if (arg == "--show-outline") {
      options.showOutline = true;
#else
    } else if (arg == "--scenario" || arg == "--desktop" || arg == "--show-outline") {
      throw tools::UsageError(arg +
                              " is an option of the native build; here Tessary for Windows is "
                              "ty.exe, which reads its scenario from the file that "
                              "TES_TY_SCENARIO names (default ty_scenario.txt beside it)");
#endif
    } else if (arg == "--configure") {
      options.configure = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      throw tools::Arguments::Unknown(arg);
    }
  }
  if (options.help || options.version || options.configure) return options;
  if (options.handheld.empty()) {
    throw tools::UsageError("--handheld DIR is needed: the handheld, a folder of PDB files");
  }
  if (options.desktop == "absent" && !options.scenario.empty()) {
    throw tools::UsageError("--scenario has no effect with --desktop absent");
  }
  return options;
}

// Paths as the Windows-side code expects them: natively the backslash form
// of the absolute host path (the simulated file seam maps it back).
std::string PcPath(const fs::path& host) {
#if defined(_WIN32)
  return fs::absolute(host).string();
#else
  return sim::SimFiles::WindowsPath(fs::absolute(host).lexically_normal().string());
#endif
}

fs::path DefaultConduit(const char* argv0) {
#if defined(_WIN32)
  const char* name = "tessync.dll";
#else
  const char* name = "tessync.so";
#endif
  std::error_code ignored;
  fs::path self = fs::canonical(argv0, ignored);
  return self.empty() ? fs::path(name) : self.parent_path() / name;
}

void ProgressNeverCalled() {}

struct Conduit {
  Modules::Library library = 0;
  OpenConduitFn open = nullptr;
  GetConduitNameFn name = nullptr;
  GetConduitVersionFn version = nullptr;
  GetConduitInfoFn info = nullptr;
  ConfigureConduitFn configure = nullptr;
};

bool LoadConduit(const fs::path& path, Conduit* conduit, std::string* error) {
  Modules* modules = CurrentServices().modules;
  if (!modules) {
    *error = "no module loader";
    return false;
  }
  conduit->library = modules->LoadLibraryByPath(PcPath(path));
  if (!conduit->library) {
    const std::string reason = modules->LastLoadFailure();
    *error = "cannot load the conduit library " + path.string() +
             (reason.empty() ? std::string() : ": " + reason);
    return false;
  }
  const auto symbol = [&](const char* name) { return modules->Symbol(conduit->library, name); };
  conduit->open = reinterpret_cast<OpenConduitFn>(symbol("OpenConduit"));
  conduit->name = reinterpret_cast<GetConduitNameFn>(symbol("GetConduitName"));
  conduit->version = reinterpret_cast<GetConduitVersionFn>(symbol("GetConduitVersion"));
  conduit->info = reinterpret_cast<GetConduitInfoFn>(symbol("GetConduitInfo"));
  conduit->configure = reinterpret_cast<ConfigureConduitFn>(symbol("ConfigureConduit"));
  if (!conduit->open || !conduit->name || !conduit->version || !conduit->info ||
      !conduit->configure) {
    *error = path.string() + " is not a conduit library: it lacks a conduit's exported functions";
    return false;
  }
  return true;
}

void DescribeConduit(const Conduit& conduit, const fs::path& path) {
  char name[40] = {};
  conduit.name(name, sizeof name - 1);
  std::cout << "Conduit " << name << ", version " << conduit.version() << " (" << path.string()
            << ")\n";
  char infoName[80] = {};
  std::uint32_t size = sizeof infoName - 1;
  const std::uint32_t request[2] = {1, 80};
  const std::int32_t nameResult =
      conduit.info(0, const_cast<std::uint32_t*>(request), infoName, &size);
  std::uint32_t value = 0;
  std::uint32_t valueSize = 4;
  const std::int32_t mfcResult = conduit.info(1, nullptr, &value, &valueSize);
  const std::uint32_t mfc = value;
  const std::int32_t actionResult = conduit.info(2, nullptr, &value, &valueSize);
  std::cout << "  information: name "
            << (nameResult == 0 ? std::string(infoName) : "error " + std::to_string(nameResult))
            << ", platform value "
            << (mfcResult == 0 ? std::to_string(mfc) : "error " + std::to_string(mfcResult))
            << ", default action "
            << (actionResult == 0 ? (value == 0 ? "synchronize" : std::to_string(value))
                                  : "error " + std::to_string(actionResult))
            << "\n";
}

std::vector<tools::LogLine> HotSyncLogLines() {
  std::vector<tools::LogLine> lines;
  const std::int32_t count = HsLogSimCount();
  for (std::int32_t i = 0; i < count; ++i) {
    std::vector<char> text(70000);
    std::int32_t type = 0;
    if (HsLogSimGet(i, text.data(), static_cast<std::int32_t>(text.size()), &type) != 0) continue;
    lines.push_back({text.data(), type});
  }
  return lines;
}

// Makes the folder and its parents; false, after saying why, when it cannot.
bool MakeFolder(const fs::path& folder) {
  std::error_code ec;
  // The nearest part of the path that exists must be a folder.
  for (fs::path part = folder; !part.empty(); part = part.parent_path()) {
    if (fs::exists(part, ec)) {
      if (!fs::is_directory(part, ec)) {
        std::cerr << kTool << ": cannot make the folder " << folder.string() << ": "
                  << part.string() << " is a file, not a folder\n";
        return false;
      }
      break;
    }
    if (part == part.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    std::cerr << kTool << ": cannot make the folder " << folder.string() << ": " << ec.message()
              << "\n";
    return false;
  }
  return true;
}

// True when the folder holds a PDB file: a handheld without one is a wrong
// folder far more often than a wish to synchronize an empty handheld.
bool HoldsPdbFiles(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string extension = it->path().extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".pdb") return true;
  }
  return false;
}

#if !defined(_WIN32)
void PrintOutline(const char* when) {
  const sim::SimDatabase* outline = sim::Handheld().Find(sim::kOutlineDbName);
  std::cout << "Outline " << when << ":\n";
  std::vector<sim::SimItem> items;
  std::string error;
  if (!outline || !sim::DecodeOutline(*outline, items, error)) {
    std::cout << "  (" << (outline ? error : "no outline database") << ")\n";
    return;
  }
  std::vector<tools::OutlineLine> lines;
  for (const sim::SimItem& item : items) {
    lines.push_back({item.caption, item.text, item.level, item.syncbase});
  }
  std::cout << tools::RenderOutline(lines);
}

const char* KindName(std::int32_t kind) {
  switch (kind) {
    case 4:
      return "MSG_SYNC_FILE";
    case 6:
      return "MSG_VERSION";
    case 7:
      return "MSG_FIND_SYNCBASE";
    case 8:
      return "MSG_SYNCBASE_INFO";
    case 9:
      return "MSG_SYNC_END";
    default:
      return "message";
  }
}

std::vector<sim::SimItem> HandheldOutline() {
  std::vector<sim::SimItem> items;
  std::string ignored;  // an outline that does not decode has no syncbase to name
  const sim::SimDatabase* outline = sim::Handheld().Find(sim::kOutlineDbName);
  if (outline == nullptr || !sim::DecodeOutline(*outline, items, ignored)) items.clear();
  return items;
}

// The scenario's lines, each checked for its form and for the syncbases and
// items it names (those of the loaded handheld), applied to the desktop.
bool ApplyScenario(const fs::path& path, sim::DesktopAppCore& core) {
  std::string text;
  std::string error;
  if (!tools::ReadWholeFile(path, &text, &error)) {
    std::cerr << kTool << ": cannot read the scenario " << path.string() << ": " << error << "\n";
    return false;
  }
  text = sim::WithoutByteOrderMark(std::move(text));
  sim::ScenarioNames names(HandheldOutline());
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    sim::ScenarioLine parsed;
    if (!sim::ParseScenarioLine(line, &parsed, &error)) {
      std::cerr << path.string() << ":" << number << ": " << error << "\n";
      return false;
    }
    error = names.Check(parsed);
    if (!error.empty()) {
      std::cerr << path.string() << ":" << number << ": " << error << "\n";
      return false;
    }
    core.Apply(parsed);
  }
  return true;
}

// Tessary for Windows on a simulated PC whose drive C: is <work>/pc.
bool SetUpDesktop(const Options& options, sim::DesktopApp& app) {
  const fs::path pc = options.work / "pc";
  if (!MakeFolder(pc / "Program Files" / "Tessary")) return false;
  sim::SimFiles::MapDrive('C', fs::absolute(pc).string());
  if (options.desktop == "absent") return true;
  app.Install(sim::DesktopInstallation{});
  if (options.desktop == "running") app.Run("Outline.wd2");
  return options.scenario.empty() || ApplyScenario(options.scenario, app.Core());
}
#endif

#if defined(_WIN32)
// What the HotSync Manager does when the user changes the conduit's action:
// ConfigureConduit with the sync preference record. 0 when the user chose OK.
int Configure(const Conduit& conduit, std::int32_t syncType) {
  std::vector<std::uint8_t> prefs(kSyncPreferenceSize, 0);
  WritePrefsInt(prefs.data(), kPrefsSyncTypeOffset, syncType);
  const std::int32_t result = conduit.configure(prefs.data());
  std::cout << "ConfigureConduit returned " << result << ": sync type "
            << ReadPrefsInt(prefs.data(), kPrefsSyncTypeOffset) << ", preference kind "
            << ReadPrefsInt(prefs.data(), kPrefsKindOffset) << "\n";
  return result == 0 ? 0 : kExitOpenConduitFailed;
}
#else
// The simulated platform draws no windows: its dialog could only report a
// cancel. Where the dialog can be seen instead.
int NoActionDialog() {
  std::cerr << kTool
            << ": the HotSync action dialog exists only in the Windows build. See it there:\n"
               "  scripts/screenshot-action-dialog.sh         draws it under Wine into "
               "docs/action-dialog.png\n"
               "  build/windows/bin/hotsync.exe --configure   opens it on Windows (or under "
               "Wine with a display)\n";
  return tools::kExitUsage;
}
#endif

int Run(const Options& options, const char* argv0) {
  const fs::path conduitPath = options.conduit.empty() ? DefaultConduit(argv0) : options.conduit;
  Conduit conduit;
  std::string error;
  if (!LoadConduit(conduitPath, &conduit, &error)) {
    std::cerr << kTool << ": " << error << "\n";
    return kExitCannotRun;
  }
  DescribeConduit(conduit, conduitPath);
#if defined(_WIN32)
  if (options.configure) return Configure(conduit, options.syncType);
#endif

  char message[512] = {};
  SyncSimReset();
  if (SyncSimLoadHandheld(options.handheld.string().c_str(), message, sizeof message) != 0) {
    std::cerr << kTool << ": cannot load the handheld: " << message << "\n";
    return kExitCannotRun;
  }
  if (!HoldsPdbFiles(options.handheld)) {
    std::cerr << kTool << ": cannot load the handheld: " << options.handheld.string()
              << ": no PDB file in this folder (make_handheld writes one; the example is "
                 "examples/handheld)\n";
    return kExitCannotRun;
  }
  SyncSimSetContinuationRounds(options.rounds);
  SyncSimSetReadSizeReport(options.readSize);
  HsLogSimClear();

  const fs::path userDir = options.work / "user";
  if (!MakeFolder(userDir)) return kExitCannotRun;
#if !defined(_WIN32)
  sim::DesktopApp desktop(sim::TheRegistry(), sim::TheDesktopWindows());
  if (!SetUpDesktop(options, desktop)) return kExitCannotRun;
  if (options.showOutline) PrintOutline("before the HotSync");
#endif

  SyncProperties props;
  props.syncType = options.syncType;
  props.path = PcPath(userDir) + "\\";
  props.localName = "Tessary.ppd";
  props.userName = "Demo User";
  props.cardNumber = static_cast<std::uint8_t>(options.card);
  std::vector<std::uint8_t> record(kSyncPropertiesSize);
  WriteSyncProperties(props, record.data());

  std::cout << "HotSync for \"" << props.userName << "\", sync type " << props.syncType
            << ", local file " << props.path << props.localName << "\n";
  const std::int32_t result =
      conduit.open(reinterpret_cast<void*>(&ProgressNeverCalled), record.data());

  const std::vector<tools::LogLine> log = HotSyncLogLines();
  std::cout << "HotSync log:\n" << tools::RenderHotSyncLog(log);
  std::cout << "OpenConduit returned " << result << "\n";
#if !defined(_WIN32)
  std::cout << "Messages to Tessary for Windows:\n";
  for (const sim::ReceivedMessage& m : desktop.Core().Journal()) {
    std::cout << "  " << KindName(m.kind) << " \"" << m.text << "\" -> " << m.answer << "\n";
  }
#endif
  const std::int32_t reads = SyncSimRecordReads();
  const std::int32_t writes = SyncSimRecordWrites();
  std::cout << "Sync Manager calls: " << SyncSimAllCalls() << " (" << reads << " record reads, "
            << writes << " record writes); the link would take about "
            << tools::SecondsText(tools::LinkMilliseconds(reads, writes)) << "\n";
#if !defined(_WIN32)
  if (options.showOutline) PrintOutline("after the HotSync");
#endif

  if (options.save) {
    if (SyncSimSaveHandheld(options.handheld.string().c_str(), message, sizeof message) != 0) {
      std::cerr << kTool << ": cannot save the handheld: " << message << "\n";
      return kExitCannotRun;
    }
    std::cout << "Handheld saved to " << options.handheld.string() << "\n";
  }
  CurrentServices().modules->FreeLibrary(conduit.library);

  const bool failed = !log.empty() && log.back().type == 21;
  return result != 0 ? kExitOpenConduitFailed : failed ? kExitConduitFailure : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto ended = tools::StartTool(kTool, kUsage, Parse, argc, argv, &options)) {
    return *ended;
  }
#if !defined(_WIN32)
  if (options.configure) return NoActionDialog();
#endif
  try {
    return Run(options, argv[0]);
  } catch (const std::exception& e) {
    std::cerr << kTool << ": " << e.what() << "\n";
    return kExitCannotRun;
  } catch (...) {
    std::cerr << kTool << ": the HotSync stopped on an unexpected error\n";
    return kExitCannotRun;
  }
}

// hotsync: a stand-in HotSync Manager. Loads the conduit library, asks its
// name, version and information, builds the sync properties record, runs
// OpenConduit against a handheld kept as a directory of PDB files, saves the
// handheld back and prints the HotSync log as the user would see it, with the
// cost of the link.
//
// Natively Tessary for Windows is the simulated application in this process
// (it shares the simulated world with the conduit library); in the Windows
// build it is whatever is installed and running (the stand-in program ty.exe).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "TY_Conduit/conduit_exports.h"
#include "TY_Conduit/hotsync_records.h"
#include "platform/services.h"
#include "standins/hslog/hotsync_log_recorder.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tools/hotsync/hotsync_report.h"

#if !defined(_WIN32)
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_registry.h"
#include "standins/desktop/desktop_app.h"
#include "standins/handheld/outline_builder.h"
#endif

namespace fs = std::filesystem;
using namespace tes;

namespace {

constexpr char kUsage[] =
    "usage: hotsync --handheld DIR [options]\n"
    "       hotsync --configure [--conduit FILE] [--sync-type N]\n"
    "  --handheld DIR     the handheld: a directory of PDB files, saved back after the run\n"
    "  --work DIR         the PC side: DIR/user is the conduit's folder for this user\n"
    "                     (default: hotsync-work)\n"
    "  --conduit FILE     the conduit library (default: beside this program)\n"
    "  --sync-type N      0 or 1 synchronize, 6 do nothing, others: no synchronization\n"
    "  --card N           handheld memory card number (default 0)\n"
    "  --rounds N         continuation rounds the handheld application asks for\n"
    "  --no-save          leave the PDB files as they were\n"
    "  --read-size MODE   record size the Sync Manager reports after a read: actual\n"
    "                     (default), unset (left at 0), beyond (more than the buffer)\n"
    "  --configure        show the conduit's HotSync action dialog for the sync type\n"
    "                     and print what it wrote back; no HotSync\n"
#if !defined(_WIN32)
    "  --scenario FILE    Tessary for Windows' scenario (answers, log lines, edits)\n"
    "  --desktop MODE     startable (default: the conduit starts it), running, absent\n"
    "  --show-outline     print the handheld outline before and after\n"
#endif
    ;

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
};

bool ParseInt(const std::string& text, int* value) {
  try {
    std::size_t used = 0;
    *value = std::stoi(text, &used);
    return used == text.size();
  } catch (...) {
    return false;
  }
}

bool Parse(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    int number = 0;
    if (arg == "--handheld" && hasValue) {
      options->handheld = argv[++i];
    } else if (arg == "--work" && hasValue) {
      options->work = argv[++i];
    } else if (arg == "--conduit" && hasValue) {
      options->conduit = argv[++i];
    } else if (arg == "--sync-type" && hasValue && ParseInt(argv[i + 1], &number)) {
      options->syncType = number;
      ++i;
    } else if (arg == "--card" && hasValue && ParseInt(argv[i + 1], &number) && number >= 0 &&
               number <= 255) {
      options->card = number;
      ++i;
    } else if (arg == "--rounds" && hasValue && ParseInt(argv[i + 1], &number) && number >= 0) {
      options->rounds = number;
      ++i;
    } else if (arg == "--no-save") {
      options->save = false;
    } else if (arg == "--read-size" && hasValue) {
      const std::string mode = argv[++i];
      if (mode == "actual") {
        options->readSize = 0;
      } else if (mode == "unset") {
        options->readSize = 1;
      } else if (mode == "beyond") {
        options->readSize = 2;
      } else {
        return false;
      }
    } else if (arg == "--scenario" && hasValue) {
      options->scenario = argv[++i];
    } else if (arg == "--desktop" && hasValue) {
      options->desktop = argv[++i];
      if (options->desktop != "startable" && options->desktop != "running" &&
          options->desktop != "absent") {
        return false;
      }
    } else if (arg == "--show-outline") {
      options->showOutline = true;
    } else if (arg == "--configure") {
      options->configure = true;
    } else {
      return false;
    }
  }
  return options->configure || !options->handheld.empty();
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
    *error = "cannot load " + path.string();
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
    *error = path.string() + " lacks a conduit's exported functions";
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

// Tessary for Windows on a simulated PC whose drive C: is <work>/pc.
bool SetUpDesktop(const Options& options, sim::DesktopApp& app) {
  const fs::path pc = options.work / "pc";
  fs::create_directories(pc / "Program Files" / "Tessary");
  sim::SimFiles::MapDrive('C', fs::absolute(pc).string());
  if (options.desktop == "absent") return true;
  app.Install(sim::DesktopInstallation{});
  if (options.desktop == "running") app.Run("Outline.wd2");
  if (options.scenario.empty()) return true;
  std::ifstream in(options.scenario);
  if (!in) {
    std::cerr << "hotsync: cannot read " << options.scenario.string() << "\n";
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string error;
    if (!app.Core().ApplyScenarioLine(line, &error)) {
      std::cerr << options.scenario.string() << ":" << number << ": " << error << "\n";
      return false;
    }
  }
  return true;
}
#endif

// What the HotSync Manager does when the user changes the conduit's action:
// ConfigureConduit with the sync preference record. 0 when the user chose OK.
int Configure(const Conduit& conduit, std::int32_t syncType) {
  std::vector<std::uint8_t> prefs(kSyncPreferenceSize, 0);
  WritePrefsInt(prefs.data(), kPrefsSyncTypeOffset, syncType);
  const std::int32_t result = conduit.configure(prefs.data());
  std::cout << "ConfigureConduit returned " << result << ": sync type "
            << ReadPrefsInt(prefs.data(), kPrefsSyncTypeOffset) << ", preference kind "
            << ReadPrefsInt(prefs.data(), kPrefsKindOffset) << "\n";
  return result == 0 ? 0 : 1;
}

int Run(const Options& options, const char* argv0) {
  const fs::path conduitPath = options.conduit.empty() ? DefaultConduit(argv0) : options.conduit;
  Conduit conduit;
  std::string error;
  if (!LoadConduit(conduitPath, &conduit, &error)) {
    std::cerr << "hotsync: " << error << "\n";
    return 3;
  }
  DescribeConduit(conduit, conduitPath);
  if (options.configure) return Configure(conduit, options.syncType);

  char message[512] = {};
  SyncSimReset();
  if (SyncSimLoadHandheld(options.handheld.string().c_str(), message, sizeof message) != 0) {
    std::cerr << "hotsync: cannot load the handheld from " << options.handheld.string() << ": "
              << message << "\n";
    return 3;
  }
  SyncSimSetContinuationRounds(options.rounds);
  SyncSimSetReadSizeReport(options.readSize);
  HsLogSimClear();

  const fs::path userDir = options.work / "user";
  fs::create_directories(userDir);
#if !defined(_WIN32)
  sim::DesktopApp desktop(sim::TheRegistry(), sim::TheDesktopWindows());
  if (!SetUpDesktop(options, desktop)) return 3;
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
      std::cerr << "hotsync: cannot save the handheld: " << message << "\n";
      return 3;
    }
    std::cout << "Handheld saved to " << options.handheld.string() << "\n";
  }
  CurrentServices().modules->FreeLibrary(conduit.library);

  const bool failed = !log.empty() && log.back().type == 21;
  return result != 0 ? 1 : failed ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::cerr << kUsage;
    return 64;
  }
  try {
    return Run(options, argv[0]);
  } catch (const std::exception& e) {
    std::cerr << "hotsync: " << e.what() << "\n";
    return 3;
  }
}

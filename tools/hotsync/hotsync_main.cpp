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
#include "tools/hotsync/hotsync_folders.h"
#include "tools/hotsync/hotsync_options.h"
#include "tools/hotsync/hotsync_run_report.h"

#if !defined(_WIN32)
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_registry.h"
#include "standins/desktop/desktop_app.h"
#include "tools/hotsync/hotsync_desktop.h"
#endif

namespace fs = std::filesystem;
using namespace tes;
using namespace tes::hotsync;

namespace {

// The conduit library in the folder of this program. canonical resolves symbolic links and fails
// when argv0 names no existing file, as it can when the shell found the program through PATH. The
// bare file name is returned then, and PcPath later makes it absolute against the current folder.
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

// Gives OpenConduit a non-null address for its first argument.
void ProgressNeverCalled() {}

// The loaded library and the functions found in it. LoadConduit fills it; the struct does not free
// the library itself, and the pointers must not be called after Run has passed the handle to
// FreeLibrary.
struct Conduit {
  Modules::Library library = 0;
  OpenConduitFn open = nullptr;
  GetConduitNameFn name = nullptr;
  GetConduitVersionFn version = nullptr;
  GetConduitInfoFn info = nullptr;
  ConfigureConduitFn configure = nullptr;
};

// Loads the library and looks up its five functions. On false, *error holds a sentence for the
// user, and *conduit may be partly filled, so it must not be used.
bool LoadConduit(const fs::path& path, Conduit* conduit, std::string* error) {
  Modules* modules = CurrentServices().modules;
  if (!modules) {
    *error = "no module loader";
    return false;
  }
  conduit->library = modules->LoadLibraryByPath(PcPath(path));
  if (!conduit->library) {
    // Asked for directly after the failed load, before another call to the loader could replace
    // the reason. An empty reason leaves out the colon as well.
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
  // Each lookup is checked together here, so callers can use the pointers without a test of their
  // own. ConfigureConduit is demanded even for a plain HotSync, which does not call it.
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

// The handheld loaded from its folder into the simulated Sync Manager, set
// for the run; false, after saying why, when it cannot be used.
bool LoadHandheld(const Options& options) {
  char message[512] = {};
  SyncSimReset();
  if (SyncSimLoadHandheld(options.handheld.string().c_str(), message, sizeof message) != 0) {
    std::cerr << kTool << ": cannot load the handheld: " << message << "\n";
    return false;
  }
  if (!HoldsPdbFiles(options.handheld)) {
    std::cerr << kTool << ": cannot load the handheld: " << options.handheld.string()
              << ": no PDB file in this folder (make_handheld writes one; the example is "
                 "examples/handheld)\n";
    return false;
  }
  SyncSimSetContinuationRounds(options.rounds);
  SyncSimSetReadSizeReport(options.readSize);
  HsLogSimClear();
  return true;
}

// OpenConduit with the sync properties record of the options and the user
// folder, as the HotSync Manager calls it.
std::int32_t OpenConduit(const Conduit& conduit, const Options& options, const fs::path& userDir) {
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
  return conduit.open(reinterpret_cast<void*>(&ProgressNeverCalled), record.data());
}

// The handheld written back to its folder (unless --no-save).
bool SaveHandheld(const Options& options) {
  if (!options.save) return true;
  char message[512] = {};
  if (SyncSimSaveHandheld(options.handheld.string().c_str(), message, sizeof message) != 0) {
    std::cerr << kTool << ": cannot save the handheld: " << message << "\n";
    return false;
  }
  std::cout << "Handheld saved to " << options.handheld.string() << "\n";
  return true;
}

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
  if (!LoadHandheld(options)) return kExitCannotRun;

  const fs::path userDir = options.work / "user";
  if (!MakeFolder(userDir)) return kExitCannotRun;
#if !defined(_WIN32)
  sim::DesktopApp desktop(sim::TheRegistry(), sim::TheDesktopWindows());
  if (!SetUpDesktop(options, desktop)) return kExitCannotRun;
  if (options.showOutline) PrintOutline("before the HotSync");
#endif

  const std::int32_t result = OpenConduit(conduit, options, userDir);
  const std::vector<tools::LogLine> log = HotSyncLogLines();
  PrintHotSyncLog(log, result);
#if !defined(_WIN32)
  PrintDesktopMessages(desktop.Core());
#endif
  PrintLinkCost();
#if !defined(_WIN32)
  if (options.showOutline) PrintOutline("after the HotSync");
#endif
  if (!SaveHandheld(options)) return kExitCannotRun;
  CurrentServices().modules->FreeLibrary(conduit.library);
  return RunExitCode(result, log);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // A value here means that the program is finished, and it is the exit code; otherwise options
  // has been filled by Parse.
  if (const auto ended = tools::StartTool(kTool, kUsage, Parse, argc, argv, &options)) {
    return *ended;
  }
#if !defined(_WIN32)
  if (options.configure) return NoActionDialog();
#endif
  // Calls such as fs::absolute throw when the system refuses them. Caught here, they end with a
  // message and exit code 3 instead of terminating the process.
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

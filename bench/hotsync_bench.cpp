// A whole simulated HotSync of one generated syncbase through OpenConduit:
// the handheld, Tessary for Windows (running, no edits) and the conduit all
// in this process, as tools/hotsync runs them.
#include <benchmark/benchmark.h>

#include "Shared/desktop_channel.h"
#include "TY_Conduit/conduit_exports.h"
#include "TY_Conduit/hotsync_records.h"
#include "bench/bench_support.h"
#include "bench/goals.h"
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_modules.h"
#include "platform/sim/sim_registry.h"
#include "standins/desktop/desktop_app.h"
#include "standins/hslog/hotsync_log_recorder.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tools/hotsync/hotsync_report.h"

namespace tes::bench {
namespace {

void ProgressNeverCalled() {}

void HotSync(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::filesystem::path work = ScratchDirectory() / ("hotsync-" + std::to_string(items));
  std::filesystem::create_directories(work / "pc" / "Program Files" / "Tessary");
  std::filesystem::create_directories(work / "user");
  sim::SimFiles::MapDrive('C', (work / "pc").string());
  sim::SimModules::Default().SetModulePath(PcPath(work / "tessync.so"));
  sim::TheRegistry().Clear();
  sim::TheDesktopWindows().Clear();
  sim::DesktopApp desktop(sim::TheRegistry(), sim::TheDesktopWindows());
  desktop.Install(sim::DesktopInstallation{});
  desktop.Run("Outline.wd2");

  SyncProperties props;
  props.syncType = 0;
  props.path = PcPath(work / "user") + "\\";
  props.localName = "Tessary.ppd";
  props.userName = "Bench User";
  std::vector<std::uint8_t> record(kSyncPropertiesSize);
  WriteSyncProperties(props, record.data());

  for (auto _ : state) {
    state.PauseTiming();
    sim::ResetSyncManager();
    sim::Handheld().Put(Outline(items));
    HsLogSimClear();
    ResetDesktopChannelState();
    state.ResumeTiming();
    if (OpenConduit(reinterpret_cast<void*>(&ProgressNeverCalled), record.data()) != 0) {
      state.SkipWithError("OpenConduit failed");
    }
  }
  // The time the link to a real handheld would take for this HotSync (the
  // Sync Manager's counts are of the last run): what the user waits for.
  state.counters[kLinkCounter] =
      static_cast<double>(tools::LinkMilliseconds(SyncSimRecordReads(), SyncSimRecordWrites()));
  const sim::SimDatabase* sync = sim::Handheld().Find("TY Sync DB");
  if (!sync || sync->records.size() != static_cast<std::size_t>(items)) {
    state.SkipWithError("the syncbase did not come back whole");
  }
  sim::TheDesktopWindows().Clear();
  sim::TheRegistry().Clear();
  sim::SimModules::Default().SetModulePath(std::nullopt);
  sim::SimFiles::MapDrive('C', "");
}

BENCHMARK(HotSync)->Arg(655)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tes::bench

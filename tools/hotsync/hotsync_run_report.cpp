/*
 * Reads back what the run recorded, prints it and derives the exit code. The log and the call
 * counts live in the simulators, which LoadHandheld resets, so these functions belong after
 * OpenConduit. Run fetches the log once and hands the same lines to the printer and to
 * RunExitCode.
 */
#include "tools/hotsync/hotsync_run_report.h"

#include <iostream>

#include "platform/palm/hotsync_log.h"
#include "standins/hslog/hotsync_log_recorder.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tools/hotsync/hotsync_options.h"

namespace tes::hotsync {

std::vector<tools::LogLine> HotSyncLogLines() {
  std::vector<tools::LogLine> lines;
  const std::int32_t count = HsLogSimCount();
  for (std::int32_t i = 0; i < count; ++i) {
    std::vector<char> text(70000);
    std::int32_t type = 0;
    // An entry that cannot be read is skipped, so there may be fewer lines than count.
    if (HsLogSimGet(i, text.data(), static_cast<std::int32_t>(text.size()), &type) != 0) continue;
    lines.push_back({text.data(), type});
  }
  return lines;
}

void PrintHotSyncLog(const std::vector<tools::LogLine>& log, std::int32_t result) {
  std::cout << "HotSync log:\n" << tools::RenderHotSyncLog(log);
  std::cout << "OpenConduit returned " << result << "\n";
}

void PrintLinkCost() {
  const std::int32_t reads = SyncSimRecordReads();
  const std::int32_t writes = SyncSimRecordWrites();
  std::cout << "Sync Manager calls: " << SyncSimAllCalls() << " (" << reads << " record reads, "
            << writes << " record writes); the link would take about "
            << tools::SecondsText(tools::LinkMilliseconds(reads, writes)) << "\n";
}

int RunExitCode(std::int32_t result, const std::vector<tools::LogLine>& log) {
  // Only the last entry decides: a failure followed by another entry does not count. A non-zero
  // result outranks the log.
  const bool failed = !log.empty() && log.back().type == kLogConduitFailed;
  return result != 0 ? kExitOpenConduitFailed : failed ? kExitConduitFailure : 0;
}

}  // namespace tes::hotsync

// What a hotsync run prints once OpenConduit has returned: the HotSync log the
// conduit left, the Sync Manager calls and the link time they cost, and the
// run's exit code (the renderings are hotsync_report.h's).
#pragma once
#include <cstdint>
#include <vector>

#include "tools/hotsync/hotsync_report.h"

namespace tes::hotsync {

// The entries of the HotSync log recorder, in order.
std::vector<tools::LogLine> HotSyncLogLines();
// "HotSync log:" with the entries, then what OpenConduit returned.
void PrintHotSyncLog(const std::vector<tools::LogLine>& log, std::int32_t result);
// The Sync Manager calls of the run and about how long the link would take.
void PrintLinkCost();
// 0, or kExitOpenConduitFailed, or kExitConduitFailure when the log's last
// entry reports a failure.
int RunExitCode(std::int32_t result, const std::vector<tools::LogLine>& log);

}  // namespace tes::hotsync

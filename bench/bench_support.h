// Shared pieces of the benchmarks: generated syncbases in the conduit's
// memory form, a scratch directory, and the ratios printed after a run.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "TY_Conduit/data_storage.h"
#include "standins/handheld/sim_handheld.h"

namespace tes::bench {

// The item counts of the measurements: a tenth of a full database,
// a full one, and a hundredth for the whole HotSync.
constexpr int kSmall = 6553;
constexpr int kLarge = 65000;

// The generated outline of `items` items (cached: each size is made once).
const sim::SimDatabase& Outline(int items);
// The same syncbase decoded by the conduit (the exchange file's content).
void FillStorage(int items, CPPDataStorage& storage);

// A directory for the run's files, removed at exit.
const std::filesystem::path& ScratchDirectory();
// The Windows-style form of a host path, as the file seam takes it.
std::string PcPath(const std::filesystem::path& host);

// A figure the run prints at its end: benchmark `measured` against
// `baseline` (full benchmark names), with the goal when there is one.
struct Ratio {
  std::string measured;
  std::string baseline;
  double goal;  // 0: no goal, shown for information
  std::string what;
};
const std::vector<Ratio>& Ratios();

}  // namespace tes::bench

// Shared pieces of the benchmarks: generated syncbases in the conduit's
// memory form and a scratch directory.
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

}  // namespace tes::bench

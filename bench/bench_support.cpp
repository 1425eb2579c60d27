/*
 * Generates outlines for the benchmarks, decodes them into the conduit's storage and provides a
 * scratch directory for their files. Outlines and directory are made on first use and kept in
 * function statics, so later calls reuse them.
 */
#include "bench/bench_support.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "TY_Conduit/item_record.h"
#include "platform/sim/sim_files.h"
#include "tools/makehandheld/handheld_generator.h"

namespace tes::bench {

const sim::SimDatabase& Outline(int items) {
  static std::map<int, sim::SimDatabase> made;
  auto it = made.find(items);
  if (it == made.end()) {
    it = made.emplace(items, tools::GenerateOutline({static_cast<std::size_t>(items), 1})).first;
  }
  // Elements of a std::map stay in place when others are added, so references handed out earlier
  // remain valid.
  return it->second;
}

void FillStorage(int items, CPPDataStorage& storage) {
  storage.Clear();
  const sim::SimDatabase& outline = Outline(items);
  // Stops before the last record, which is not decoded as an item.
  for (std::size_t i = 0; i + 1 < outline.records.size(); ++i) {
    const std::vector<std::uint8_t>& data = outline.records[i].data;
    storage.Add(DecodeItemRecord(data.data(), data.size()));
  }
}

namespace {

struct Scratch {
  Scratch() {
    path = std::filesystem::temp_directory_path() / ("tessync-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~Scratch() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& ScratchDirectory() {
  static Scratch scratch;
  return scratch.path;
}

std::string PcPath(const std::filesystem::path& host) {
  return sim::SimFiles::WindowsPath(std::filesystem::absolute(host).lexically_normal().string());
}

}  // namespace tes::bench

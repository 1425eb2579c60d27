// Handheld records: decode, encode and the sync block conversion, per whole
// generated syncbase, against copying the same record bytes; the history
// decode at two sizes.
#include <benchmark/benchmark.h>

#include "TY_Conduit/item_record.h"
#include "TY_Conduit/sync_block.h"
#include "bench/bench_support.h"
#include "standins/handheld/outline_builder.h"

namespace tes::bench {
namespace {

// RecordCopy, ItemRecordDecode and SyncBlockRoundTrip all read these records, so their times are
// over the same data.
const std::vector<sim::SimRecord>& Records() { return Outline(kSmall).records; }

void RecordCopy(benchmark::State& state) {
  Records();  // generated before the clock runs
  for (auto _ : state) {
    // Leaves out the last record. Written as i + 1 < size() because size() - 1 would wrap around
    // on an empty list.
    for (std::size_t i = 0; i + 1 < Records().size(); ++i) {
      // The copy is allocated and freed for each record, so the baseline includes that cost.
      std::vector<std::uint8_t> copy(Records()[i].data);
      benchmark::DoNotOptimize(copy.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmall);
}

void ItemRecordDecode(benchmark::State& state) {
  Records();  // generated before the clock runs
  for (auto _ : state) {
    for (std::size_t i = 0; i + 1 < Records().size(); ++i) {
      // The item goes out of scope on each pass, so destroying it is timed as well.
      auto item = DecodeItemRecord(Records()[i].data.data(), Records()[i].data.size());
      if (!item) state.SkipWithError("record not decoded");
      benchmark::DoNotOptimize(item.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmall);
}

void ItemRecordEncode(benchmark::State& state) {
  CPPDataStorage storage;
  FillStorage(kSmall, storage);
  // One buffer serves all the items, so the loop does not allocate one for each.
  std::vector<std::uint8_t> buffer(kItemRecordBufferSize);
  for (auto _ : state) {
    for (int i = 0; i < storage.Count(); ++i) {
      std::size_t size = 0;
      if (EncodeItemRecord(*storage.GetAt(i), buffer.data(), buffer.size(), &size) !=
          RecordError::kNone) {
        state.SkipWithError("item not encoded");
      }
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmall);
}

void SyncBlockRoundTrip(benchmark::State& state) {
  Records();  // generated before the clock runs
  constexpr std::size_t kBlockOffset = 14;
  for (auto _ : state) {
    for (std::size_t i = 0; i + 1 < Records().size(); ++i) {
      SyncBlock block;
      // The conversions work on a copy, so the shared records keep their bytes for the next pass.
      // copy_n checks no bounds: a record must hold at least kBlockOffset + kSyncBlockSize bytes.
      std::copy_n(Records()[i].data.begin() + kBlockOffset, kSyncBlockSize, block.begin());
      SyncBlockToHost(block);
      SyncBlockToHandheld(block);
      benchmark::DoNotOptimize(block.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kSmall);
}

void HistoryDecode(benchmark::State& state) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> history;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(state.range(0)); ++i) {
    // The product wraps modulo 2^32, and since the factor is odd, different i give different
    // values. They do not ascend: 0, 2654435761, then 1013904226 for i = 2.
    history.emplace_back(i * 2654435761u, i);
  }
  const std::vector<std::uint8_t> record =
      sim::EncodeSimItem(sim::SyncbaseItem("Root", 0, std::move(history)));
  for (auto _ : state) {
    auto item = DecodeItemRecord(record.data(), record.size());
    if (!item) state.SkipWithError("record not decoded");
    benchmark::DoNotOptimize(item.get());
  }
}

// The baseline for the next three in bench/goals.cpp.
BENCHMARK(RecordCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(ItemRecordDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(ItemRecordEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(SyncBlockRoundTrip)->Unit(benchmark::kMicrosecond);
// bench/goals.cpp divides the time for 8,000 pairs by that for 800 and allows 12x. Linear work
// gives about 10x, quadratic work about 100x.
BENCHMARK(HistoryDecode)->Arg(800)->Arg(8000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tes::bench

// The exchange file against raw I/O of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "TY_Conduit/archive.h"
#include "bench/bench_support.h"
#include "platform/files.h"

namespace tes::bench {
namespace {

std::filesystem::path ExchangeFile(int items) {
  return ScratchDirectory() / ("exchange-" + std::to_string(items) + ".ppd");
}

// The stored file's bytes, made once per size.
const std::vector<char>& ExchangeBytes(int items) {
  static std::map<int, std::vector<char>> made;
  auto it = made.find(items);
  if (it == made.end()) {
    CPPDataStorage storage;
    FillStorage(items, storage);
    StoreExchangeFile(storage, PcPath(ExchangeFile(items)));
    std::ifstream in(ExchangeFile(items), std::ios::binary);
    it = made.emplace(items, std::vector<char>(std::istreambuf_iterator<char>(in), {})).first;
  }
  return it->second;
}

// glibc defers part of a free's work: freed small blocks wait in its fast
// bins until the next request of a large block (an archive's buffer, a block
// of items) merges them all. That work belongs to the freeing, so after
// freeing one large request settles the heap before the clock runs again.
void SettleHeap() {
  benchmark::DoNotOptimize(std::make_unique_for_overwrite<char[]>(64 * 1024).get());
}

void ExchangeStore(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  CPPDataStorage storage;
  FillStorage(items, storage);
  const std::string path = PcPath(ExchangeFile(items));
  for (auto _ : state) StoreExchangeFile(storage, path);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(ExchangeBytes(items).size()));
}

// A file that takes every write and keeps nothing.
class DiscardingFile final : public File {
 public:
  bool Read(void*, std::size_t, std::size_t* got) override {
    *got = 0;
    return false;
  }
  bool Write(const void* data, std::size_t) override {
    benchmark::DoNotOptimize(data);
    return true;
  }
  bool Seek(std::uint64_t) override { return true; }
  std::optional<std::uint64_t> Size() override { return 0; }
  bool Truncate() override { return true; }
};

// The store's own work without the system's: the same storage encoded into
// an archive whose file discards the bytes. The store's time is about this
// plus the system's time for the bytes, which is the single fwrite's; so the
// store stays within twice the fwrite only while this stays below it.
void ExchangeEncode(benchmark::State& state) {
  CPPDataStorage storage;
  FillStorage(static_cast<int>(state.range(0)), storage);
  DiscardingFile file;
  for (auto _ : state) {
    CArchive archive(file, CArchive::Mode::kStore, "discarded");
    storage.Serialize(archive);
    archive.Close();
  }
}

// The least a store through the archive can cost: the file's bytes, already
// encoded and lying together, handed to the archive one item's worth at a
// time and written to a file like the store's. A store does this and, on top,
// reads the items from memory and encodes them; so a store's ratio to the
// single fwrite cannot fall below this one's.
void ArchiveCopy(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::vector<char>& bytes = ExchangeBytes(items);
  const std::size_t piece = bytes.size() / static_cast<std::size_t>(items);
  const std::string path = PcPath(ScratchDirectory() / "archive-copy.bin");
  for (auto _ : state) {
    std::unique_ptr<File> file = OpenArchiveFile(path, CArchive::Mode::kStore);
    CArchive archive(*file, CArchive::Mode::kStore, path);
    for (std::size_t done = 0; done < bytes.size(); done += piece) {
      archive.WriteBytes(bytes.data() + done, std::min(piece, bytes.size() - done));
    }
    archive.Close();
  }
}

void OneFwrite(benchmark::State& state) {
  const std::vector<char>& bytes = ExchangeBytes(static_cast<int>(state.range(0)));
  const std::string path = (ScratchDirectory() / "raw.bin").string();
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      state.SkipWithError("write failed");
    }
    if (file) std::fclose(file);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void ExchangeLoad(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  ExchangeBytes(items);  // the file exists
  const std::string path = PcPath(ExchangeFile(items));
  CPPDataStorage storage;
  for (auto _ : state) {
    state.PauseTiming();
    storage.Clear();  // freeing the last load's items is not loading
    SettleHeap();
    state.ResumeTiming();
    LoadExchangeFile(storage, path);
    if (storage.Count() != items) state.SkipWithError("items lost");
  }
}

// The file read as the conduit's import reads it: an item at a time into one
// reused item (the import does this twice, once to check the file and once
// to write the items to the handheld).
void ExchangeRead(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  ExchangeBytes(items);  // the file exists
  const std::string path = PcPath(ExchangeFile(items));
  for (auto _ : state) {
    CExchangeFileInput input(path);
    CExchangeFileReader& reader = input.Reader();
    CPPItem item;  // reused, as the import reuses it
    std::uint32_t read = 0;
    for (; !reader.AtEnd(); ++read) {
      reader.Next(item);
      benchmark::DoNotOptimize(item);
    }
    reader.Finish();
    if (read != static_cast<std::uint32_t>(items)) state.SkipWithError("items lost");
  }
}

void OneFread(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::size_t size = ExchangeBytes(items).size();
  const std::string path = ExchangeFile(items).string();
  std::vector<char> buffer(size + 1);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file || std::fread(buffer.data(), 1, buffer.size(), file) != size) {
      state.SkipWithError("read failed");
    }
    if (file) std::fclose(file);
    benchmark::DoNotOptimize(buffer.data());
  }
}

// The same bytes in item-sized reads, each into a string of its own.
void ItemSizedFreads(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::size_t size = ExchangeBytes(items).size();
  const std::size_t piece = size / static_cast<std::size_t>(items);
  const std::string path = ExchangeFile(items).string();
  std::vector<std::string> pieces;
  for (auto _ : state) {
    state.PauseTiming();
    pieces = {};  // as for the exchange file, freeing is not reading
    SettleHeap();
    state.ResumeTiming();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) state.SkipWithError("read failed");
    for (std::size_t done = 0; file && done < size; done += piece) {
      std::string text(std::min(piece, size - done), '\0');
      if (std::fread(text.data(), 1, text.size(), file) != text.size()) break;
      pieces.push_back(std::move(text));
    }
    if (file) std::fclose(file);
    benchmark::DoNotOptimize(pieces.data());
  }
}

BENCHMARK(OneFwrite)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(ExchangeStore)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(ExchangeEncode)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(ArchiveCopy)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(OneFread)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(ItemSizedFreads)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(ExchangeLoad)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(ExchangeRead)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tes::bench

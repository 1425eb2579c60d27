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
  return it->second;
}

void FillStorage(int items, CPPDataStorage& storage) {
  storage.Clear();
  const sim::SimDatabase& outline = Outline(items);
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

const std::vector<Ratio>& Ratios() {
  static const std::vector<Ratio> ratios = {
      {"HotSync/65000", "HotSync/6553", 12, "whole simulated HotSync, 65,000 vs 6,553 items"},
      {"HotSync/6553", "HotSync/655", 0, "whole simulated HotSync, 6,553 vs 655 items"},
      {"ExchangeStore/65000", "OneFwrite/65000", 2, "exchange file store vs one fwrite"},
      {"ExchangeStore/6553", "OneFwrite/6553", 0, "exchange file store vs one fwrite (6,553)"},
      {"ExchangeEncode/65000", "OneFwrite/65000", 0,
       "exchange file store's encoding alone vs one fwrite"},
      {"ArchiveCopy/65000", "OneFwrite/65000", 0,
       "the file's bytes copied through the archive vs one fwrite"},
      {"ExchangeLoad/65000", "OneFread/65000", 8, "exchange file load vs one fread"},
      {"ExchangeLoad/6553", "ItemSizedFreads/6553", 0,
       "exchange file load vs item-sized freads (6,553)"},
      {"ExchangeLoad/6553", "OneFread/6553", 0, "exchange file load vs one fread (6,553)"},
      {"ExchangeLoad/65000", "ItemSizedFreads/65000", 0,
       "exchange file load vs item-sized freads into strings"},
      {"ExchangeRead/65000", "OneFread/65000", 0,
       "exchange file read item by item (the import) vs one fread"},
      {"HistoryDecode/8000", "HistoryDecode/800", 12, "history decode, 8,000 vs 800 pairs"},
      {"ItemRecordDecode", "RecordCopy", 0, "item record decode vs copying its bytes"},
      {"ItemRecordEncode", "RecordCopy", 0, "item record encode vs copying its bytes"},
      {"SyncBlockRoundTrip", "RecordCopy", 0, "sync block to host and back vs copying a record"},
      {"LogAppend", "FopenFwriteFclose", 0, "log line append vs fopen/fwrite/fclose"},
      {"LogAppend", "OpenWriteClose", 0, "log line append vs open/write/close"},
  };
  return ratios;
}

}  // namespace tes::bench

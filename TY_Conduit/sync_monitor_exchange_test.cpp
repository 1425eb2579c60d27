// The conduit's export to and import from the exchange file, which pass each
// item through as it is read rather than holding the syncbase: what the
// handheld and the file look like when a read or write fails part way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "TY_Conduit/hotsync_messages.h"
#include "TY_Conduit/sync_monitor.h"
#include "platform/palm/hotsync_log.h"
#include "platform/sim/sim_files.h"
#include "standins/handheld/outline_builder.h"
#include "standins/hslog/hotsync_log_recorder.h"
#include "standins/syncmgr/sync_manager_sim.h"

namespace tes {
namespace {

using sim::HotSyncLogEntry;
using Log = std::vector<HotSyncLogEntry>;
using Bytes = std::vector<char>;
using Outcome = CSyncMonitor::ImportOutcome;

// Items with texts of 2,000 bytes: 40 of them make a file of more than one
// 64 KiB archive buffer, so that a file is read in several calls.
constexpr int kItems = 40;
constexpr std::size_t kTextSize = 2000;

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ResetSyncManager();
    HsLogSimClear();
    host_ = std::filesystem::temp_directory_path() /
            ("tes_exchange_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(host_);
    props_.path = sim::SimFiles::WindowsPath(host_.string()) + "\\";
    props_.localName = "Tessary.ppd";
  }
  void TearDown() override {
    sim::SimFiles::Default().Faults().Clear();
    std::filesystem::remove_all(host_);
  }
  Bytes FileBytes() const {
    std::ifstream in(host_ / "Tessary.ppd", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Caption(int i) { return "Item " + std::to_string(i); }
  // The exchange file of a syncbase of kItems items.
  void WriteExchangeFile() {
    CPPDataStorage storage;
    for (int i = 0; i < kItems; ++i) {
      auto item = std::make_unique<CPPItem>();
      item->caption = Caption(i);
      item->text = std::string(kTextSize, 'a' + i % 26);
      item->level = i == 0 ? 0 : 1;
      storage.Add(std::move(item));
    }
    StoreExchangeFile(storage, props_.path + props_.localName);
    ASSERT_GT(FileBytes().size(), 64u * 1024);
  }
  static std::vector<std::string> SyncDbCaptions() {
    return sim::RecordCaptions(sim::Handheld().Find(sim::kSyncDbName));
  }

  std::filesystem::path host_;
  SyncProperties props_;
};

TEST_F(ExchangeTest, ImportWritesEveryItemOrLeavesNoHalfSyncbase) {
  struct Case {
    const char* name;
    // 0: none; reads 1-3 check the file (the third finds its end), reads
    // 4-6 write it
    int failingRead;
    std::int32_t result;
    Outcome outcome;
    Log log;
    bool written;  // the items are in "TY Sync DB"; else as below
    bool oldKept;  // the earlier content is still there; else it is empty
  };
  const Log noLog;
  const Log readFailed = {{msg::kReadStorageFailed, kLogError}};
  for (const Case& c : {
           Case{"whole", 0, 0, Outcome::kWritten, noLog, true, false},
           Case{"first check read", 1, -1, Outcome::kEmpty, readFailed, false, true},
           Case{"last check read", 2, -1, Outcome::kEmpty, readFailed, false, true},
           Case{"read that finds the end", 3, -1, Outcome::kEmpty, readFailed, false, true},
           Case{"first read to write", 4, -1, Outcome::kEmpty, readFailed, false, true},
           Case{"read half way through the writing", 5, -1, Outcome::kWritten, readFailed, false,
                false},
           Case{"read that finds the end after writing", 6, -1, Outcome::kWritten, readFailed,
                false, false},
       }) {
    SCOPED_TRACE(c.name);
    SetUp();
    WriteExchangeFile();
    sim::Handheld().Put(sim::MakeSyncDb({sim::PlainItem("old", 0)}));
    if (c.failingRead) sim::SimFiles::Default().Faults().FailNth("FileRead", c.failingRead, 0);
    CSyncMonitor monitor(props_);
    monitor.SetExpectedRoot(SentRoot{Caption(0), 0, false});
    Outcome outcome = Outcome::kRefused;
    EXPECT_EQ(monitor.ImportSyncbase(&outcome), c.result);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(sim::HotSyncLogEntries(), c.log);
    std::vector<std::string> expected;
    if (c.written) {
      for (int i = 0; i < kItems; ++i) expected.push_back(Caption(i));
    } else if (c.oldKept) {
      expected = {"old"};
    }
    EXPECT_EQ(SyncDbCaptions(), expected);
    TearDown();
  }
}

TEST_F(ExchangeTest, ExportFailuresAreReportedAndAnUnreadFirstRecordLeavesTheFileAlone) {
  struct Case {
    const char* name;
    const char* kind;
    int nth;
    const char* message;
    bool fileUnchanged;
  };
  for (const Case& c : {
           Case{"first record unreadable", "SyncReadRecordByIndex", 1, msg::kReadItemFailed, true},
           Case{"a later record unreadable", "SyncReadRecordByIndex", 30, msg::kReadItemFailed,
                false},
           Case{"file not writable half way", "FileWrite", 1, msg::kWriteStorageFailed, false},
       }) {
    SCOPED_TRACE(c.name);
    SetUp();
    WriteExchangeFile();
    const Bytes before = FileBytes();
    sim::OutlineBuilder outline;
    outline.Syncbase("Root", 0);
    for (int i = 1; i < kItems; ++i) outline.Item(Caption(i), 1, std::string(kTextSize, 'z'));
    outline.InstallInto(sim::Handheld());
    if (std::string(c.kind) == "FileWrite") {
      sim::SimFiles::Default().Faults().FailNth(c.kind, c.nth, 0);
    } else {
      sim::SyncFaults().FailNth(c.kind, c.nth, 0x4005);
    }
    CSyncMonitor monitor(props_);
    EXPECT_EQ(monitor.ExportSyncbase(0, kItems), -1);
    EXPECT_EQ(sim::HotSyncLogEntries(), (Log{{c.message, kLogError}}));
    if (c.fileUnchanged) {
      EXPECT_EQ(FileBytes(), before);
    }
    TearDown();
  }
}

}  // namespace
}  // namespace tes

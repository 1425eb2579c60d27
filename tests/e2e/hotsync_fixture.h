// Whole HotSyncs through the conduit's exported OpenConduit on the simulated
// platform: a handheld built item by item, a scripted Tessary for Windows
// (a "tyMainFrame" window that answers each message kind and edits the
// exchange file as the real merge would), the HotSync log recorder, and the
// conduit's own log in a scratch directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TY_Conduit/data_storage.h"
#include "TY_Conduit/hotsync_records.h"
#include "standins/handheld/outline_builder.h"
#include "standins/hslog/hotsync_log_recorder.h"

namespace tes::e2e {

using LogEntry = sim::HotSyncLogEntry;
using Log = std::vector<LogEntry>;

struct ReceivedMessage {
  std::int32_t kind;
  std::string text;
};

// How the scripted Tessary for Windows answers.
struct DesktopScript {
  std::int32_t versionAnswer = 2;
  // MSG_FIND_SYNCBASE by name; names not listed get identifiers 10, 11, ...
  std::map<std::string, std::int32_t> findAnswers;
  std::int32_t syncbaseInfoAnswer = 6;
  std::int32_t syncFileAnswer = 2;
  // Run on the loaded exchange file before it is written back (MSG_SYNC_FILE).
  std::function<void(const std::string& syncbase, CPPDataStorage& storage)> merge;
  // Replaces the whole rewrite: gets the host path of the exchange file.
  std::function<void(const std::filesystem::path& file)> rewrite;
  // Lines the desktop writes to its sync log while handling MSG_SYNC_FILE
  // (whatever it answers).
  std::vector<std::string> syncLogLines;
};

// Public throughout: table-driven tests arrange a run through lambdas.
class HotSyncTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Runs OpenConduit with a sync properties record of this type.
  std::int32_t RunHotSync(std::int32_t syncType = 0, bool withProgress = true);

  // The outline of the simulated handheld, installed before a run.
  void InstallOutline(const sim::OutlineBuilder& outline);
  // Captions and levels of the outline's items ("caption@level").
  std::vector<std::string> OutlineItems() const;
  // The same for "TY Sync DB"; empty when the database does not exist.
  std::vector<std::string> SyncDbItems() const;

  // The Tessary for Windows registry key (present unless removed).
  void RemoveDesktopInstallation();
  // No window: Tessary for Windows is not running (and cannot be started).
  void StopDesktop();

  Log HotSyncLog() const { return sim::HotSyncLogEntries(); }
  // The entries between the conduit's first entries and its end entry.
  Log MiddleOfLog() const;
  // The type of the conduit's end entry "Tessary" (0 when missing or not last).
  std::int32_t EndType() const;
  std::string ConduitLogText() const;
  int SyncCalls(const char* kind) const;
  std::vector<std::int32_t> ReceivedKinds() const;

  // Windows-style path of the exchange file and its host form.
  std::string ExchangePath() const;
  std::filesystem::path ExchangeHostPath() const;

  DesktopScript desktop;
  std::vector<ReceivedMessage> received;
  SyncProperties props;
  std::filesystem::path dir;  // scratch directory of this test

 private:
  std::intptr_t Answer(const std::vector<std::uint8_t>& data);
  std::intptr_t AnswerMessage(const std::vector<std::uint8_t>& data);
  void WriteSyncLog(const std::vector<std::string>& lines);
  std::int32_t nextDesktopId_ = 10;
  std::map<std::string, std::int32_t> assignedIds_;
};

// "caption@level" of items decoded by the handheld's own decoder.
std::vector<std::string> Describe(const std::vector<sim::SimItem>& items);

}  // namespace tes::e2e

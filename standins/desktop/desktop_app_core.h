// The stand-in for Tessary for Windows' side of the message channel: how it
// answers each message, its sync log, its own copy of each syncbase and the
// merge. Shared by the simulated desktop application (desktop_app.h, native
// tests) and the real stand-in program ty.exe (tools/ty, Windows build).
// Files go through the file seam of CurrentServices().
//
// Answers (a script can override any of them, see Script()):
//   MSG_VERSION        2 (compatible)
//   MSG_FIND_SYNCBASE  the syncbase's identifier: 10, 11, ... in the order
//                      names are first seen, the same for a name ever after
//   MSG_SYNCBASE_INFO  6 (synchronize)
//   MSG_SYNC_FILE      merge (below) and 2; 5 when the file cannot be read
//   others             1
//
// The merge, simple and deterministic: the exchange file is read (its first
// item is the syncbase root; the root's caption names the syncbase); the
// edits queued for that syncbase on the desktop side (QueueEdit) are applied
// in order, once; the result is written back to the same file in the same
// format and becomes the desktop's copy of the syncbase (DesktopCopy), kept
// as a file in the data folder. So whatever the handheld sent comes back,
// plus the desktop's changes. The file is read an item at a time, and only
// the items that edits look for are remembered, so that a syncbase of any
// size costs the desktop little memory.
//   kAddItem:    a new item (caption, text) appended at the end, one level
//                below the root, without sync information
//   kSetCaption: the first item whose caption is `target` gets `value`
//   kSetText:    the first item whose caption is `target` gets text `value`
// An edit whose target is not found is dropped and counted as not applied.
//
// Sync log: each message empties the log first (the conduit copies the whole
// file after every message, and lines left over would turn the next answer
// into 7); a synchronized syncbase then gets one line such as
//   Syncbase "Work" synchronized: 2 items added, 1 item changed on the desktop
// and a script can add lines to any message. Lines end with CR LF.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Shared/desktop_message.h"
#include "TY_Conduit/data_storage.h"
#include "TY_Conduit/item_record.h"

namespace tes::sim {

struct ScenarioLine;

struct DesktopEdit {
  enum class Kind { kAddItem, kSetCaption, kSetText };
  Kind kind = Kind::kAddItem;
  std::string target;   // caption of the item to change (kSetCaption, kSetText)
  std::string caption;  // kAddItem: the new item's caption
  std::string value;    // kAddItem: its text; kSetCaption/kSetText: the new value

  static DesktopEdit AddItem(std::string caption, std::string text = {}) {
    return {Kind::kAddItem, {}, std::move(caption), std::move(text)};
  }
  static DesktopEdit SetCaption(std::string target, std::string caption) {
    return {Kind::kSetCaption, std::move(target), {}, std::move(caption)};
  }
  static DesktopEdit SetText(std::string target, std::string text) {
    return {Kind::kSetText, std::move(target), {}, std::move(text)};
  }
};

// One message as the desktop received it.
struct ReceivedMessage {
  std::int32_t kind = 0;
  std::string text;             // up to the first zero byte
  std::uint32_t firstWord = 0;  // text bytes 0..3, little-endian (MSG_USER_NOTIFY's user)
  std::int32_t words[3] = {0, 0, 0};
  std::intptr_t answer = 0;
};

class DesktopAppCore {
 public:
  // The path of the sync log the application writes (empty: none).
  void SetSyncLogPath(const std::string& path) { syncLogPath_ = path; }
  const std::string& SyncLogPath() const { return syncLogPath_; }

  // Handles one WM_COPYDATA: data word 1 and 276 bytes, else answered 0
  // and not journaled. Never throws.
  std::intptr_t HandleCopyData(std::uint32_t dataWord, const void* data, std::size_t size);
  std::intptr_t Handle(const CDesktopMessage& message);

  // Answers `answer` to the next `times` messages of the kind (all of them
  // when times < 0), for one syncbase name only when `name` is given (the
  // name of MSG_FIND_SYNCBASE/MSG_SYNCBASE_INFO, the root caption of the
  // file of MSG_SYNC_FILE). Scripts are consulted in the order they were
  // added. A scripted MSG_SYNC_FILE answer other than 2 leaves the file alone.
  void Script(std::int32_t kind, std::intptr_t answer, int times = -1,
              std::optional<std::string> name = std::nullopt);
  // Lines written to the sync log for the next message of the kind.
  void ScriptSyncLogLines(std::int32_t kind, std::vector<std::string> lines);
  void AppendSyncLogLine(std::int32_t kind, std::string line);
  // A line for the sync log of the first message handled, whatever its kind
  // (how a program without a console reports a scenario it could not use:
  // the line reaches the HotSync log).
  void AppendFirstSyncLogLine(std::string line) { firstLines_.push_back(std::move(line)); }

  // One line of a scenario file (scenario_line.h): applied, or false with
  // the reason in *error.
  bool ApplyScenarioLine(const std::string& line, std::string* error);
  void Apply(const ScenarioLine& line);

  // When set, the journal is written to this file after every message, one
  // line per message (JournalText()).
  void SetJournalPath(const std::string& path) { journalPath_ = path; }
  // "kind=6 answer=2 first=0x3137231 words=0,0,0 text=#1#7#70031#70031", one
  // line per message; text bytes outside printable ASCII and '\' as \xHH.
  std::string JournalText() const;

  void QueueEdit(const std::string& syncbase, DesktopEdit edit);
  // The folder where the desktop keeps its copy of each syncbase (empty: it
  // keeps none).
  void SetDataFolder(const std::string& folder) { dataFolder_ = folder; }
  // The desktop's copy of a syncbase after its last synchronization, read
  // from its file; null when there is none.
  std::unique_ptr<CPPDataStorage> DesktopCopy(const std::string& syncbase) const;
  std::int32_t SyncbaseId(const std::string& name);

  const std::vector<ReceivedMessage>& Journal() const { return journal_; }
  void ClearJournal() { journal_.clear(); }

 private:
  struct ScriptRule {
    std::int32_t kind;
    std::intptr_t answer;
    int remaining;
    std::optional<std::string> name;
  };
  std::optional<std::intptr_t> Scripted(std::int32_t kind, const std::string& name);
  std::intptr_t SyncFile(const std::string& path, std::vector<std::string>* logLines);
  void WriteSyncLog(const std::vector<std::string>& lines);
  void WriteJournal();
  void KeepCopy(const std::string& syncbase, const std::string& mergedFile);

  std::string syncLogPath_;
  std::string journalPath_;
  std::vector<ScriptRule> scripts_;
  std::map<std::int32_t, std::vector<std::string>> scriptedLines_;
  std::vector<std::string> firstLines_;
  std::map<std::string, std::vector<DesktopEdit>> edits_;
  std::string dataFolder_;
  std::map<std::string, std::string> copies_;  // syncbase name -> its copy's file
  std::map<std::string, std::int32_t> ids_;
  std::vector<ReceivedMessage> journal_;
};

// The sync log line of a merge ("Syncbase \"Work\" synchronized: ...").
std::string SyncLogLine(const std::string& syncbase, int added, int changed);

}  // namespace tes::sim

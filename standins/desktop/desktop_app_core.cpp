#include "standins/desktop/desktop_app_core.h"

#include <cstdint>
#include <exception>
#include <set>
#include <unordered_map>

#include "TY_Conduit/archive.h"
#include "TY_Conduit/data_storage.h"
#include "platform/byte_coding.h"
#include "platform/services.h"
#include "standins/desktop/scenario_line.h"

namespace tes::sim {
namespace {

constexpr std::uint32_t kCopyDataWord = 1;
constexpr std::intptr_t kAnswerVersionOk = 2;
constexpr std::intptr_t kAnswerSynchronized = 2;
constexpr std::intptr_t kAnswerNotSynchronized = 5;
constexpr std::intptr_t kAnswerSynchronize = 6;
constexpr std::intptr_t kAnswerOther = 1;
constexpr std::int32_t kFirstSyncbaseId = 10;

// Where the captions that edits look for occur in a syncbase: only those
// are tracked, so that the file can be scanned an item at a time. Every item
// that ever carries a tracked caption is in here: those of the file, and
// those that an edit renames or adds.
class CaptionIndex {
 public:
  explicit CaptionIndex(const std::vector<DesktopEdit>& edits) {
    for (const DesktopEdit& edit : edits) {
      if (edit.kind != DesktopEdit::Kind::kAddItem) positions_[edit.target];
    }
  }
  void Scanned(int index, const std::string& caption) {
    auto it = positions_.find(caption);
    if (it != positions_.end()) it->second.insert(index);
  }
  // The first item with the caption, or -1.
  int First(const std::string& caption) const {
    auto it = positions_.find(caption);
    return it == positions_.end() || it->second.empty() ? -1 : *it->second.begin();
  }
  void Added(int index, const std::string& caption) { positions_[caption].insert(index); }
  void Renamed(int index, const std::string& from, const std::string& to) {
    positions_[from].erase(index);
    positions_[to].insert(index);
  }

 private:
  std::unordered_map<std::string, std::set<int>> positions_;
};

// What the edits do to one item of the file.
struct ItemChange {
  std::optional<std::string> caption;
  std::optional<std::string> text;
};

// What the first reading of an exchange file learned: the syncbase (its
// root's caption and level), the items announced, and where the captions
// that the syncbase's queued edits look for occur (none when it has no items).
struct FileScan {
  std::string name;
  std::uint16_t rootLevel = 0;
  std::uint32_t count = 0;
  std::optional<CaptionIndex> index;
};

// The first phase of a merge: throws when the file cannot be read to its end.
FileScan ScanExchangeFile(const std::string& path,
                          const std::map<std::string, std::vector<DesktopEdit>>& edits) {
  FileScan scan;
  CExchangeFileInput input(path);
  CExchangeFileReader& reader = input.Reader();
  scan.count = reader.Count();
  CPPItem item;  // reused for every item
  for (int i = 0; !reader.AtEnd(); ++i) {
    reader.Next(item);
    if (i == 0) {
      scan.name = item.caption;
      scan.rootLevel = item.level;
      auto queued = edits.find(scan.name);
      scan.index.emplace(queued == edits.end() ? std::vector<DesktopEdit>{} : queued->second);
    }
    scan.index->Scanned(i, item.caption);
  }
  reader.Finish();
  return scan;
}

// What the edits make of the file: the changes to its items (by position)
// and the items added after them, with the counts for the sync log.
struct MergePlan {
  int added = 0;
  int changed = 0;
  std::map<int, ItemChange> changes;
  std::vector<CPPItem> addedItems;
};

// The second phase: the edits, in order, against the scan's index (which
// follows the captions they add and rename). The scan found items.
MergePlan PlanEdits(const std::vector<DesktopEdit>& edits, FileScan& scan) {
  MergePlan plan;
  CaptionIndex& index = *scan.index;
  const std::uint16_t childLevel = static_cast<std::uint16_t>(scan.rootLevel + 1);
  const int fileItems = static_cast<int>(scan.count);
  for (const DesktopEdit& edit : edits) {
    if (edit.kind == DesktopEdit::Kind::kAddItem) {
      CPPItem item;
      item.caption = edit.caption;
      item.text = edit.value;
      item.level = childLevel;
      index.Added(fileItems + static_cast<int>(plan.addedItems.size()), edit.caption);
      plan.addedItems.push_back(std::move(item));
      ++plan.added;
      continue;
    }
    const int target = index.First(edit.target);
    if (target < 0) continue;
    CPPItem* newItem = target >= fileItems
                           ? &plan.addedItems[static_cast<std::size_t>(target - fileItems)]
                           : nullptr;
    if (edit.kind == DesktopEdit::Kind::kSetCaption) {
      index.Renamed(target, edit.target, edit.value);
      if (newItem) {
        newItem->caption = edit.value;
      } else {
        plan.changes[target].caption = edit.value;
      }
    } else if (newItem) {
      newItem->text = edit.value;
    } else {
      plan.changes[target].text = edit.value;
    }
    ++plan.changed;
  }
  return plan;
}

// The third phase: the file read again with the plan applied, written to
// `merged` beside it (moved over it by the caller only when whole: the reader
// must be closed first, an open file cannot be replaced on Windows). False
// when either file failed.
bool WriteMerge(const std::string& path, const std::string& merged, std::uint32_t count,
                MergePlan& plan) {
  try {
    CExchangeFileInput input(path);
    CExchangeFileReader& reader = input.Reader();
    CExchangeFileOutput output(merged, count + static_cast<std::uint32_t>(plan.addedItems.size()));
    CPPItem item;  // reused for every item
    for (int i = 0; !reader.AtEnd(); ++i) {
      reader.Next(item);
      auto change = plan.changes.find(i);
      if (change != plan.changes.end()) {
        if (change->second.caption) item.caption = *change->second.caption;
        if (change->second.text) item.text = *change->second.text;
      }
      output.Write(item);
    }
    for (CPPItem& added : plan.addedItems) output.Write(added);
    output.Finish(reader.Finish());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::string Counted(int n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

std::string SyncLogLine(const std::string& syncbase, int added, int changed) {
  std::string line = "Syncbase \"" + syncbase + "\" synchronized: ";
  if (added == 0 && changed == 0) return line + "no changes on the desktop";
  if (added > 0) line += Counted(added, "item") + " added";
  if (added > 0 && changed > 0) line += ", ";
  if (changed > 0) line += Counted(changed, "item") + " changed";
  return line + " on the desktop";
}

std::intptr_t DesktopAppCore::HandleCopyData(std::uint32_t dataWord, const void* data,
                                             std::size_t size) {
  if (dataWord != kCopyDataWord) return 0;
  auto message = CDesktopMessage::Decode(data, size);
  if (!message) return 0;
  return Handle(*message);
}

std::intptr_t DesktopAppCore::Handle(const CDesktopMessage& message) {
  ReceivedMessage received;
  received.kind = message.kind;
  received.text = message.Text();
  received.firstWord = LoadLE32(reinterpret_cast<const std::uint8_t*>(message.text));
  received.words[0] = message.word1;
  received.words[1] = message.word2;
  received.words[2] = message.word3;

  std::vector<std::string> logLines;
  try {
    switch (message.kind) {
      case kMsgVersion:
        received.answer = Scripted(message.kind, "").value_or(kAnswerVersionOk);
        break;
      case kMsgFindSyncbase: {
        // A scripted answer gives the name no identifier.
        auto scripted = Scripted(message.kind, received.text);
        received.answer = scripted ? *scripted : SyncbaseId(received.text);
        break;
      }
      case kMsgSyncbaseInfo: {
        auto fields = SplitDesktopText(received.text, 4, true);
        const std::string name = fields ? *fields->string : received.text;
        received.answer = Scripted(message.kind, name).value_or(kAnswerSynchronize);
        break;
      }
      case kMsgSyncFile:
        received.answer = SyncFile(received.text, &logLines);
        break;
      default:
        received.answer = Scripted(message.kind, "").value_or(kAnswerOther);
        break;
    }
  } catch (const std::exception&) {
    // A window procedure must not let anything escape.
    received.answer = 0;
  }
  logLines.insert(logLines.begin(), firstLines_.begin(), firstLines_.end());
  firstLines_.clear();
  auto scripted = scriptedLines_.find(message.kind);
  if (scripted != scriptedLines_.end()) {
    logLines.insert(logLines.end(), scripted->second.begin(), scripted->second.end());
    scriptedLines_.erase(scripted);
  }
  WriteSyncLog(logLines);
  journal_.push_back(received);
  WriteJournal();
  return received.answer;
}

void DesktopAppCore::Script(std::int32_t kind, std::intptr_t answer, int times,
                            std::optional<std::string> name) {
  scripts_.push_back({kind, answer, times, std::move(name)});
}

void DesktopAppCore::ScriptSyncLogLines(std::int32_t kind, std::vector<std::string> lines) {
  scriptedLines_[kind] = std::move(lines);
}

void DesktopAppCore::AppendSyncLogLine(std::int32_t kind, std::string line) {
  scriptedLines_[kind].push_back(std::move(line));
}

bool DesktopAppCore::ApplyScenarioLine(const std::string& line, std::string* error) {
  ScenarioLine parsed;
  std::string reason;
  if (!ParseScenarioLine(line, &parsed, &reason)) {
    if (error != nullptr) *error = reason;
    return false;
  }
  Apply(parsed);
  return true;
}

void DesktopAppCore::Apply(const ScenarioLine& line) {
  switch (line.verb) {
    case ScenarioLine::Verb::kNothing:
      break;
    case ScenarioLine::Verb::kAnswer:
      Script(line.kind, line.answer, line.times, line.name);
      break;
    case ScenarioLine::Verb::kLogLine:
      AppendSyncLogLine(line.kind, line.text);
      break;
    case ScenarioLine::Verb::kEdit:
      QueueEdit(line.syncbase, line.edit);
      break;
  }
}

std::string DesktopAppCore::JournalText() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const ReceivedMessage& m : journal_) {
    out += "kind=" + std::to_string(m.kind) + " answer=" + std::to_string(m.answer) +
           " first=" + std::to_string(m.firstWord) + " words=" + std::to_string(m.words[0]) + "," +
           std::to_string(m.words[1]) + "," + std::to_string(m.words[2]) + " text=";
    for (unsigned char c : m.text) {
      if (c >= 0x20 && c < 0x7F && c != '\\') {
        out += static_cast<char>(c);
      } else {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
      }
    }
    out += "\r\n";
  }
  return out;
}

void DesktopAppCore::WriteJournal() {
  Files* files = CurrentServices().files;
  if (journalPath_.empty() || files == nullptr) return;
  std::unique_ptr<File> file = files->Open(journalPath_, OpenMode::kCreateWrite);
  if (!file) return;
  const std::string text = JournalText();
  file->Write(text.data(), text.size());
}

std::optional<std::intptr_t> DesktopAppCore::Scripted(std::int32_t kind, const std::string& name) {
  for (ScriptRule& rule : scripts_) {
    if (rule.kind != kind || rule.remaining == 0) continue;
    if (rule.name && *rule.name != name) continue;
    if (rule.remaining > 0) --rule.remaining;
    return rule.answer;
  }
  return std::nullopt;
}

void DesktopAppCore::QueueEdit(const std::string& syncbase, DesktopEdit edit) {
  edits_[syncbase].push_back(std::move(edit));
}

std::unique_ptr<CPPDataStorage> DesktopAppCore::DesktopCopy(const std::string& syncbase) const {
  auto it = copies_.find(syncbase);
  if (it == copies_.end()) return nullptr;
  auto copy = std::make_unique<CPPDataStorage>();
  try {
    LoadExchangeFile(*copy, it->second);
  } catch (const std::exception&) {
    return nullptr;
  }
  return copy;
}

void DesktopAppCore::KeepCopy(const std::string& syncbase, const std::string& mergedFile) {
  Files* files = CurrentServices().files;
  if (dataFolder_.empty() || files == nullptr) return;
  // Named by the syncbase's identifier: the name is the handheld's text and
  // must not choose the path.
  const std::string separator = dataFolder_.back() == '\\' ? "" : "\\";
  const std::string copy =
      dataFolder_ + separator + "syncbase-" + std::to_string(SyncbaseId(syncbase)) + ".ppd";
  if (files->Copy(mergedFile, copy)) {
    copies_[syncbase] = copy;
  } else {
    copies_.erase(syncbase);  // an older copy would pass for this one
  }
}

std::int32_t DesktopAppCore::SyncbaseId(const std::string& name) {
  auto [it, added] =
      ids_.try_emplace(name, kFirstSyncbaseId + static_cast<std::int32_t>(ids_.size()));
  return it->second;
}

std::intptr_t DesktopAppCore::SyncFile(const std::string& path,
                                       std::vector<std::string>* logLines) {
  // The file is read an item at a time, twice, rather than held whole: once
  // to learn the syncbase and where the edits apply, once to write the merge.
  FileScan scan;
  try {
    scan = ScanExchangeFile(path, edits_);
  } catch (const std::exception&) {
    logLines->push_back("Cannot read the Syncbase file " + path);
    return Scripted(kMsgSyncFile, "").value_or(kAnswerNotSynchronized);
  }
  const std::intptr_t answer = Scripted(kMsgSyncFile, scan.name).value_or(kAnswerSynchronized);
  if (answer != kAnswerSynchronized) return answer;

  MergePlan plan;
  auto queued = edits_.find(scan.name);
  if (queued != edits_.end() && scan.count > 0) {
    plan = PlanEdits(queued->second, scan);
    edits_.erase(queued);
  }

  const std::string merged = path + ".merge";
  Files* files = CurrentServices().files;  // present: the file was opened through it
  if (!WriteMerge(path, merged, scan.count, plan) || !files->Rename(merged, path)) {
    files->Delete(merged);
    logLines->push_back("Cannot write the Syncbase file " + path);
    return kAnswerNotSynchronized;
  }
  KeepCopy(scan.name, path);
  logLines->push_back(SyncLogLine(scan.name, plan.added, plan.changed));
  return kAnswerSynchronized;
}

void DesktopAppCore::WriteSyncLog(const std::vector<std::string>& lines) {
  Files* files = CurrentServices().files;
  if (syncLogPath_.empty() || files == nullptr) return;
  std::unique_ptr<File> file = files->Open(syncLogPath_, OpenMode::kCreateWrite);
  if (!file) return;
  for (const std::string& line : lines) {
    const std::string out = line + "\r\n";
    if (!file->Write(out.data(), out.size())) return;
  }
}

}  // namespace tes::sim

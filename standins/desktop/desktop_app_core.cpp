#include "standins/desktop/desktop_app_core.h"

#include <exception>

#include "TY_Conduit/archive.h"
#include "TY_Conduit/data_storage.h"
#include "platform/services.h"

namespace tes::sim {
namespace {

constexpr std::uint32_t kCopyDataWord = 1;
constexpr std::intptr_t kAnswerVersionOk = 2;
constexpr std::intptr_t kAnswerSynchronized = 2;
constexpr std::intptr_t kAnswerNotSynchronized = 5;
constexpr std::intptr_t kAnswerSynchronize = 6;
constexpr std::intptr_t kAnswerOther = 1;
constexpr std::int32_t kFirstSyncbaseId = 10;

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
  for (int i = 0; i < 4; ++i) {
    received.firstWord |= static_cast<std::uint32_t>(static_cast<unsigned char>(message.text[i]))
                          << (8 * i);
  }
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
  auto scripted = scriptedLines_.find(message.kind);
  if (scripted != scriptedLines_.end()) {
    logLines.insert(logLines.end(), scripted->second.begin(), scripted->second.end());
    scriptedLines_.erase(scripted);
  }
  WriteSyncLog(logLines);
  journal_.push_back(received);
  return received.answer;
}

void DesktopAppCore::Script(std::int32_t kind, std::intptr_t answer, int times,
                            std::optional<std::string> name) {
  scripts_.push_back({kind, answer, times, std::move(name)});
}

void DesktopAppCore::ScriptSyncLogLines(std::int32_t kind, std::vector<std::string> lines) {
  scriptedLines_[kind] = std::move(lines);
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

const std::vector<CPPItem>* DesktopAppCore::DesktopCopy(const std::string& syncbase) const {
  auto it = copies_.find(syncbase);
  return it == copies_.end() ? nullptr : &it->second;
}

std::int32_t DesktopAppCore::SyncbaseId(const std::string& name) {
  auto [it, added] = ids_.try_emplace(name, kFirstSyncbaseId + static_cast<std::int32_t>(ids_.size()));
  return it->second;
}

std::intptr_t DesktopAppCore::SyncFile(const std::string& path,
                                       std::vector<std::string>* logLines) {
  CPPDataStorage storage;
  try {
    LoadExchangeFile(storage, path);
  } catch (const std::exception&) {
    logLines->push_back("Cannot read the Syncbase file " + path);
    return Scripted(kMsgSyncFile, "").value_or(kAnswerNotSynchronized);
  }
  const std::string name = storage.Count() > 0 ? storage.GetAt(0)->caption : std::string();
  const std::intptr_t answer = Scripted(kMsgSyncFile, name).value_or(kAnswerSynchronized);
  if (answer != kAnswerSynchronized) return answer;

  int added = 0;
  int changed = 0;
  auto queued = edits_.find(name);
  if (queued != edits_.end() && storage.Count() > 0) {
    const std::uint16_t childLevel = static_cast<std::uint16_t>(storage.GetAt(0)->level + 1);
    for (const DesktopEdit& edit : queued->second) {
      if (edit.kind == DesktopEdit::Kind::kAddItem) {
        auto item = std::make_unique<CPPItem>();
        item->caption = edit.caption;
        item->text = edit.value;
        item->level = childLevel;
        storage.Add(std::move(item));
        ++added;
        continue;
      }
      for (int i = 0; i < storage.Count(); ++i) {
        CPPItem* item = storage.GetAt(i);
        if (item->caption != edit.target) continue;
        (edit.kind == DesktopEdit::Kind::kSetCaption ? item->caption : item->text) = edit.value;
        ++changed;
        break;
      }
    }
    edits_.erase(queued);
  }
  try {
    StoreExchangeFile(storage, path);
  } catch (const std::exception&) {
    logLines->push_back("Cannot write the Syncbase file " + path);
    return kAnswerNotSynchronized;
  }
  std::vector<CPPItem>& copy = copies_[name];
  copy.clear();
  for (int i = 0; i < storage.Count(); ++i) copy.push_back(*storage.GetAt(i));
  logLines->push_back(SyncLogLine(name, added, changed));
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

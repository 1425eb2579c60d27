// The sync driver: one HotSync from the Sync Manager registration to its end.
#include "TY_Conduit/sync_monitor.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

#include "Shared/desktop_channel.h"
#include "Shared/logfile.h"
#include "Shared/ownassert.h"
#include "TY_Conduit/archive.h"
#include "TY_Conduit/handheld_call.h"
#include "TY_Conduit/hotsync_messages.h"
#include "TY_Conduit/returned_tree.h"
#include "platform/palm/hotsync_log.h"
#include "platform/palm/sync_manager.h"
#include "platform/services.h"

namespace tes {
namespace {

// The conduit's channel to Tessary for Windows: may start it, and copies its
// sync log into the HotSync log.
// It counts the entries it adds, so that the driver can tell whether the
// desktop said anything of its own about a message.
class HotSyncLogReporter : public HotSyncReporter {
 public:
  void Add(const std::string& text, std::int32_t type) override {
    HsLogAdd(text.c_str(), type, 0);
    ++added_;
  }
  std::uint64_t Added() const { return added_; }

 private:
  std::uint64_t added_ = 0;
};

HotSyncLogReporter& ConduitReporter() {
  static HotSyncLogReporter reporter;
  return reporter;
}

DesktopCaller ConduitCaller() { return DesktopCaller{true, &ConduitReporter()}; }

void LogError(const std::string& text) { HsLogAdd(text.c_str(), kLogError, 0); }

// Tessary for Windows answered 0 to every delivery of a message about the
// syncbase: it hung or ended, so no later syncbase would fare better.
void ReportNoDesktopAnswer(const std::string& syncbaseName) {
  LogError(msg::kNoDesktopAnswerPrefix + syncbaseName + msg::kNoDesktopAnswerSuffix);
}

// Outside text placed inside a log entry: cut at a NUL (the entry would end
// there) and kept short enough to read.
std::string Quoted(const std::string& text) {
  constexpr std::size_t kShown = 64;
  const std::size_t end = std::min(text.find('\0'), kShown);
  return end < text.size() ? text.substr(0, end) + "..." : text;
}

const char* TreeReason(TreeError error) {
  switch (error) {
    case TreeError::kRootChanged:
      return msg::kReasonRootChanged;
    case TreeError::kOutsideRoot:
      return msg::kReasonOutsideRoot;
    case TreeError::kLevelJump:
      return msg::kReasonLevelJump;
    case TreeError::kTooDeep:
      return msg::kReasonTooDeep;
    default:
      return msg::kReasonNestedSyncbase;
  }
}

const char* UnstorableReason(RecordError error) {
  switch (error) {
    case RecordError::kTextWithHistory:
      return msg::kReasonTextWithHistory;
    case RecordError::kEmbeddedNul:
      return msg::kReasonEmbeddedNul;
    default:
      return msg::kReasonTooLarge;
  }
}

// The first item of an exchange file that cannot be taken: it has no
// handheld record form, or the tree does not fit where the syncbase lies.
struct RefusedItem {
  std::uint32_t index = 0;
  std::string caption;
  RecordError error = RecordError::kNone;
  TreeError tree = TreeError::kNone;
};

// Reads the whole exchange file and checks every item, keeping none of them:
// the handheld is touched only once the file is known to be whole, its tree
// to fit and every item storable. Returns the number of items; throws when
// the file cannot be read to its end or holds more than it announces.
std::uint32_t CheckExchangeFile(const std::string& path, const SentRoot& sentRoot,
                                std::optional<RefusedItem>* refused) {
  CExchangeFileInput input(path);
  CExchangeFileReader& reader = input.Reader();
  CReturnedTreeCheck tree(sentRoot);
  CPPItem item;  // reused for every item
  for (std::uint32_t i = 0; !reader.AtEnd(); ++i) {
    reader.Next(item);
    if (*refused) continue;  // the rest is still read: a damaged file counts first
    const TreeError misfit = tree.Take(item);
    const RecordError error =
        misfit == TreeError::kNone ? CheckItemRecord(item) : RecordError::kNone;
    if (misfit != TreeError::kNone || error != RecordError::kNone) {
      *refused = RefusedItem{i, item.caption, error, misfit};
    }
  }
  reader.Finish();
  return reader.Count();
}

void ReportRefused(const RefusedItem& item, const std::string& syncbaseName) {
  if (item.tree != TreeError::kNone) {
    ReportPrintf("Item %u of the exchange file does not fit the tree: %s\n", unsigned{item.index},
                 DescribeTreeError(item.tree));
    LogError(msg::kTreeRefusedPrefix + Quoted(syncbaseName) + msg::kTreeRefusedItem +
             Quoted(item.caption) + msg::kTreeRefusedReason + TreeReason(item.tree) +
             msg::kTreeRefusedSuffix);
    return;
  }
  ReportPrintf("Item %u of the exchange file not storable: %s\n", unsigned{item.index},
               DescribeRecordError(item.error));
  LogError(msg::kItemNotStorablePrefix + Quoted(syncbaseName) + msg::kItemNotStorableItem +
           Quoted(item.caption) + msg::kItemNotStorableReason + UnstorableReason(item.error) +
           msg::kItemNotStorableSuffix);
}

// The desktop did not synchronize the file and, unless it wrote lines of its
// own (already in the HotSync log), the user learns which syncbase and what
// it answered.
void ReportSyncFileDeclined(const std::string& syncbaseName, std::int32_t answer,
                            bool desktopExplained) {
  ReportPrintf("Exchange file answered %d\n", static_cast<int>(answer));
  if (desktopExplained) return;
  LogError(msg::kSyncFileDeclinedPrefix + Quoted(syncbaseName) + msg::kSyncFileDeclinedAnswer +
           std::to_string(answer) + msg::kSyncFileDeclinedSuffix);
}

void ReportNameTooLong(const std::string& syncbaseName) {
  ReportPrintf("Syncbase name of %u characters does not fit a desktop message\n",
               static_cast<unsigned>(syncbaseName.size()));
  LogError(msg::kNameTooLongPrefix + Quoted(syncbaseName) + msg::kNameTooLongSuffix);
}

void ReportPathTooLong(const std::string& syncbaseName, const std::string& path) {
  ReportPrintf("Exchange file path of %u characters does not fit a desktop message\n",
               static_cast<unsigned>(path.size()));
  LogError(msg::kPathTooLongPrefix + Quoted(syncbaseName) + msg::kPathTooLongPath + Quoted(path) +
           msg::kPathTooLongSuffix);
}

bool DesktopAppInstalled() {
  Registry* registry = CurrentServices().registry;
  if (!registry) return false;
  RegistryKey key(*registry);
  return key.Open(kDesktopAppKey);  // closed again at once
}

}  // namespace

CSyncMonitor::CSyncMonitor(const SyncProperties& properties) : properties_(properties) {}

CSyncMonitor::~CSyncMonitor() { CloseDb(); }

std::int32_t CSyncMonitor::Run() {
  std::uint32_t registration = 0;
  const std::int32_t registered = SyncRegister(&registration);
  if (registered != 0) return registered;

  HsLogAdd("", kLogConduitStart, 0);
  std::int32_t endType = kLogConduitOk;
  if (properties_.syncType == kSyncTypeSynchronize ||
      properties_.syncType == kSyncTypeSynchronizeAlt) {
    std::int32_t result = -1;
    try {
      result = CheckAndSynchronize();
    } catch (const std::exception& e) {
      // Nothing below is meant to throw past its own handling; if something
      // does (memory exhausted), the user learns of it and the run still
      // ends in order.
      ReportPrintf("Synchronization stopped: %s\n", e.what());
      LogError(msg::kUnexpectedError);
    } catch (...) {
      TES_REPORT_FAILED_CHECK();
      LogError(msg::kUnexpectedError);
    }
    // A step that failed may have left a database open; the registration
    // must not end with it open.
    CloseDb();
    try {
      MSG_SYNC_END(ConduitCaller());
    } catch (...) {
      TES_REPORT_FAILED_CHECK();
    }
    if (result != 0) endType = kLogConduitFailed;
  }
  HsLogAdd(msg::kConduitName, endType, 0);
  return SyncUnregister(registration);
}

std::int32_t CSyncMonitor::CheckAndSynchronize() {
  if (!DesktopAppInstalled()) {
    LogError(UnableToFindDesktopText());
    return -1;
  }
  return Synchronize();
}

std::int32_t CSyncMonitor::Synchronize() {
  CHandheldCall handheld;
  HsLogAdd(msg::kSynchronizing, kLogPlain, 0);

  if (!handheld.CheckHandheldVersion()) {
    LogError(msg::kNotAppropriate);
    return -1;
  }
  HandheldState state;
  if (!handheld.GetHandheldState(&state)) {
    // Read as "nothing to do", a broken link would end the HotSync as if all
    // were well; the user must learn that nothing was synchronized.
    LogError(msg::kStateFailed);
    return -1;
  }
  if (state.byte0 == 0) return 0;
  if (state.byte2 == 0) {
    LogError(msg::kNewInstallation);
    return -1;
  }
  if (ReadDbHeader() != 0) {
    LogError(msg::kHeaderFailed);
    return -1;
  }
  const std::int32_t version = MSG_VERSION(ConduitCaller());
  if (version == kAnswerReported) return -1;
  if (version != kAnswerOk) {
    LogError(msg::kNewerDesktopRequired);
    return -1;
  }

  // A syncbase left as it was for a reason already reported does not stop
  // the run, but the run does not end as a success.
  bool syncbaseLeft = false;
  // 32 bits, so that stepping past the last possible index ends the walk
  // instead of wrapping round to the first syncbase again.
  std::uint32_t search = 0;
  while (search < 0x10000) {
    std::uint16_t first = 0;
    std::uint16_t count = 0;
    const FindResult found =
        handheld.FindSyncbaseEx(static_cast<std::uint16_t>(search), &first, &count);
    if (found == FindResult::kNotFound) break;
    // The search logged its own entry; an unfinished run is no success.
    if (found == FindResult::kCallFailed) return -1;
    if (first < search) {
      // A syncbase before the search index would make the walk go round forever.
      TES_REPORT_FAILED_CHECK();
      HsLogAdd(msg::kSearchSyncbaseFailed, kLogConduitFailed, 0);
      return -1;
    }
    search = first;
    bool left = false;
    if (SynchronizeSyncbase(handheld, first, count, &left) != 0) return -1;
    syncbaseLeft = syncbaseLeft || left;
    // The walk resumes one record after the syncbase's first record.
    ++search;
  }
  return syncbaseLeft ? -1 : 0;
}

std::int32_t CSyncMonitor::SynchronizeSyncbase(CHandheldCall& handheld, std::uint16_t first,
                                               std::uint16_t count, bool* leftAsItWas) {
  *leftAsItWas = false;
  SyncbaseDecision decision = SyncbaseDecision::kSkip;
  if (CheckSyncbase(first, count, &decision) == -1) return -1;
  if (decision == SyncbaseDecision::kLeftAsItWas) *leftAsItWas = true;
  if (decision != SyncbaseDecision::kSynchronize) return 0;

  // Checked before anything is read or written: a path that reached the
  // desktop cut would name another file.
  const std::string exchangePath = ExchangeFilePath();
  if (!FitsDesktopText(exchangePath)) {
    ReportPathTooLong(syncbaseName_, exchangePath);
    *leftAsItWas = true;
    return 0;
  }
  if (ExportSyncbase(first, count) != 0) {
    CloseDb();
    return -1;
  }
  // Any answer but 2 leaves the syncbase unchanged on both sides: the walk
  // goes on, but the run is no success.
  const std::uint64_t entriesBefore = ConduitReporter().Added();
  const std::int32_t answer = MSG_SYNC_FILE(exchangePath, ConduitCaller());
  if (answer == kAnswerNone) {
    ReportNoDesktopAnswer(syncbaseName_);
    return -1;
  }
  if (answer != kAnswerOk) {
    ReportSyncFileDeclined(syncbaseName_, answer, ConduitReporter().Added() != entriesBefore);
    *leftAsItWas = true;
    return 0;
  }
  ImportOutcome outcome = ImportOutcome::kEmpty;
  if (ImportSyncbase(&outcome) != 0) {
    CloseDb();
    return -1;
  }
  CloseDb();
  // Unless this syncbase's items were written, "TY Sync DB" still holds an
  // earlier syncbase's tree; inserting it would put that tree in place of
  // this syncbase. The syncbase stays as it is, as when the desktop declines it.
  if (outcome == ImportOutcome::kRefused) *leftAsItWas = true;
  if (outcome == ImportOutcome::kWritten && !handheld.InsertSyncedTree(first, count)) return -1;
  return 0;
}

std::int32_t CSyncMonitor::CheckSyncbase(std::uint16_t first, std::uint16_t count,
                                         SyncbaseDecision* decision) {
  *decision = SyncbaseDecision::kSkip;
  CHandheldCall handheld;
  if (ReadSyncbaseName(first, count) != 0) return -1;
  // Sent cut, two syncbases alike in their first 259 characters would reach
  // the desktop as one: both would get its identifier and its merge.
  if (!FitsDesktopText(syncbaseName_)) {
    ReportNameTooLong(syncbaseName_);
    *decision = SyncbaseDecision::kLeftAsItWas;
    return 0;
  }

  const std::int32_t desktopId = MSG_FIND_SYNCBASE(syncbaseName_, ConduitCaller());
  if (desktopId < kFirstDesktopId) {
    // "POPC" goes to the desktop whatever the answer; if the desktop is
    // still silent, the file's delivery finds that out.
    if (syncbaseName_ == kAlwaysSyncName) {
      *decision = SyncbaseDecision::kSynchronize;
    } else if (desktopId == kAnswerNone) {
      // Silence, not "unknown syncbase": the run must not end as a success.
      ReportNoDesktopAnswer(syncbaseName_);
      return -1;
    } else if (desktopId != kAnswerSkipQuietly) {
      LogError(msg::kNotFoundPrefix + syncbaseName_ + msg::kNotFoundSuffix);
    }
    return 0;
  }

  SyncbaseInfo info;
  if (!handheld.GetSyncbaseInfo(first, count, desktopId, &info)) return -1;
  if (info.flag != 0) {
    *decision = SyncbaseDecision::kSynchronize;
    return 0;
  }
  // The numbers come first in this message: a name that fitted the search
  // may still not fit here.
  const auto& v = info.values;
  if (!FitsDesktopText(v[0], v[1], v[2], v[3], syncbaseName_)) {
    ReportNameTooLong(syncbaseName_);
    *decision = SyncbaseDecision::kLeftAsItWas;
    return 0;
  }
  const std::int32_t answer =
      MSG_SYNCBASE_INFO(v[0], v[1], v[2], v[3], syncbaseName_, ConduitCaller());
  if (answer == kAnswerStop) return -1;
  if (answer == kAnswerNone) {
    ReportNoDesktopAnswer(syncbaseName_);
    return -1;
  }
  if (answer == kAnswerSynchronize) *decision = SyncbaseDecision::kSynchronize;
  return 0;
}

std::int32_t CSyncMonitor::ExportSyncbase(std::uint16_t first, std::uint16_t count) {
  // Each item goes to the file as it is read: a syncbase is never held whole.
  try {
    CExchangeFileOutput output(ExchangeFilePath(), count);
    bool root = true;
    const auto take = [&](std::unique_ptr<CPPItem> item) {
      // What comes back must have this root (CReturnedTreeCheck).
      if (root) sentRoot_ = SentRootOf(*item);
      root = false;
      output.Write(*item);
    };
    if (ReadSyncbaseItems(first, count, take) != 0) return -1;
    output.Finish(header_.passedPreference);
  } catch (const std::exception& e) {
    // File errors, and anything else that stops the file from being
    // written whole (memory exhausted), leave no usable exchange file.
    TES_REPORT_FAILED_CHECK();
    ReportPrintf("%s\n", e.what());
    LogError(msg::kWriteStorageFailed);
    return -1;  // the outline database is still open; the caller closes it
  }
  CloseDb();
  return 0;
}

std::int32_t CSyncMonitor::ImportSyncbase(ImportOutcome* outcome) {
  *outcome = ImportOutcome::kEmpty;
  if (OpenDb(HandheldDb::kSync) != 0) return -1;
  // The file is read twice, an item at a time, rather than held whole: once
  // to check it, once to write it.
  std::uint32_t count = 0;
  std::optional<RefusedItem> refused;
  std::optional<CExchangeFileInput> input;
  try {
    count = CheckExchangeFile(ExchangeFilePath(), sentRoot_, &refused);
    if (count > 0 && !refused) {
      input.emplace(ExchangeFilePath());
      if (input->Reader().Count() != count) {
        throw std::runtime_error("the exchange file changed while it was read");
      }
    }
  } catch (const std::exception& e) {
    // A file that cannot be opened or read, one that ends before its declared
    // content, or memory exhausted while reading: nothing of it is used.
    ReportPrintf("%s\n", e.what());
    LogError(msg::kReadStorageFailed);
    return -1;
  }
  if (count > 0) {
    // Refused whole before anything is written: the handheld keeps this
    // syncbase as it was, and the next syncbases are still synchronized.
    if (refused) {
      ReportRefused(*refused, syncbaseName_);
      *outcome = ImportOutcome::kRefused;
      CloseDb();
      return 0;
    }
    *outcome = ImportOutcome::kWritten;
    CExchangeFileReader& reader = input->Reader();
    CReturnedTreeCheck tree(sentRoot_);
    CPPItem item;  // reused for every item
    // The second reading is checked as the first was, and read to its end
    // before its last item is written: a file changed in between leaves
    // "TY Sync DB" empty rather than holding what was never checked.
    const auto next = [&]() -> const CPPItem* {
      if (!reader.Next(item)) return nullptr;
      if (tree.Take(item) != TreeError::kNone) {
        throw std::runtime_error("the exchange file changed while it was read");
      }
      if (reader.AtEnd()) reader.Finish();
      return &item;
    };
    const std::int32_t written = WriteSyncDb(count, next);
    if (written == -2) {
      LogError(msg::kInsufficientMemoryPrefix + syncbaseName_ + msg::kInsufficientMemorySuffix);
      return -1;
    }
    if (written == -3) {
      LogError(msg::kReadStorageFailed);
      return -1;
    }
    if (written != 0) {
      LogError(msg::kSaveToPalmFailed);
      return -1;
    }
  }
  CloseDb();
  return 0;
}

}  // namespace tes

/*
 * Runs a whole HotSync inside one test process. SetUp builds a scratch directory, a simulated
 * registry and a desktop window whose message callback leads to AnswerMessage; RunHotSync then
 * packs the sync properties and calls OpenConduit. While the conduit runs, its messages come back
 * through that callback, which records them and answers from the test's script, rewriting the
 * exchange file where asked. The remaining helpers read the outcome from the simulated handheld,
 * the HotSync log and the scratch directory. The simulators are shared by the whole process, so
 * SetUp and TearDown must both reset them.
 */
#include "tests/e2e/hotsync_fixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Shared/desktop_channel.h"
#include "Shared/desktop_message.h"
#include "TY_Conduit/conduit_exports.h"
#include "TY_Conduit/hotsync_messages.h"
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_modules.h"
#include "platform/sim/sim_registry.h"
#include "standins/syncmgr/sync_manager_sim.h"

namespace tes::e2e {
namespace {

constexpr char kGeneralKey[] = "Software\\Lark Field\\Tessary\\General";
constexpr char kInstalledKey[] = "Software\\Lark Field\\Tessary";

std::string WinPath(const std::filesystem::path& host) {
  return sim::SimFiles::WindowsPath(host.string());
}

// Only its address is used, as a non-null progress argument for OpenConduit.
void ProgressNeverCalled() {}

}  // namespace

std::vector<std::string> Describe(const std::vector<sim::SimItem>& items) {
  std::vector<std::string> out;
  for (const sim::SimItem& item : items) {
    out.push_back(item.caption + "@" + std::to_string(item.level));
  }
  return out;
}

// Some tests call SetUp and TearDown again for each row of a loop, so everything a run can change
// has to be reset here, not in a constructor.
void HotSyncTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Names of parameterized tests contain slashes, which would otherwise split the directory name
  // into nested paths.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  dir = std::filesystem::temp_directory_path() /
        ("tessync-e2e-" + std::to_string(::getpid()) + "-" + name);
  // A repeated SetUp in the same test yields the same name, so files of the previous round must go
  // first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  sim::ResetSyncManager();
  HsLogSimClear();
  sim::SimFiles::Default().Faults().Clear();
  sim::SimModules::Default().SetModulePath(WinPath(dir / "tessync.so"));

  // Tessary for Windows: installed (its program file exists) and running.
  sim::TheRegistry().Clear();
  std::ofstream(dir / "ty.exe") << "program";
  sim::TheRegistry().SetString(kGeneralKey, "ExeFileName", WinPath(dir / "ty.exe"));
  sim::TheRegistry().SetString(kGeneralKey, "SyncLogFileName", WinPath(dir / "sync.log"));
  sim::SimDesktopWindows& windows = sim::TheDesktopWindows();
  windows.Clear();
  const std::uint32_t process = windows.AddProcess(sim::SimDesktopWindows::kClockBase);
  sim::SimDesktopWindows::WindowSpec window;
  window.title = "Tessary - Outline.wd2";
  window.className = "tyMainFrame";
  window.processId = process;
  // The callback holds this fixture's address; TearDown clears the windows so that it cannot
  // outlive the test.
  window.onCopyData = [this](std::uint32_t, const std::vector<std::uint8_t>& data) {
    return Answer(data);
  };
  windows.AddWindow(window);
  ResetDesktopChannelState();

  desktop = DesktopScript{};
  received.clear();
  assignedIds_.clear();
  // Identifiers start above the low answers that tests script as refusals, such as 8 (not found)
  // and 9 (skipped quietly).
  nextDesktopId_ = 10;
  props = SyncProperties{};
  props.syncType = 0;
  // The trailing backslash is needed because ExchangePath joins path and localName without a
  // separator.
  props.path = WinPath(dir) + "\\";
  props.localName = "Tessary.ppd";
  props.userName = "Test User";
}

// A remote call handler may capture locals of the test body, so it is dropped here before another
// test can reach it.
void HotSyncTest::TearDown() {
  sim::SetRemoteCallHandler(nullptr);
  sim::SimModules::Default().SetModulePath(std::nullopt);
  sim::TheDesktopWindows().Clear();
  sim::TheRegistry().Clear();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

std::int32_t HotSyncTest::RunHotSync(std::int32_t syncType, bool withProgress) {
  props.syncType = syncType;
  std::vector<std::uint8_t> record(kSyncPropertiesSize);
  WriteSyncProperties(props, record.data());
  void* progress = withProgress ? reinterpret_cast<void*>(&ProgressNeverCalled) : nullptr;
  return OpenConduit(progress, record.data());
}

void HotSyncTest::InstallOutline(const sim::OutlineBuilder& outline) {
  outline.InstallInto(sim::Handheld());
}

std::vector<std::string> HotSyncTest::OutlineItems() const {
  const sim::SimDatabase* db = sim::Handheld().Find(sim::kOutlineDbName);
  // A marker instead of an empty list keeps a missing outline from matching a test that expects no
  // items.
  if (!db) return {"<no outline>"};
  std::vector<sim::SimItem> items;
  std::string error;
  if (!sim::DecodeOutline(*db, items, error)) return {"<undecodable: " + error + ">"};
  return Describe(items);
}

std::vector<std::string> HotSyncTest::SyncDbItems() const {
  const sim::SimDatabase* db = sim::Handheld().Find(sim::kSyncDbName);
  if (!db) return {};
  std::vector<sim::SimItem> items;
  for (const sim::SimRecord& record : db->records) {
    std::string error;
    auto item = sim::DecodeSimItem(record.data, &error);
    if (!item) return {"<undecodable: " + error + ">"};
    items.push_back(*item);
  }
  return Describe(items);
}

void HotSyncTest::RemoveDesktopInstallation() { sim::TheRegistry().DeleteKey(kInstalledKey); }

void HotSyncTest::StopDesktop() {
  sim::SimDesktopWindows& windows = sim::TheDesktopWindows();
  for (auto window : windows.Windows()) windows.RemoveWindow(window);
  std::filesystem::remove(dir / "ty.exe");
}

// Each outer entry is trimmed only if present. For {"", 19}, {kSynchronizing, -1}, {"x", 22},
// {"Tessary", 20} begin becomes 2 and end 3, leaving {"x", 22}; an empty log gives an empty
// result.
Log HotSyncTest::MiddleOfLog() const {
  Log log = HotSyncLog();
  std::size_t begin = 0;
  if (begin < log.size() && log[begin] == LogEntry{"", 19}) ++begin;
  if (begin < log.size() && log[begin] == LogEntry{msg::kSynchronizing, -1}) ++begin;
  std::size_t end = log.size();
  if (end > begin && log[end - 1].text == msg::kConduitName) --end;
  return Log(log.begin() + static_cast<std::ptrdiff_t>(begin),
             log.begin() + static_cast<std::ptrdiff_t>(end));
}

std::int32_t HotSyncTest::EndType() const {
  const Log log = HotSyncLog();
  if (log.empty() || log.back().text != msg::kConduitName) return 0;
  return log.back().type;
}

std::string HotSyncTest::ConduitLogText() const {
  std::ifstream in(dir / "TYCND.LOG", std::ios::binary);
  std::stringstream text;
  // If the log file does not exist, nothing is inserted and the result is an empty string.
  text << in.rdbuf();
  return text.str();
}

int HotSyncTest::SyncCalls(const char* kind) const { return sim::SyncFaults().Calls(kind); }

std::vector<std::int32_t> HotSyncTest::ReceivedKinds() const {
  std::vector<std::int32_t> kinds;
  for (const ReceivedMessage& m : received) kinds.push_back(m.kind);
  return kinds;
}

std::string HotSyncTest::ExchangePath() const { return props.path + props.localName; }

std::filesystem::path HotSyncTest::ExchangeHostPath() const { return dir / props.localName; }

void HotSyncTest::WriteSyncLog(const std::vector<std::string>& lines) {
  std::ofstream out(dir / "sync.log", std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\r\n";
}

std::intptr_t HotSyncTest::Answer(const std::vector<std::uint8_t>& data) {
  // The real desktop runs in a process of its own: nothing it throws reaches
  // the conduit; it just cannot give its answer.
  try {
    return AnswerMessage(data);
  } catch (...) {
    // The conduit treats 0 as no answer and delivers the message again, so one throwing merge can
    // run several times.
    return 0;
  }
}

std::intptr_t HotSyncTest::AnswerMessage(const std::vector<std::uint8_t>& data) {
  auto message = CDesktopMessage::Decode(data.data(), data.size());
  if (!message) return 0;
  // Recorded before any answer is chosen, so repeated deliveries that are answered 0 still show up
  // in ReceivedKinds.
  received.push_back({message->kind, message->Text()});
  // Each message starts a fresh sync log, as Tessary for Windows does.
  WriteSyncLog({});
  switch (message->kind) {
    case kMsgVersion:
      return desktop.versionAnswer;
    case kMsgFindSyncbase: {
      const std::string name = message->Text();
      if (auto it = desktop.findAnswers.find(name); it != desktop.findAnswers.end()) {
        return it->second;
      }
      // emplace keeps an existing entry, so a name keeps its identifier when asked again: "Work"
      // gets 10, "Home" 11, and "Work" once more 10.
      auto [it, inserted] = assignedIds_.emplace(name, nextDesktopId_);
      if (inserted) ++nextDesktopId_;
      return it->second;
    }
    case kMsgSyncbaseInfo:
      return desktop.syncbaseInfoAnswer;
    case kMsgSyncFile: {
      // Any answer but 2 means no merge: the exchange file stays as the conduit wrote it.
      if (desktop.syncFileAnswer != 2) {
        WriteSyncLog(desktop.syncLogLines);  // its reason, if it gives one
        return desktop.syncFileAnswer;
      }
      if (desktop.rewrite) {
        desktop.rewrite(ExchangeHostPath());
      } else {
        CPPDataStorage storage;
        LoadExchangeFile(storage, message->Text());
        // The first item is the syncbase's root, so its caption tells the merge which syncbase it
        // is editing.
        const std::string syncbase = storage.Count() > 0 ? storage.GetAt(0)->caption : "";
        if (desktop.merge) desktop.merge(syncbase, storage);
        StoreExchangeFile(storage, message->Text());
      }
      // Written after the edit: if merge or rewrite throws, the log stays empty and Answer returns
      // 0.
      WriteSyncLog(desktop.syncLogLines);
      return desktop.syncFileAnswer;
    }
    default:
      return 1;
  }
}

}  // namespace tes::e2e

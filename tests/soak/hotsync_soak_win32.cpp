// A HotSync Manager runs for weeks in one process: it keeps the conduit and
// the notifier loaded across HotSyncs or unloads and loads them again, and the
// user closes Tessary for Windows now and then. This program is such a host:
// many HotSyncs through the real tessync.dll, HS_Notify of teswatch.dll before
// and after each, ty.exe (the stand-in Tessary for Windows) closed now and
// then and started again by the conduit, and both libraries unloaded and
// loaded again. Between the end of a warm-up and the end of the run it counts
// what the process holds and fails on growth.
//
// Options (after GoogleTest's own), for longer runs than the suite's:
//   --hotsyncs N       HotSyncs after the warm-up (rounded up to a multiple
//                      of the reload period)
//   --reload-every N   unload and load both libraries after every Nth HotSync
//   --close-every N    close Tessary for Windows before every Nth HotSync
//   --fail-every N     let every Nth HotSync fail (no user folder)
#include <gtest/gtest.h>
#include <shlwapi.h>  // SHDeleteKeyA
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Shared/logfile.h"
#include "TY_Conduit/hotsync_records.h"
#include "platform/palm/calling.h"
#include "standins/hslog/hotsync_log_recorder.h"
#include "standins/pdcmn/desktop_common_sim.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "standins/userdata/user_data_sim.h"
#include "tests/soak/process_counters_win32.h"
#include "tests/support/wine_test_files_win32.h"

namespace {

using tes::wine_test::HasDesktopSettings;
using tes::wine_test::ProgramDirectory;
using tes::wine_test::TempDirectory;

using tes::soak::Snapshot;

// A deliberate leak of this harness, to see the check catch it.
enum class Leak { kNone, kHandlePerHotSync, kBytesPerHotSync, kHandlePerReload, kBytesPerReload };

struct Options {
  // The suite's run (about a minute under the emulated route: a HotSync
  // takes 0.04 s there, a start of the desktop 6.3 s, most of it the
  // conduit's own wait for the new program).
  int hotsyncs = 300;
  int reloadEvery = 5;
  int closeEvery = 60;
  int failEvery = 10;
  Leak leak = Leak::kNone;
};
Options g_options;

// ---- the counters themselves ----

DWORD WINAPI DoNothing(void*) { return 0; }

// Each kind of thing the soak counts, made and released again: the counter
// must see it appear and go.
TEST(ProcessCounters, SeeWhatAppearsAndGoes) {
  // A thread's first window brings Wine's per-thread input method window
  // with it, which goes with the thread's last window.
  HWND first =
      CreateWindowExA(0, "STATIC", "first", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  struct Case {
    const char* name;
    std::function<std::function<void()>()> make;  // makes it, returns its release
    std::function<std::int64_t(const Snapshot&)> counter;
    std::int64_t low, high;  // how much the counter must grow
  };
  const std::vector<Case> cases = {
      {"event handle",
       [] {
         HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
         return std::function<void()>([h] { CloseHandle(h); });
       },
       [](const Snapshot& s) { return std::int64_t{s.Handles("Event")}; }, 1, 1},
      {"semaphore handle",
       [] {
         HANDLE h = CreateSemaphoreA(nullptr, 0, 1, nullptr);
         return std::function<void()>([h] { CloseHandle(h); });
       },
       [](const Snapshot& s) { return std::int64_t{s.Handles("Semaphore")}; }, 1, 1},
      {"all handles",
       [] {
         HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
         return std::function<void()>([h] { CloseHandle(h); });
       },
       [](const Snapshot& s) { return std::int64_t{s.handleTotal}; }, 1, 1},
      {"brush",
       [] {
         HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
         return std::function<void()>([b] { DeleteObject(b); });
       },
       [](const Snapshot& s) { return std::int64_t{s.gdiObjects}; }, 1, 1},
      {"window",
       [] {
         HWND w = CreateWindowExA(0, "STATIC", "soak", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
         return std::function<void()>([w] { DestroyWindow(w); });
       },
       [](const Snapshot& s) { return std::int64_t{s.windows}; }, 1, 1},
      {"heap block of 1000 bytes",
       [] {
         void* p = HeapAlloc(GetProcessHeap(), 0, 1000);
         return std::function<void()>([p] { HeapFree(GetProcessHeap(), 0, p); });
       },
       [](const Snapshot& s) { return s.heapBytes; }, 1000, 1000 + 64},
      {"malloc of 100 bytes",
       [] {
         void* p = std::malloc(100);
         return std::function<void()>([p] { std::free(p); });
       },
       [](const Snapshot& s) { return s.heapBytes; }, 100, 100 + 64},
      {"committed pages",
       [] {
         void* p = VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
         return std::function<void()>([p] { VirtualFree(p, 0, MEM_RELEASE); });
       },
       [](const Snapshot& s) { return s.privateCommitted; }, 65536, 65536},
      {"thread",
       [] {
         HANDLE t = CreateThread(nullptr, 0, &DoNothing, nullptr, CREATE_SUSPENDED, nullptr);
         return std::function<void()>([t] {
           ResumeThread(t);
           WaitForSingleObject(t, INFINITE);
           CloseHandle(t);
         });
       },
       [](const Snapshot& s) { return std::int64_t{s.threads}; }, 1, 1},
      {"TLS slot",
       [] {
         DWORD index = TlsAlloc();
         return std::function<void()>([index] { TlsFree(index); });
       },
       [](const Snapshot& s) { return std::int64_t{s.tlsSlots}; }, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot before = tes::soak::Take();
    const std::function<void()> release = c.make();
    const Snapshot during = tes::soak::Take();
    release();
    const Snapshot after = tes::soak::Take();
    const std::int64_t grew = c.counter(during) - c.counter(before);
    EXPECT_GE(grew, c.low) << tes::soak::Describe(before, during);
    EXPECT_LE(grew, c.high) << tes::soak::Describe(before, during);
    EXPECT_EQ(c.counter(after), c.counter(before)) << tes::soak::Describe(before, after);
  }
  DestroyWindow(first);
}

// ---- the host ----

void ProgressNeverCalled() {}

using OpenConduitFn = std::int32_t(TES_CDECL*)(void*, void*);
using NotifyFn = std::int32_t(TES_CDECL*)(std::int32_t, std::uint32_t);

// The two libraries as the HotSync Manager holds them: loaded from the
// folder they were installed to, by full path.
class Libraries {
 public:
  explicit Libraries(std::string folder) : folder_(std::move(folder)) {}
  ~Libraries() { Free(); }

  bool Load() {
    conduit_ = LoadLibraryA((folder_ + "tessync.dll").c_str());
    notifier_ = LoadLibraryA((folder_ + "teswatch.dll").c_str());
    if (!conduit_ || !notifier_) return false;
    open_ = reinterpret_cast<OpenConduitFn>(
        reinterpret_cast<void*>(GetProcAddress(conduit_, "OpenConduit")));
    notify_ =
        reinterpret_cast<NotifyFn>(reinterpret_cast<void*>(GetProcAddress(notifier_, "HS_Notify")));
    return open_ && notify_;
  }
  // True when both are gone from the process afterwards.
  bool Free() {
    if (conduit_) FreeLibrary(conduit_);
    if (notifier_) FreeLibrary(notifier_);
    conduit_ = notifier_ = nullptr;
    open_ = nullptr;
    notify_ = nullptr;
    return !GetModuleHandleA((folder_ + "tessync.dll").c_str()) &&
           !GetModuleHandleA((folder_ + "teswatch.dll").c_str());
  }
  std::int32_t Open(void* record) const {
    return open_(reinterpret_cast<void*>(&ProgressNeverCalled), record);
  }
  std::int32_t Notify(std::int32_t event, std::uint32_t user) const { return notify_(event, user); }

 private:
  std::string folder_;
  HMODULE conduit_ = nullptr;
  HMODULE notifier_ = nullptr;
  OpenConduitFn open_ = nullptr;
  NotifyFn notify_ = nullptr;
};

// The main window of the stand-in Tessary for Windows, if it is running.
HWND DesktopWindow() { return FindWindowA("tyMainFrame", nullptr); }

// Closes Tessary for Windows as its user would, and waits for it to end.
bool CloseDesktop() {
  HWND window = DesktopWindow();
  if (!window) return false;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  PostMessageA(window, WM_CLOSE, 0, 0);
  bool ended = false;
  if (process) {
    ended = WaitForSingleObject(process, 30000) == WAIT_OBJECT_0;
    CloseHandle(process);
  }
  return ended;
}

// The text of the first HotSync log entry of type 21 (a failure), or empty.
std::string LoggedFailure() {
  const std::int32_t count = HsLogSimCount();
  static char text[70000];
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t type = 0;
    if (HsLogSimGet(i, text, sizeof text, &type) == 0 && type == 21) return text;
  }
  return std::string();
}

std::int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct Tally {
  int hotsyncs = 0;
  int failed = 0;  // of those, HotSyncs meant to fail
  int reloads = 0;
  int closes = 0;
  int starts = 0;  // of Tessary for Windows by the conduit
};

// The counters that grew by more than may differ between two snapshots
// taken in the same state, each with its growth and allowance. A leak of one
// handle or 100 bytes per HotSync or per reload grows them well beyond it.
std::vector<std::string> Growth(const Snapshot& before, const Snapshot& after, const Tally& run) {
  std::vector<std::string> found;
  const auto check = [&found](const std::string& name, std::int64_t grew, std::int64_t allowed) {
    if (grew > allowed) {
      found.push_back(name + " +" + std::to_string(grew) + " (allowed " + std::to_string(allowed) +
                      ")");
    }
  };
  // Heap bookkeeping may move a little: half of what the leak would leave.
  const std::int64_t events = std::min(run.hotsyncs, run.reloads);
  check("heap bytes", after.heapBytes - before.heapBytes, 50 * events);
  check("heap blocks", after.heapBlocks - before.heapBlocks, events / 2);
  // Committed memory moves in pages: a heap that keeps growing shows there.
  check("committed bytes", after.committed - before.committed, 64 * 1024);
  // Wine keeps one Event handle of every WaitForInputIdle: one per start of
  // the desktop by the conduit. Nothing else may remain.
  for (std::int32_t i = 0; i < after.handleTypes; ++i) {
    const char* type = after.handles[i].name;
    check(std::string(type) + " handles", after.handles[i].count - before.Handles(type),
          std::strcmp(type, "Event") == 0 ? run.starts : 0);
  }
  check("GDI objects", after.gdiObjects - before.gdiObjects, 0);
  check("windows", after.windows - before.windows, 0);
  check("threads", after.threads - before.threads, 0);
  check("TLS slots", after.tlsSlots - before.tlsSlots, 0);
  return found;
}

class HotSyncSoak : public ::testing::Test {
 protected:
  void SetUp() override {
    if (HasDesktopSettings()) {
      GTEST_SKIP() << "this prefix has its own Tessary for Windows settings; left alone";
    }
    dir_ = TempDirectory("tes_soak_");
    const std::string bin = ProgramDirectory();
    for (const char* name : {"tessync.dll", "teswatch.dll"}) {
      ASSERT_TRUE(CopyFileA((bin + name).c_str(), (dir_ + name).c_str(), FALSE)) << name;
    }
    for (const char* folder : {"handheld", "user", "data", "data\\Soak User",
                               "data\\Soak User\\Backup", "data\\Soak User\\Tessary"}) {
      CreateDirectoryA((dir_ + folder).c_str(), nullptr);
    }
    ASSERT_TRUE(CopyFileA(TES_EXAMPLES_DIR "\\handheld\\Tessary_Outline_DB.PDB",
                          (dir_ + "handheld\\Tessary_Outline_DB.PDB").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(TES_EXAMPLES_DIR "\\handheld\\Tessary_Outline_DB.PDB",
                          (dir_ + "data\\Soak User\\Backup\\Tessary_Outline_DB.PDB").c_str(),
                          FALSE));
    // Tessary for Windows with no scenario: it accepts and synchronizes.
    CloseHandle(CreateFileA((dir_ + "scenario.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr));
    SetEnvironmentVariableA("TES_TY_SCENARIO", (dir_ + "scenario.txt").c_str());
    SetEnvironmentVariableA("TES_TY_JOURNAL", (dir_ + "journal.txt").c_str());
    SetEnvironmentVariableA("TES_TY_SYNCLOG", nullptr);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lark Field\\Tessary\\General", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto setString = [key](const char* name, const std::string& value) {
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    };
    setString("ExeFileName", bin + "ty.exe");
    setString("SyncLogFileName", dir_ + "sync.log");
    RegCloseKey(key);

    char message[512] = {};
    SyncSimReset();
    ASSERT_EQ(SyncSimLoadHandheld((dir_ + "handheld").c_str(), message, sizeof message), 0)
        << message;
    UdSimReset();
    UdSimSetDataFolder((dir_ + "data\\").c_str());
    UdSimSetUserFolder(kUser, "Soak User");

    tes::SyncProperties props;
    props.path = dir_ + "user\\";
    props.localName = "Tessary.ppd";
    props.userName = "Soak User";
    props.userId = kUser;
    record_.assign(tes::kSyncPropertiesSize, 0);
    tes::WriteSyncProperties(props, record_.data());
    libraries_ = std::make_unique<Libraries>(dir_);
    props.path = dir_ + "no such user\\";
    failingRecord_.assign(tes::kSyncPropertiesSize, 0);
    tes::WriteSyncProperties(props, failingRecord_.data());
  }

  void TearDown() override {
    ReleaseLeaks();
    if (dir_.empty()) return;
    libraries_.reset();
    while (CloseDesktop()) {
    }
    SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Lark Field");
    for (const char* name :
         {"tessync.dll", "teswatch.dll", "TYCND.LOG", "handheld\\Tessary_Outline_DB.PDB",
          "handheld", "user\\Tessary.ppd", "user",
          "data\\Soak User\\Backup\\Tessary_Outline_DB.PDB", "data\\Soak User\\Backup",
          "data\\Soak User\\Tessary\\Tessary_Outline_DB.PDB", "data\\Soak User\\Tessary",
          "data\\Soak User", "data", "scenario.txt", "journal.txt", "sync.log"}) {
      const std::string path = dir_ + name;
      if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
    }
    RemoveDirectoryA(dir_.c_str());
  }

  // One HotSync as the HotSync Manager runs it, with the notifier's events
  // before and after; Tessary for Windows closed before it and the libraries
  // unloaded and loaded again after it when their turn has come. False, with
  // a failure added, when it went wrong.
  bool HotSync(int number, const Options& options, Tally& tally) {
    if (number % options.closeEvery == 0) {
      if (!CloseDesktop()) {
        ADD_FAILURE() << "HotSync " << number << ": Tessary for Windows did not close";
        return false;
      }
      ++tally.closes;
    }
    const bool desktopWasRunning = DesktopWindow() != nullptr;
    EXPECT_EQ(libraries_->Notify(1, kUser), 1);
    HsLogSimClear();
    // Every so often a HotSync that fails: the user's folder is missing, so
    // the conduit's exchange file cannot be made and the error travels as an
    // exception inside the conduit, which ends the HotSync with a failure in
    // the log (the first throw of a load sets up what exceptions need).
    const bool failing = number % options.failEvery == 0;
    const std::int32_t result = libraries_->Open(failing ? failingRecord_.data() : record_.data());
    const std::string failure = LoggedFailure();
    HsLogSimClear();
    EXPECT_EQ(libraries_->Notify(2, kUser), 1);
    if (failing) {
      if (failure.empty()) {
        ADD_FAILURE() << "HotSync " << number << " without a user folder did not fail";
        return false;
      }
      ++tally.failed;
    } else if (result != 0 || !failure.empty()) {
      ADD_FAILURE() << "HotSync " << number << ": OpenConduit returned " << result
                    << (failure.empty() ? "" : ", logged: ") << failure;
      return false;
    }
    ++tally.hotsyncs;
    if (!desktopWasRunning) {
      if (!DesktopWindow()) {
        ADD_FAILURE() << "HotSync " << number << ": the conduit did not start the desktop";
        return false;
      }
      ++tally.starts;
    }
    if (options.leak == Leak::kHandlePerHotSync) LeakHandle();
    if (options.leak == Leak::kBytesPerHotSync) LeakBytes();
    if (number % options.reloadEvery == 0) {
      if (!libraries_->Free()) {
        ADD_FAILURE() << "HotSync " << number << ": a library stayed loaded after FreeLibrary";
        return false;
      }
      if (!libraries_->Load()) {
        ADD_FAILURE() << "HotSync " << number << ": the libraries did not load again";
        return false;
      }
      ++tally.reloads;
      if (options.leak == Leak::kHandlePerReload) LeakHandle();
      if (options.leak == Leak::kBytesPerReload) LeakBytes();
    }
    return true;
  }

  // One Event handle or 100 heap bytes, kept until the test ends.
  void LeakHandle() {
    if (leakedHandles_ < kMaxLeaks)
      leaked_[leakedHandles_++] = CreateEventA(nullptr, 0, 0, nullptr);
  }
  void LeakBytes() {
    if (leakedBlocks_ < kMaxLeaks) blocks_[leakedBlocks_++] = HeapAlloc(GetProcessHeap(), 0, 100);
  }
  void ReleaseLeaks() {
    for (int i = 0; i < leakedHandles_; ++i) CloseHandle(leaked_[i]);
    for (int i = 0; i < leakedBlocks_; ++i) HeapFree(GetProcessHeap(), 0, blocks_[i]);
    leakedHandles_ = leakedBlocks_ = 0;
  }

  // Everything the run does, once at least (the desktop started, closed and
  // started again; the libraries reloaded), so that what the process and
  // Wine keep from the first time is there before counting. It ends as every
  // measured run ends: the libraries just loaded again and Tessary for
  // Windows running.
  bool WarmUp(Tally& warm) {
    if (!libraries_->Load()) {
      ADD_FAILURE() << "the libraries did not load";
      return false;
    }
    Options warmUp;
    warmUp.closeEvery = 2;
    warmUp.reloadEvery = 1;
    warmUp.failEvery = 3;
    for (int i = 1; i <= 4; ++i) {
      if (!HotSync(i, warmUp, warm)) return false;
    }
    // The counters' own first use keeps a little (Wine's lists behind them).
    tes::soak::Take();
    return true;
  }

  // HotSyncs from one snapshot to the next, both taken in the same state.
  struct Run {
    Snapshot before, after;
    Tally tally;
    double seconds = 0;
    bool completed = false;
  };
  Run Measure(Options options) {
    options.closeEvery = std::max(options.closeEvery, 2);
    const int hotsyncs =
        (options.hotsyncs + options.reloadEvery - 1) / options.reloadEvery * options.reloadEvery;
    Run run;
    run.before = tes::soak::Take();
    tes::soak::RememberHeapBlocks();
    const auto started = std::chrono::steady_clock::now();
    for (int i = 1; i <= hotsyncs; ++i) {
      if (!HotSync(i, options, run.tally)) return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // What ends on its own a moment later (a thread of Wine's, a handle it
    // closes as the desktop program ends) is given that moment; a leak stays.
    run.after = tes::soak::Take();
    for (int i = 0; i < 3 && !Growth(run.before, run.after, run.tally).empty(); ++i) {
      Sleep(500);
      run.after = tes::soak::Take();
    }
    run.completed = true;
    return run;
  }

  static constexpr std::uint32_t kUser = 7;
  static constexpr int kMaxLeaks = 4096;
  HANDLE leaked_[kMaxLeaks] = {};
  void* blocks_[kMaxLeaks] = {};
  int leakedHandles_ = 0;
  int leakedBlocks_ = 0;
  std::string dir_;
  std::vector<std::uint8_t> record_;
  std::vector<std::uint8_t> failingRecord_;
  std::unique_ptr<Libraries> libraries_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_F(HotSyncSoak, ManyHotSyncsReloadsAndDesktopStartsLeaveNothingBehind) {
  const auto started = std::chrono::steady_clock::now();
  Tally warm;
  ASSERT_TRUE(WarmUp(warm));
  const std::int32_t initCalls = PdcmnSimInitCalls();
  const double warmSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const Run run = Measure(g_options);
  ASSERT_TRUE(run.completed);
  const std::string figures =
      tes::soak::Describe(run.before, run.after) + tes::soak::NewHeapBlocks();
  std::printf(
      "soak: warm-up %d HotSyncs (%.1f s); then %d HotSyncs (%d failing on purpose), %d reloads "
      "of both libraries, %d desktop closes, %d desktop starts in %.1f s (%.3f s per HotSync)\n%s",
      warm.hotsyncs, warmSeconds, run.tally.hotsyncs, run.tally.failed, run.tally.reloads,
      run.tally.closes, run.tally.starts, run.seconds, run.seconds / run.tally.hotsyncs,
      figures.c_str());
  EXPECT_EQ(run.tally.starts, run.tally.closes);  // each close, and the conduit started it again
  // Each load initialised the desktop common library once.
  EXPECT_EQ(PdcmnSimInitCalls() - initCalls, run.tally.reloads);
  EXPECT_EQ(Joined(Growth(run.before, run.after, run.tally)), "") << figures;
  // The notifier did its work in this host: the user's copy of the backup.
  EXPECT_GT(FileSize(dir_ + "data\\Soak User\\Tessary\\Tessary_Outline_DB.PDB"), 0);

  // The conduit's own log keeps to its size (trimmed when it passes it).
  std::printf("soak: TYCND.LOG holds %lld bytes\n",
              static_cast<long long>(FileSize(dir_ + "TYCND.LOG")));
  EXPECT_LE(FileSize(dir_ + "TYCND.LOG"),
            static_cast<std::int64_t>(tes::kMaxLogSize) + 2 * (tes::kMaxFormattedChars + 2));
}

// The check itself: a leak of one handle or of 100 bytes per HotSync or per
// reload, made by this harness in the middle of the same kind of run, is
// found, and in that counter.
TEST_F(HotSyncSoak, OneHandleOr100BytesPerHotSyncOrReloadIsFound) {
  Tally warm;
  ASSERT_TRUE(WarmUp(warm));
  struct Case {
    Leak leak;
    const char* counter;
  };
  for (const Case& c :
       {Case{Leak::kHandlePerHotSync, "Event handles"}, Case{Leak::kBytesPerHotSync, "heap bytes"},
        Case{Leak::kHandlePerReload, "Event handles"}, Case{Leak::kBytesPerReload, "heap bytes"}}) {
    SCOPED_TRACE(c.counter);
    Options options;
    options.hotsyncs = 30;
    options.reloadEvery = 3;
    options.closeEvery = 1000;
    options.leak = c.leak;
    const Run run = Measure(options);
    ReleaseLeaks();
    ASSERT_TRUE(run.completed);
    const std::vector<std::string> found = Growth(run.before, run.after, run.tally);
    bool named = false;
    for (const std::string& line : found) named = named || line.rfind(c.counter, 0) == 0;
    EXPECT_TRUE(named) << "found: " << Joined(found) << "\n"
                       << tes::soak::Describe(run.before, run.after);
  }
}

int ParseCount(const char* text) {
  const int value = std::atoi(text);
  return value > 0 ? value : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--hotsyncs") {
      g_options.hotsyncs = ParseCount(argv[i + 1]);
    } else if (option == "--reload-every") {
      g_options.reloadEvery = ParseCount(argv[i + 1]);
    } else if (option == "--close-every") {
      g_options.closeEvery = ParseCount(argv[i + 1]);
    } else if (option == "--fail-every") {
      g_options.failEvery = ParseCount(argv[i + 1]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 64;
    }
  }
  return RUN_ALL_TESTS();
}

// A whole HotSync in one process (handheld, Tessary for Windows and the
// conduit) must not hold a syncbase whole anywhere but on the handheld: its
// heap may grow by the new "TY Sync DB" and a little more, not by further
// copies of the syncbase in the conduit, the exchange file's reader or the
// desktop application.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>

#include "Shared/desktop_channel.h"
#include "TY_Conduit/archive.h"
#include "TY_Conduit/conduit_exports.h"
#include "TY_Conduit/hotsync_records.h"
#include "platform/sim/sim_desktop_windows.h"
#include "platform/sim/sim_files.h"
#include "platform/sim/sim_modules.h"
#include "platform/sim/sim_registry.h"
#include "standins/desktop/desktop_app.h"
#include "standins/hslog/hotsync_log_recorder.h"
#include "standins/syncmgr/sync_manager_sim.h"
#include "tools/makehandheld/handheld_generator.h"

namespace {

// Bytes held through operator new, and the most held since the last reset.
std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak{0};

// Each block carries its size in front, aligned for any fundamental type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) noexcept {
  auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
  if (!block) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  const std::size_t held = g_held += size;
  std::size_t peak = g_peak.load();
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
  return block + kHeader;
}

void Release(void* pointer) noexcept {
  if (!pointer) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHeader;
  g_held -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace tes {
namespace {

void ProgressNeverCalled() {}

struct Growth {
  std::size_t recordBytes = 0;  // the syncbase's item records
  std::size_t heap = 0;         // the most the heap grew by during OpenConduit
};

// A whole HotSync of a generated syncbase of `items` items, in one process.
Growth HotSyncOf(std::size_t items) {
  const sim::SimDatabase outline = tools::GenerateOutline({items, 1});
  Growth result;
  result.recordBytes = tools::ItemRecordBytes(outline);

  const std::filesystem::path work = std::filesystem::temp_directory_path() /
                                     ("tes_memory_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(work / "pc" / "Program Files" / "Tessary");
  std::filesystem::create_directories(work / "user");
  sim::SimFiles::MapDrive('C', (work / "pc").string());
  sim::SimModules::Default().SetModulePath(
      sim::SimFiles::WindowsPath((work / "tessync.so").string()));
  sim::TheRegistry().Clear();
  sim::TheDesktopWindows().Clear();
  {
    sim::DesktopApp desktop(sim::TheRegistry(), sim::TheDesktopWindows());
    desktop.Install(sim::DesktopInstallation{});
    desktop.Run("Outline.wd2");
    SyncProperties props;
    props.path = sim::SimFiles::WindowsPath((work / "user").string()) + "\\";
    props.localName = "Tessary.ppd";
    props.userName = "Memory";
    std::vector<std::uint8_t> record(kSyncPropertiesSize);
    WriteSyncProperties(props, record.data());
    sim::ResetSyncManager();
    sim::Handheld().Put(outline);
    HsLogSimClear();
    ResetDesktopChannelState();

    const std::size_t before = g_held.load();
    g_peak = before;
    EXPECT_EQ(OpenConduit(reinterpret_cast<void*>(&ProgressNeverCalled), record.data()), 0);
    result.heap = g_peak.load() - before;

    const sim::SimDatabase* sync = sim::Handheld().Find("TY Sync DB");
    EXPECT_TRUE(sync != nullptr && sync->records.size() == items)  // it came back whole
        << items << " items";
  }
  sim::TheDesktopWindows().Clear();
  sim::TheRegistry().Clear();
  sim::SimModules::Default().SetModulePath(std::nullopt);
  sim::SimFiles::MapDrive('C', "");
  std::filesystem::remove_all(work);
  return result;
}

TEST(HotSyncMemory, NoPartHoldsTheSyncbaseWhileItTravels) {
  // Two sizes, so that what does not grow with the syncbase (the archives'
  // buffers, the record list's first allocation) drops out of the slope.
  const Growth small = HotSyncOf(6553);
  const Growth large = HotSyncOf(2 * 6553);
  ASSERT_GT(large.recordBytes, small.recordBytes);
  // The new "TY Sync DB" holds the records' bytes (a slope of 1). A storage
  // of the syncbase loaded whole anywhere on the way adds half as much again
  // or more, other copies of the records at least as much.
  const double slope = static_cast<double>(large.heap - std::min(large.heap, small.heap)) /
                       static_cast<double>(large.recordBytes - small.recordBytes);
  EXPECT_LT(slope, 1.25) << "heap grew by " << small.heap << " for " << small.recordBytes
                         << " bytes of records, by " << large.heap << " for " << large.recordBytes;
  // And what does not grow with it stays small: a reader's and a writer's
  // buffer (the desktop's merge has both open) and half a megabyte.
  EXPECT_LT(small.heap,
            small.recordBytes + small.recordBytes / 2 + 512 * 1024 + 2 * CArchive::kMaxBufferSize)
      << "records " << small.recordBytes << " bytes, heap grew by " << small.heap;
}

}  // namespace
}  // namespace tes

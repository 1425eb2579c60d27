// A whole HotSync in one process (handheld, Tessary for Windows and the
// conduit) must not hold a syncbase whole anywhere but on the handheld: its
// heap may grow by the new "TY Sync DB" and a little more, not by further
// copies of the syncbase in the conduit, the exchange file's reader or the
// desktop application.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>

#include "Shared/desktop_channel.h"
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

TEST(HotSyncMemory, NoPartHoldsTheSyncbaseWhileItTravels) {
  constexpr std::size_t kItems = 6553;
  const sim::SimDatabase outline = tools::GenerateOutline({kItems, 1});
  const std::size_t recordBytes = tools::ItemRecordBytes(outline);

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
    const std::size_t growth = g_peak.load() - before;

    const sim::SimDatabase* sync = sim::Handheld().Find("TY Sync DB");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->records.size(), kItems);  // the syncbase came back whole
    // The new "TY Sync DB" is about the records' bytes (and its record list
    // a quarter of a megabyte). One more copy of the syncbase anywhere, in
    // any form, would add at least the records' bytes again.
    EXPECT_LT(growth, recordBytes + recordBytes / 2 + 512 * 1024)
        << "records " << recordBytes << " bytes, heap grew by " << growth;
  }
  sim::TheDesktopWindows().Clear();
  sim::TheRegistry().Clear();
  sim::SimModules::Default().SetModulePath(std::nullopt);
  sim::SimFiles::MapDrive('C', "");
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace tes

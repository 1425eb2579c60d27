/*
 * Counts what the current process holds and turns the counts into text. Take passes one
 * zero-initialised Snapshot through the Count functions, which fill in its fields, and Describe
 * sets two finished snapshots side by side. A second path works on individual heap blocks:
 * RememberHeapBlocks stores a sorted list in static arrays, and NewHeapBlocks walks the heaps
 * again and merges the new list against it. That pair shares one remembered set, so
 * RememberHeapBlocks has to run first and calls must not overlap.
 */
#include "tests/soak/process_counters_win32.h"

// clang-format off
#include <windows.h>
#include <tlhelp32.h>  // after windows.h, whose types it uses
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tes::soak {
namespace {

void CountHeaps(Snapshot& s) {
  HANDLE heaps[128];
  const DWORD count = GetProcessHeaps(128, heaps);
  for (DWORD i = 0; i < count && i < 128; ++i) {
    // The lock keeps other threads from changing the heap during the walk. A heap that can't be
    // locked is left out of the totals.
    if (!HeapLock(heaps[i])) continue;
    // HeapWalk starts at the heap's first element when lpData is null, so the entry must be zeroed
    // anew for each heap.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        s.heapBytes += entry.cbData;
        ++s.heapBlocks;
      }
    }
    HeapUnlock(heaps[i]);
  }
}

void CountCommitted(Snapshot& s) {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  auto* at = static_cast<char*>(system.lpMinimumApplicationAddress);
  MEMORY_BASIC_INFORMATION region{};
  while (at < static_cast<char*>(system.lpMaximumApplicationAddress) &&
         VirtualQuery(at, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT) {
      s.committed += static_cast<std::int64_t>(region.RegionSize);
      if (region.Type == MEM_PRIVATE)
        s.privateCommitted += static_cast<std::int64_t>(region.RegionSize);
    }
    // Steps by whole regions, free and reserved ones included, so that the next query starts just
    // past this one.
    at = static_cast<char*>(region.BaseAddress) + region.RegionSize;
  }
}

// Leaves -1 when the system snapshot fails, which tells a failed count from a real one.
void CountThreads(Snapshot& s) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    s.threads = -1;
    return;
  }
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // The snapshot lists the threads of the whole system, whatever process id is passed, hence the
    // filter by owner.
    if (entry.th32OwnerProcessID == self) ++s.threads;
  }
  CloseHandle(snapshot);
}

// Every free TLS index taken and given back: the rest are in use.
void CountTlsSlots(Snapshot& s) {
  static DWORD taken[2048];
  std::int32_t free = 0;
  // The indexes are held until none is left and only then freed; freeing each at once could hand
  // out the same one again. With 1080 taken, 64 + 1024 - 1080 gives 8 in use.
  for (DWORD index; free < 2048 && (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
    taken[free++] = index;
  for (std::int32_t i = 0; i < free; ++i) TlsFree(taken[i]);
  // 64 slots in the thread block and 1024 expansion slots.
  s.tlsSlots = TLS_MINIMUM_AVAILABLE + 1024 - free;
}

// Wine keeps GDI objects in a table whose index is the low word of the
// handle and accepts a handle without its upper word; Windows answers
// GetGuiResources.
void CountGdiObjects(Snapshot& s) {
  const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (reported != 0) {
    s.gdiObjects = static_cast<std::int32_t>(reported);
    return;
  }
  // Reached also when the process simply has no GDI objects, as that answer is 0 too. Index 0 is
  // skipped because it would be the null handle.
  for (ULONG_PTR index = 1; index < 0x10000; ++index) {
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++s.gdiObjects;
  }
}

// Each window once: Wine lists top-level windows among the message-only ones.
struct WindowCount {
  DWORD process;
  std::int32_t count;
  HWND seen[4096];
};

// Returns TRUE for a duplicate as well, since FALSE would end the enumeration that called it.
BOOL CALLBACK CountWindow(HWND window, LPARAM data) {
  auto* count = reinterpret_cast<WindowCount*>(data);
  for (std::int32_t i = 0; i < count->count; ++i) {
    if (count->seen[i] == window) return TRUE;
  }
  if (count->count < 4096) count->seen[count->count] = window;
  ++count->count;
  return TRUE;
}

BOOL CALLBACK CountTopLevel(HWND window, LPARAM data) {
  auto* count = reinterpret_cast<WindowCount*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == count->process) {
    CountWindow(window, data);
    // EnumChildWindows descends into children of children by itself, so CountWindow needs no
    // recursion.
    EnumChildWindows(window, &CountWindow, data);
  }
  return TRUE;
}

void CountWindows(Snapshot& s) {
  static WindowCount count;
  count.process = GetCurrentProcessId();
  // The struct is static and keeps its last contents. Resetting the count is enough, because only
  // entries below it are compared.
  count.count = 0;
  EnumWindows(&CountTopLevel, reinterpret_cast<LPARAM>(&count));
  for (HWND window = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); window;
       window = FindWindowExA(HWND_MESSAGE, window, nullptr, nullptr)) {
    CountTopLevel(window, reinterpret_cast<LPARAM>(&count));
  }
  s.windows = count.count;
}

// NtQueryObject's ObjectTypeInformation answer begins with the type's name.
struct TypeNameInformation {
  USHORT length;
  USHORT maximumLength;
  PWSTR buffer;
};
using NtQueryObjectFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
constexpr int kObjectTypeInformation = 2;

// Adds one handle to the entry of its type, or opens an entry at first sight. With 32 slots,
// indexes 0 to 30 take the first 31 types and index 31 collects the rest under "(other)".
void AddHandle(Snapshot& s, const char* type) {
  ++s.handleTotal;
  for (std::int32_t i = 0; i < s.handleTypes; ++i) {
    if (std::strcmp(s.handles[i].name, type) == 0) {
      ++s.handles[i].count;
      return;
    }
  }
  // The last slot gathers the types beyond the others (there are far fewer).
  constexpr std::int32_t kLast = sizeof s.handles / sizeof s.handles[0] - 1;
  const std::int32_t slot = s.handleTypes < kLast ? s.handleTypes++ : kLast;
  if (slot == kLast) {
    std::snprintf(s.handles[slot].name, sizeof s.handles[slot].name, "(other)");
    // Makes handleTypes include the last slot the first time it is used, going from 31 to 32;
    // later overflow leaves it at 32.
    if (s.handleTypes == kLast) s.handleTypes = kLast + 1;
  } else {
    std::snprintf(s.handles[slot].name, sizeof s.handles[slot].name, "%s", type);
  }
  ++s.handles[slot].count;
}

// Handle values are multiples of 4 given out from the lowest free one: the
// probe goes on until a long run of values is free.
void CountHandles(Snapshot& s) {
  const auto query = reinterpret_cast<NtQueryObjectFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  // Aligned because the answer is read through a struct holding a pointer.
  alignas(8) unsigned char info[1024];
  int freeRun = 0;
  for (ULONG_PTR value = 4; freeRun < 1024; value += 4) {
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) {
      ++freeRun;
      continue;
    }
    freeRun = 0;
    // The name stays so when NtQueryObject can't be found or returns a negative status; the handle
    // is still counted.
    char type[32] = "(unknown)";
    ULONG length = 0;
    if (query && query(handle, kObjectTypeInformation, info, sizeof info, &length) >= 0) {
      const auto* name = reinterpret_cast<const TypeNameInformation*>(info);
      // The length is in bytes of UTF-16: 10 for "Event", hence 5 characters. The cap of 31 leaves
      // room for the terminating zero.
      const int chars = name->length / 2 < 31 ? name->length / 2 : 31;
      for (int i = 0; i < chars; ++i) {
        const wchar_t c = name->buffer[i];
        type[i] = c < 128 ? static_cast<char>(c) : '?';
      }
      type[chars] = 0;
    }
    AddHandle(s, type);
  }
}

struct Block {
  const void* address;
  DWORD size;
  bool operator<(const Block& other) const {
    return address != other.address ? address < other.address : size < other.size;
  }
  bool operator==(const Block& other) const = default;
};

// Fixed storage: remembering must not add blocks of its own.
constexpr std::size_t kMaxBlocks = 1 << 16;
Block g_remembered[kMaxBlocks];
std::size_t g_rememberedCount = 0;
Block g_current[kMaxBlocks];

// Fills the given array with the busy blocks of all lockable heaps and sorts it in place, as the
// merge in NewHeapBlocks requires. Blocks beyond kMaxBlocks are not recorded.
std::size_t WalkBlocks(Block* blocks) {
  std::size_t count = 0;
  HANDLE heaps[128];
  const DWORD heapCount = GetProcessHeaps(128, heaps);
  for (DWORD i = 0; i < heapCount && i < 128; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) && count < kMaxBlocks) {
        blocks[count++] = {entry.lpData, entry.cbData};
      }
    }
    HeapUnlock(heaps[i]);
  }
  std::sort(blocks, blocks + count);
  return count;
}

}  // namespace

void RememberHeapBlocks() { g_rememberedCount = WalkBlocks(g_remembered); }

std::string NewHeapBlocks() {
  // The walk comes before the vectors and strings below, so their own allocations don't show up as
  // new blocks.
  const std::size_t count = WalkBlocks(g_current);
  std::vector<DWORD> added;
  std::size_t gone = 0;
  std::size_t i = 0, j = 0;
  while (i < g_rememberedCount || j < count) {
    // Merges two sorted lists, the smaller head being the one without a partner. A block at the
    // same address whose size went from 32 to 48 counts once as gone and once as new; one freed
    // and replaced at equal address and size looks unchanged.
    if (j == count || (i < g_rememberedCount && g_remembered[i] < g_current[j])) {
      ++gone;
      ++i;
    } else if (i == g_rememberedCount || g_current[j] < g_remembered[i]) {
      added.push_back(g_current[j++].size);
    } else {
      ++i;
      ++j;
    }
  }
  std::sort(added.begin(), added.end());
  std::vector<std::pair<std::uint64_t, std::pair<DWORD, std::size_t>>> groups;  // total, size, n
  // Equal sizes are adjacent after the sort, so each run becomes one group: 16, 16, 16, 4096 gives
  // totals 48 and 4096, and 4096 is printed first.
  for (std::size_t k = 0; k < added.size();) {
    std::size_t n = 1;
    while (k + n < added.size() && added[k + n] == added[k]) ++n;
    groups.push_back({static_cast<std::uint64_t>(added[k]) * n, {added[k], n}});
    k += n;
  }
  std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string text = "  heap blocks new since remembered: " + std::to_string(added.size()) +
                     ", gone: " + std::to_string(gone) + "\n";
  // Only the 16 largest groups are listed, while the heading counts all new blocks.
  for (std::size_t k = 0; k < groups.size() && k < 16; ++k) {
    text += "    " + std::to_string(groups[k].second.second) + " x " +
            std::to_string(groups[k].second.first) + " bytes\n";
  }
  return text;
}

// Gives 0 for a type that was not seen, which lets Describe treat absent types as a count of zero.
std::int32_t Snapshot::Handles(const char* type) const {
  for (std::int32_t i = 0; i < handleTypes; ++i) {
    if (std::strcmp(handles[i].name, type) == 0) return handles[i].count;
  }
  return 0;
}

Snapshot Take() {
  Snapshot s;
  // The heaps first: the other walks may allocate for a while.
  CountHeaps(s);
  CountCommitted(s);
  CountThreads(s);
  CountTlsSlots(s);
  CountGdiObjects(s);
  CountWindows(s);
  // Runs after CountThreads has closed its snapshot handle, which would otherwise be counted here.
  CountHandles(s);
  return s;
}

std::string Describe(const Snapshot& before, const Snapshot& after) {
  std::string text;
  const auto line = [&text](const std::string& name, std::int64_t a, std::int64_t b) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "  %-28s %10lld -> %10lld (%+lld)\n", name.c_str(),
                  static_cast<long long>(a), static_cast<long long>(b),
                  static_cast<long long>(b - a));
    text += buffer;
  };
  line("heap bytes", before.heapBytes, after.heapBytes);
  line("heap blocks", before.heapBlocks, after.heapBlocks);
  line("committed bytes", before.committed, after.committed);
  line("private committed bytes", before.privateCommitted, after.privateCommitted);
  line("handles", before.handleTotal, after.handleTotal);
  // Types are matched by name, not by slot, because their order of first sight may differ between
  // snapshots.
  for (std::int32_t i = 0; i < after.handleTypes; ++i) {
    line(std::string("  ") + after.handles[i].name, before.Handles(after.handles[i].name),
         after.handles[i].count);
  }
  // Adds the types found only in the earlier snapshot. A stored type has a count of at least 1, so
  // 0 means absent.
  for (std::int32_t i = 0; i < before.handleTypes; ++i) {
    if (after.Handles(before.handles[i].name) == 0) {
      line(std::string("  ") + before.handles[i].name, before.handles[i].count, 0);
    }
  }
  line("GDI objects", before.gdiObjects, after.gdiObjects);
  line("windows", before.windows, after.windows);
  line("threads", before.threads, after.threads);
  line("TLS slots", before.tlsSlots, after.tlsSlots);
  return text;
}

}  // namespace tes::soak

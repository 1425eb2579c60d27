// What a long-running host process holds, counted from inside it: heap
// blocks and bytes (a walk of every heap), committed memory (a walk of the
// address space), open handles by object type (probing the handle values),
// GDI objects, windows, threads and TLS slots.
//
// Under Wine GetProcessHandleCount, GetGuiResources and the private bytes of
// GetProcessMemoryInfo answer 0, so everything is counted by walking and
// probing; where GetGuiResources answers, its GDI count is used.
//
// A snapshot allocates nothing from the heaps it counts: it is a fixed-size
// value, so that holding one does not change the next.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tes::soak {

struct HandleType {
  char name[32] = {};
  std::int32_t count = 0;
};

struct Snapshot {
  std::int64_t heapBytes = 0;  // busy blocks of all heaps
  std::int64_t heapBlocks = 0;
  std::int64_t committed = 0;         // committed pages of the address space
  std::int64_t privateCommitted = 0;  // of those, private (not image or mapped)
  HandleType handles[32];             // by object type, in order of first sight
  std::int32_t handleTypes = 0;
  std::int32_t handleTotal = 0;
  std::int32_t gdiObjects = 0;
  std::int32_t windows = 0;  // of this process, top-level, child and message-only
  std::int32_t threads = 0;
  std::int32_t tlsSlots = 0;  // TLS indexes in use

  std::int32_t Handles(const char* type) const;
};

Snapshot Take();

// The heap blocks now, remembered for NewHeapBlocks (one set at a time).
void RememberHeapBlocks();
// The blocks of all heaps that were not there when remembered, by size
// ("3 x 18944 bytes"), biggest total first, and how many have gone since.
std::string NewHeapBlocks();

// One line per counter that differs between the two, "name before -> after
// (+n)"; handle types present in either.
std::string Describe(const Snapshot& before, const Snapshot& after);

}  // namespace tes::soak

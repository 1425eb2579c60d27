/*
 * Keeps log entries in one list per process: HsLogAdd appends to it, and the other calls count,
 * copy or clear what it holds.
 */
#include "standins/hslog/hotsync_log_recorder.h"

#include <cstring>

#include "platform/palm/hotsync_log.h"

namespace tes::sim {
namespace {

// Created on first use, so entries can be added even during static initialization elsewhere.
std::vector<HotSyncLogEntry>& Entries() {
  static std::vector<HotSyncLogEntry> entries;
  return entries;
}

}  // namespace

std::vector<HotSyncLogEntry> HotSyncLogEntries() { return Entries(); }

}  // namespace tes::sim

extern "C" {

std::int32_t TES_CDECL HsLogAdd(const char* text, std::int32_t type, std::int32_t /*flag*/) {
  tes::sim::Entries().push_back({text ? text : "", type});
  return 0;
}

std::int32_t TES_CDECL HsLogSimCount(void) {
  return static_cast<std::int32_t>(tes::sim::Entries().size());
}

std::int32_t TES_CDECL HsLogSimGet(std::int32_t index, char* text, std::int32_t size,
                                   std::int32_t* type) {
  const auto& entries = tes::sim::Entries();
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size() || !text || size <= 0) {
    return -1;
  }
  const auto& entry = entries[static_cast<std::size_t>(index)];
  // Leaves room for the NUL: "Hello" with size 4 yields "Hel".
  const std::size_t n = std::min(entry.text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(text, entry.text.data(), n);
  text[n] = '\0';
  if (type) *type = entry.type;
  return 0;
}

void TES_CDECL HsLogSimClear(void) { tes::sim::Entries().clear(); }

}  // extern "C"

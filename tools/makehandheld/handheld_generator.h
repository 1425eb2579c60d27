// Generated handhelds of any size for benchmarks and load tests: one outline
// holding a single syncbase of N items, with the shape of real outlines
// (captions of 10-60 bytes, about 30 % of the items with a text of 100-500
// bytes in several lines, levels 1-4 below the root). The same size and seed
// always give the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "standins/handheld/outline_builder.h"

namespace tes::tools {

struct GeneratedSyncbase {
  std::size_t items = 0;  // the root included; at most 65,534 (with the header record)
  std::uint32_t seed = 1;
};

// The syncbase's items, root first (level 0, with a short history).
std::vector<sim::SimItem> GenerateSyncbaseItems(const GeneratedSyncbase& shape);
// "Tessary Outline DB" holding the syncbase and the header record.
// Throws std::invalid_argument when the items do not fit in one database.
sim::SimDatabase GenerateOutline(const GeneratedSyncbase& shape);
// The bytes of the item records of the database (the header record not counted).
std::size_t ItemRecordBytes(const sim::SimDatabase& outline);

}  // namespace tes::tools

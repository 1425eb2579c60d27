#include "tools/makehandheld/handheld_generator.h"

#include <stdexcept>
#include <string>

namespace tes::tools {
namespace {

// A small generator of our own: the same numbers on every platform and
// standard library, which std::uniform_int_distribution does not promise.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high].
  std::size_t Between(std::size_t low, std::size_t high) {
    return low + static_cast<std::size_t>(Next() % (high - low + 1));
  }
  bool Percent(unsigned percent) { return Next() % 100 < percent; }

 private:
  std::uint64_t state_;
};

constexpr const char* kWords[] = {"report", "meeting", "garden", "budget",  "call",   "plan",
                                  "review", "draft",   "order",  "travel",  "notes",  "ideas",
                                  "client", "invoice", "team",   "project", "print",  "book",
                                  "market", "follow",  "weekly", "summary", "letter", "list"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Words separated by `gap` up to exactly `length` bytes.
std::string Words(Random& random, std::size_t length, char gap) {
  std::string out;
  while (out.size() < length) {
    if (!out.empty()) out += gap;
    out += kWords[random.Between(0, kWordCount - 1)];
  }
  out.resize(length);
  return out;
}

std::string Text(Random& random) {
  std::string text = Words(random, random.Between(100, 500), ' ');
  // Lines of 40-80 bytes, as typed on the handheld (LF ends a line there).
  for (std::size_t at = random.Between(40, 80); at < text.size(); at += random.Between(40, 80)) {
    text[at] = '\n';
  }
  return text;
}

}  // namespace

std::vector<sim::SimItem> GenerateSyncbaseItems(const GeneratedSyncbase& shape) {
  std::vector<sim::SimItem> items;
  if (shape.items == 0) return items;
  items.reserve(shape.items);
  items.push_back(sim::SyncbaseItem("Generated syncbase", 0, {{1, 1001}, {2, 1002}}));
  Random random(shape.seed);
  std::uint16_t level = 0;
  for (std::size_t i = 1; i < shape.items; ++i) {
    // One level deeper at most, as an outline allows; between 1 and 4.
    level = static_cast<std::uint16_t>(random.Between(1, level < 4 ? level + 1u : 4u));
    std::string caption = Words(random, random.Between(10, 60), ' ');
    std::string text = random.Percent(30) ? Text(random) : std::string();
    items.push_back(sim::PlainItem(std::move(caption), level, std::move(text)));
  }
  return items;
}

sim::SimDatabase GenerateOutline(const GeneratedSyncbase& shape) {
  if (shape.items + 1 > sim::kSimMaxRecords) {
    throw std::invalid_argument("a syncbase of " + std::to_string(shape.items) +
                                " items does not fit in one database");
  }
  sim::OutlineBuilder builder;
  for (sim::SimItem& item : GenerateSyncbaseItems(shape)) builder.Add(std::move(item));
  return builder.Build();
}

std::size_t ItemRecordBytes(const sim::SimDatabase& outline) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i + 1 < outline.records.size(); ++i) {
    bytes += outline.records[i].data.size();
  }
  return bytes;
}

}  // namespace tes::tools

// The verdict of a benchmark run on made-up times: which statistic each goal
// takes, where each goal lies, and when the run as a whole fails.
#include "bench/goals.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace tes::bench {

// Verdicts by name in failure messages.
void PrintTo(Verdict v, std::ostream* out) {
  // Indexed by the enumerator's value, so the names must stay in the order in which Verdict
  // declares them.
  static const char* const names[] = {"information", "met", "missed", "not measured"};
  *out << names[static_cast<int>(v)];
}

namespace {

// Nanoseconds in a millisecond, so the times below read in milliseconds.
constexpr double kMs = 1e6;  // ns

// A full run in which every goal holds with room to spare.
Measurements GoodRun() {
  // The judged ratios come to 4.0 / 2.0 = 2x for the store (goal 2.5), 2.8 / 0.5 = 5.6x for the
  // read (goal 8), 9x for the history (goal 12) and 210 / 21 = 10x for the HotSync (goal 12).
  Measurements m;
  m["OneFwrite/65000"].cpuNs = {2.0 * kMs, 2.1 * kMs, 2.2 * kMs};
  m["ExchangeStore/65000"].cpuNs = {4.0 * kMs, 4.2 * kMs, 4.4 * kMs};
  m["OneFread/65000"].cpuNs = {0.5 * kMs, 0.5 * kMs, 0.5 * kMs};
  m["ExchangeRead/65000"].cpuNs = {2.8 * kMs, 2.8 * kMs, 2.8 * kMs};
  // 4.0 / 0.5 = 8x, shown for information because loading has no goal.
  m["ExchangeLoad/65000"].cpuNs = {4.0 * kMs, 4.0 * kMs, 4.0 * kMs};
  m["HistoryDecode/800"].cpuNs = {1.0 * kMs};
  m["HistoryDecode/8000"].cpuNs = {9.0 * kMs};
  m["HotSync/6553"] = {{20 * kMs, 21 * kMs, 22 * kMs}, 996'000, false};
  m["HotSync/65000"] = {{200 * kMs, 210 * kMs, 220 * kMs}, 9'880'000, false};
  return m;
}

// The pointer leads into e.figures, so the Evaluation must outlive it. Null means the figure was
// left out.
const Figure* Find(const Evaluation& e, const std::string& what) {
  for (const Figure& f : e.figures) {
    if (f.what == what) return &f;
  }
  return nullptr;
}

// These repeat the texts in Ratios() and LinkShares() to the letter, because Find compares whole
// strings.
constexpr char kStore[] = "exchange file store vs one fwrite (minimums)";
constexpr char kRead[] = "exchange file read item by item (the import) vs one fread";
constexpr char kLoad[] = "exchange file load into a whole storage vs one fread";
constexpr char kShare6553[] = "whole simulated HotSync's CPU time vs the link's, 6,553 items";
constexpr char kShare65000[] = "whole simulated HotSync's CPU time vs the link's, 65,000 items";

TEST(BenchGoals, GoodRunMeetsEveryGoal) {
  const Evaluation e = Evaluate(GoodRun(), true);
  EXPECT_TRUE(e.allMet) << Render(e);
  // The expected verdict follows from each figure's own goal, so a goal added to the tables fails
  // here until GoodRun measures it.
  for (const Figure& f : e.figures) {
    EXPECT_EQ(f.verdict, f.goal > 0 ? Verdict::kMet : Verdict::kInformation) << f.what;
  }
  ASSERT_NE(Find(e, kStore), nullptr);
  EXPECT_DOUBLE_EQ(*Find(e, kStore)->value, 2.0);  // 4.0 / 2.0: the least of each side
  ASSERT_NE(Find(e, kShare6553), nullptr);
  EXPECT_DOUBLE_EQ(*Find(e, kShare6553)->value, 21.0 / 996'000 * 100);  // median, in percent
  EXPECT_TRUE(Find(e, kShare6553)->percent);
}

// One change to GoodRun and what must follow from it. The figure's verdict and the run's are given
// apart because they can differ: a failure elsewhere fails the run while this figure is still met.
struct Case {
  const char* name;
  std::function<void(Measurements&)> change;
  const char* figure;  // the figure the change decides
  Verdict verdict;
  bool allMet;
};

TEST(BenchGoals, EachGoalDecidesTheRun) {
  const std::vector<Case> cases = {
      // Medians 2.76x, minimums 2.45x: the store's goal takes the minimums.
      {"store met on its minimums",
       [](Measurements& m) {
         m["ExchangeStore/65000"].cpuNs = {4.9 * kMs, 5.8 * kMs, 6.0 * kMs};
       },
       kStore, Verdict::kMet, true},
      {"store over 2.5x on its minimums",
       [](Measurements& m) {
         // The minimums give 5.1 / 2.0 = 2.55x, a miss. The medians would give 5.2 / 2.1 = 2.48x
         // and pass, so the case also shows which statistic is used.
         m["ExchangeStore/65000"].cpuNs = {5.1 * kMs, 5.2 * kMs, 5.3 * kMs};
       },
       kStore, Verdict::kMissed, false},
      {"item-by-item read at 7.9x",
       [](Measurements& m) { m["ExchangeRead/65000"].cpuNs = {3.95 * kMs}; }, kRead, Verdict::kMet,
       true},
      {"item-by-item read at 8.1x",
       [](Measurements& m) { m["ExchangeRead/65000"].cpuNs = {4.05 * kMs}; }, kRead,
       Verdict::kMissed, false},
      {"whole-storage load at 12x has no goal",
       [](Measurements& m) { m["ExchangeLoad/65000"].cpuNs = {6.0 * kMs}; }, kLoad,
       Verdict::kInformation, true},
      {"HotSync of 6,553 items at 0.0998% of its link time",
       [](Measurements& m) { m["HotSync/6553"].cpuNs = {994 * kMs}; }, kShare6553, Verdict::kMet,
       true},
      {"HotSync of 6,553 items at 0.1004% of its link time",
       [](Measurements& m) { m["HotSync/6553"].cpuNs = {1000 * kMs}; }, kShare6553,
       Verdict::kMissed, false},
      {"HotSync of 65,000 items at 0.12% of its link time",
       [](Measurements& m) { m["HotSync/65000"].cpuNs = {11'856 * kMs}; }, kShare65000,
       Verdict::kMissed, false},
      {"HotSync without a link time", [](Measurements& m) { m["HotSync/65000"].linkMs = 0; },
       kShare65000, Verdict::kNotMeasured, false},
      {"store's baseline did not run", [](Measurements& m) { m.erase("OneFwrite/65000"); }, kStore,
       Verdict::kNotMeasured, false},
      // A failed benchmark shows no figure and fails the run even where every
      // goal it touches seems met.
      {"store failed", [](Measurements& m) { m["ExchangeStore/65000"].failed = true; }, kStore,
       Verdict::kNotMeasured, false},
      {"a benchmark without a goal failed",
       [](Measurements& m) {
         // No goal depends on this benchmark, so the store stays met at 2x and only the failure
         // clears allMet.
         m["ArchiveCopy/65000"] = {{1.0 * kMs}, 0, true};
       },
       kStore, Verdict::kMet, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh good run, so changes do not add up and a failed run comes from
    // this case's change alone.
    Measurements m = GoodRun();
    c.change(m);
    const Evaluation e = Evaluate(m, true);
    const Figure* figure = Find(e, c.figure);
    // Ends the test on a missing figure, before the lines below dereference the pointer.
    ASSERT_NE(figure, nullptr) << Render(e);
    EXPECT_EQ(figure->verdict, c.verdict) << Render(e);
    EXPECT_EQ(e.allMet, c.allMet) << Render(e);
  }
}

TEST(BenchGoals, SubsetRunLeavesUnmeasuredGoalsOpen) {
  // Only the store and its baseline ran, at 4.0 / 2.0 = 2x.
  Measurements m;
  m["OneFwrite/65000"].cpuNs = {2.0 * kMs};
  m["ExchangeStore/65000"].cpuNs = {4.0 * kMs};
  const Evaluation subset = Evaluate(m, false);
  EXPECT_TRUE(subset.allMet) << Render(subset);
  EXPECT_EQ(Find(subset, kStore)->verdict, Verdict::kMet);
  EXPECT_EQ(Find(subset, kRead)->verdict, Verdict::kNotMeasured);
  EXPECT_EQ(Find(subset, kLoad), nullptr);  // no goal, not measured: not shown
  // The same times fail as a full run, because goals such as the read's were not measured.
  EXPECT_FALSE(Evaluate(m, true).allMet);

  // 5.2 / 2.0 = 2.6x is over 2.5: a subset run still fails on a goal that it measured and missed.
  m["ExchangeStore/65000"].cpuNs = {5.2 * kMs};
  EXPECT_FALSE(Evaluate(m, false).allMet);
}

TEST(BenchGoals, RenderShowsValueGoalAndVerdict) {
  Measurements m = GoodRun();
  // 4.5 / 0.5 = 9x, over the goal of 8.
  m["ExchangeRead/65000"].cpuNs = {4.5 * kMs};
  m["ExchangeStore/65000"].failed = true;
  const std::string text = Render(Evaluate(m, true));
  const auto line = [&](const std::string& what) {
    // Cuts out one figure's line, from Render's indent up to the newline. A missing figure gives
    // an empty string, so the searches below fail and print the whole text.
    const std::size_t at = text.find("  " + what);
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  };
  EXPECT_NE(line(kRead).find("9.00x  goal <= 8x"), std::string::npos) << text;
  EXPECT_NE(line(kRead).find("MISSED"), std::string::npos) << text;
  EXPECT_NE(line(kStore).find("not measured"), std::string::npos) << text;
  EXPECT_NE(line(kShare6553).find("0.0021%  goal <= 0.1%"), std::string::npos) << text;
  EXPECT_NE(text.find("ExchangeStore/65000 FAILED"), std::string::npos) << text;
}

}  // namespace
}  // namespace tes::bench

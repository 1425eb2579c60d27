// The figures a benchmark run prints at its end, their goals, and whether the
// run met them. Kept apart from Google Benchmark so that the verdict, which
// decides scripts/bench's exit status, can be tested on made-up times.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tes::bench {

// How a benchmark's repetitions become one time.
enum class Statistic {
  kMedian,   // a slow moment of the machine falls on both sides alike or on neither
  kMinimum,  // the least each side took: what it costs when nothing else runs
};

// Benchmark `measured` against `baseline` (short names, "ExchangeStore/65000").
struct Ratio {
  std::string measured;
  std::string baseline;
  double goal;  // 0: no goal, shown for information
  Statistic statistic;
  std::string what;
};

// The CPU time of a whole simulated HotSync as a share of the time the link
// to the handheld would take for the same HotSync (the benchmark's counter
// kLinkCounter, in milliseconds).
struct LinkShare {
  std::string benchmark;
  double goalPercent;
  std::string what;
};
inline constexpr char kLinkCounter[] = "link_ms";

const std::vector<Ratio>& Ratios();
const std::vector<LinkShare>& LinkShares();

// What a run measured of one benchmark.
struct Measurement {
  std::vector<double> cpuNs;  // CPU time per iteration of each repetition
  double linkMs = 0;          // kLinkCounter, when the benchmark reports it
  bool failed = false;        // a repetition stopped with an error
};
using Measurements = std::map<std::string, Measurement>;

enum class Verdict { kInformation, kMet, kMissed, kNotMeasured };

struct Figure {
  std::string what;
  std::optional<double> value;  // a ratio, or a share in percent
  double goal = 0;              // 0: none
  bool percent = false;
  Verdict verdict = Verdict::kInformation;
};

struct Evaluation {
  std::vector<Figure> figures;      // figures without a goal and without a value are left out
  std::vector<std::string> failed;  // benchmarks that stopped with an error
  bool allMet = true;
};

// Every goal counts as missed when a benchmark failed. A goal whose
// benchmarks did not run is missed when `everyGoalRequired` (a full run);
// otherwise (a subset of the benchmarks) it is shown as not measured.
Evaluation Evaluate(const Measurements& measurements, bool everyGoalRequired,
                    const std::vector<Ratio>& ratios = Ratios(),
                    const std::vector<LinkShare>& shares = LinkShares());

// The run's end: one line per figure, then the failed benchmarks.
std::string Render(const Evaluation& evaluation);

}  // namespace tes::bench

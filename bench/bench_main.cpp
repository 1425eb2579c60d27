// Runs the benchmarks, then prints each figure as a ratio to its baseline
// measured in the same run (absolute times vary from machine to machine;
// ratios much less). Ratios use CPU time (user and system): on a shared
// machine wall time mostly measures the other processes. With repetitions
// (scripts/bench runs each benchmark several times, interleaved at random)
// each side of a ratio is the median of its repetitions, so that one slow
// moment of the machine does not decide a figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "bench/bench_support.h"

namespace {

// Keeps every run's CPU time per iteration (ns) by benchmark name.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times[run.benchmark_name()].push_back(run.GetAdjustedCPUTime() * Unit(run.time_unit));
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> times;

 private:
  static double Unit(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }
};

// "ExchangeLoad/65000/iterations:3/real_time" -> "ExchangeLoad/65000".
std::string ShortName(const std::string& name) {
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash - start);
    if (part.find(':') == std::string::npos && part != "real_time") {
      out += (out.empty() ? "" : "/") + part;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

// The middle value (the mean of the two middle ones for an even count).
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::map<std::string, std::vector<double>> runs;
  for (const auto& [name, ns] : reporter.times) {
    auto& all = runs[ShortName(name)];
    all.insert(all.end(), ns.begin(), ns.end());
  }
  std::map<std::string, double> times;
  for (auto& [name, ns] : runs) times[name] = Median(ns);
  std::printf("\nRatios against a baseline of the same run:\n");
  bool allMet = true;
  for (const tes::bench::Ratio& ratio : tes::bench::Ratios()) {
    auto measured = times.find(ratio.measured);
    auto baseline = times.find(ratio.baseline);
    if (measured == times.end() || baseline == times.end() || baseline->second <= 0) continue;
    const double value = measured->second / baseline->second;
    const bool met = ratio.goal <= 0 || value <= ratio.goal;
    allMet = allMet && met;
    char goal[32] = "";
    if (ratio.goal > 0) std::snprintf(goal, sizeof goal, "goal <= %.0fx", ratio.goal);
    std::printf("  %-62s %8.2fx  %-14s %s\n", ratio.what.c_str(), value, goal,
                ratio.goal <= 0 ? ""
                : met           ? "met"
                                : "MISSED");
  }
  return allMet ? 0 : 2;
}

// Runs the benchmarks, then prints each figure against its baseline measured
// in the same run (absolute times vary from machine to machine; ratios much
// less) and exits 2 when a goal is missed. Figures use CPU time (user and
// system): on a shared machine wall time mostly measures the other
// processes. With repetitions (scripts/bench runs each benchmark several
// times, interleaved at random) each side of a figure is the median or the
// minimum of its repetitions, as bench/goals.cpp says for each figure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/goals.h"

namespace {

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

// Keeps every repetition's CPU time per iteration (ns), its link counter and
// its errors, by short benchmark name.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: the output is often kept in a file.
  RecordingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      tes::bench::Measurement& m = measurements[ShortName(run.benchmark_name())];
      if (run.error_occurred) {
        m.failed = true;
        continue;
      }
      m.cpuNs.push_back(run.GetAdjustedCPUTime() * Unit(run.time_unit));
      if (auto it = run.counters.find(tes::bench::kLinkCounter); it != run.counters.end()) {
        m.linkMs = it->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  tes::bench::Measurements measurements;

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

}  // namespace

int main(int argc, char** argv) {
  // With a filter only some benchmarks run: a goal they do not measure is
  // then shown as not measured instead of missed.
  bool subset = false;
  for (int i = 1; i < argc; ++i) {
    subset = subset || std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const tes::bench::Evaluation evaluation = tes::bench::Evaluate(reporter.measurements, !subset);
  std::printf("\nFigures against a baseline of the same run:\n%s",
              tes::bench::Render(evaluation).c_str());
  return evaluation.allMet ? 0 : 2;
}

/*
 * Turns the CPU times of a benchmark run into figures, judges them against goals and formats the
 * outcome as text. Two fixed tables say what is compared: pairs of benchmarks as ratios, and whole
 * HotSyncs as a percentage of their link time. Evaluate looks the benchmarks of each entry up by
 * name, reduces their repetitions to one time and lets a failed benchmark or a missed goal clear
 * the run's overall verdict. Render prints an Evaluation as it stands and judges nothing itself.
 * The tables are built on first use and do not change afterwards.
 */
#include "bench/goals.h"

#include <algorithm>
#include <cstdio>

namespace tes::bench {

const std::vector<Ratio>& Ratios() {
  using enum Statistic;
  // The first two fields must equal keys of Measurements exactly, or the figure gets no value. The
  // number is the highest ratio that still meets the goal; 0 shows the ratio without judging it.
  // The tests find figures by the last field, so a new wording has to be made there too.
  static const std::vector<Ratio> ratios = {
      {"HotSync/65000", "HotSync/6553", 12, kMedian,
       "whole simulated HotSync, 65,000 vs 6,553 items"},
      {"HotSync/6553", "HotSync/655", 0, kMedian, "whole simulated HotSync, 6,553 vs 655 items"},
      // The store and its parts against the fwrite: the least of the rounds
      // on each side, since both move by a fifth between runs on a shared
      // machine and the store lies close to the least a store can cost.
      {"ExchangeStore/65000", "OneFwrite/65000", 2.5, kMinimum,
       "exchange file store vs one fwrite (minimums)"},
      {"ExchangeStore/6553", "OneFwrite/6553", 0, kMinimum,
       "exchange file store vs one fwrite (6,553, minimums)"},
      {"ExchangeEncode/65000", "OneFwrite/65000", 0, kMinimum,
       "the store's encoding alone vs one fwrite (minimums)"},
      {"ArchiveCopy/65000", "OneFwrite/65000", 0, kMinimum,
       "the file's bytes copied through the archive vs one fwrite (min.)"},
      {"ExchangeRead/65000", "OneFread/65000", 8, kMedian,
       "exchange file read item by item (the import) vs one fread"},
      {"ExchangeRead/6553", "OneFread/6553", 0, kMedian,
       "exchange file read item by item vs one fread (6,553)"},
      {"ExchangeLoad/65000", "OneFread/65000", 0, kMedian,
       "exchange file load into a whole storage vs one fread"},
      {"ExchangeLoad/6553", "OneFread/6553", 0, kMedian,
       "exchange file load into a whole storage vs one fread (6,553)"},
      {"ExchangeLoad/65000", "ItemSizedFreads/65000", 0, kMedian,
       "exchange file load vs item-sized freads into strings"},
      {"ExchangeLoad/6553", "ItemSizedFreads/6553", 0, kMedian,
       "exchange file load vs item-sized freads (6,553)"},
      {"HistoryDecode/8000", "HistoryDecode/800", 12, kMedian,
       "history decode, 8,000 vs 800 pairs"},
      {"ItemRecordDecode", "RecordCopy", 0, kMedian, "item record decode vs copying its bytes"},
      {"ItemRecordEncode", "RecordCopy", 0, kMedian, "item record encode vs copying its bytes"},
      {"SyncBlockRoundTrip", "RecordCopy", 0, kMedian,
       "sync block to host and back vs copying a record"},
      {"LogAppend", "FopenFwriteFclose", 0, kMedian, "log line append vs fopen/fwrite/fclose"},
      {"LogAppend", "OpenWriteClose", 0, kMedian, "log line append vs open/write/close"},
  };
  return ratios;
}

const std::vector<LinkShare>& LinkShares() {
  static const std::vector<LinkShare> shares = {
      {"HotSync/6553", 0.1, "whole simulated HotSync's CPU time vs the link's, 6,553 items"},
      {"HotSync/65000", 0.1, "whole simulated HotSync's CPU time vs the link's, 65,000 items"},
  };
  return shares;
}

namespace {

std::optional<double> Time(const Measurements& measurements, const std::string& name,
                           Statistic statistic) {
  // Absent, failed and without repetitions all give nothing, so callers treat the three alike.
  auto it = measurements.find(name);
  if (it == measurements.end() || it->second.failed || it->second.cpuNs.empty()) {
    return std::nullopt;
  }
  // Sorted in a copy, since the measurements are const here.
  std::vector<double> values = it->second.cpuNs;
  std::sort(values.begin(), values.end());
  if (statistic == Statistic::kMinimum) return values.front();
  const std::size_t n = values.size();
  // An odd count has a middle value; an even one takes the mean of the two in the middle, so 1, 2,
  // 4, 9 gives (2 + 4) / 2 = 3. The list is not empty here, so an even n is at least 2 and n / 2 -
  // 1 stays in range.
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

Evaluation Evaluate(const Measurements& measurements, bool everyGoalRequired,
                    const std::vector<Ratio>& ratios, const std::vector<LinkShare>& shares) {
  Evaluation out;
  for (const auto& [name, measurement] : measurements) {
    if (measurement.failed) out.failed.push_back(name);
  }
  // From here on allMet only goes from true to false, so a failed benchmark decides the run
  // whatever the figures say.
  out.allMet = out.failed.empty();

  // Judges a figure that has a goal; one without a goal is shown only when measured.
  const auto add = [&](Figure figure) {
    if (figure.goal <= 0) {
      if (figure.value) out.figures.push_back(figure);
      return;
    }
    if (!figure.value) {
      figure.verdict = Verdict::kNotMeasured;
      if (everyGoalRequired) out.allMet = false;
    } else if (*figure.value <= figure.goal) {
      // A value exactly on the goal still meets it.
      figure.verdict = Verdict::kMet;
    } else {
      figure.verdict = Verdict::kMissed;
      out.allMet = false;
    }
    out.figures.push_back(figure);
  };

  for (const Ratio& ratio : ratios) {
    Figure figure{ratio.what, std::nullopt, ratio.goal, false};
    const auto measured = Time(measurements, ratio.measured, ratio.statistic);
    const auto baseline = Time(measurements, ratio.baseline, ratio.statistic);
    // A baseline of 0 leaves the figure without a value instead of dividing by it.
    if (measured && baseline && *baseline > 0) figure.value = *measured / *baseline;
    add(figure);
  }
  for (const LinkShare& share : shares) {
    Figure figure{share.what, std::nullopt, share.goalPercent, true};
    const auto cpu = Time(measurements, share.benchmark, Statistic::kMedian);
    auto it = measurements.find(share.benchmark);
    // cpu has a value only if the name was found, so testing it first keeps the end iterator from
    // being dereferenced. Dividing by 1e6 turns nanoseconds into the milliseconds of linkMs: 21e6
    // ns over 996,000 ms is 21 / 996,000 * 100, about 0.0021 percent.
    if (cpu && it->second.linkMs > 0) figure.value = *cpu / 1e6 / it->second.linkMs * 100;
    add(figure);
  }
  return out;
}

std::string Render(const Evaluation& evaluation) {
  std::string out;
  char line[256];
  for (const Figure& f : evaluation.figures) {
    char value[32] = "-";
    char goal[32] = "";
    if (f.value) {
      std::snprintf(value, sizeof value, f.percent ? "%.4f%%" : "%.2fx", *f.value);
    }
    if (f.goal > 0) {
      std::snprintf(goal, sizeof goal, f.percent ? "goal <= %g%%" : "goal <= %gx", f.goal);
    }
    const char* verdict = f.verdict == Verdict::kMet           ? "met"
                          : f.verdict == Verdict::kMissed      ? "MISSED"
                          : f.verdict == Verdict::kNotMeasured ? "not measured"
                                                               : "";
    // The text is padded to 66 characters but not cut there, so a longer one pushes the columns
    // right; snprintf ends the line at 255 characters.
    std::snprintf(line, sizeof line, "  %-66s %9s  %-15s %s", f.what.c_str(), value, goal, verdict);
    std::string text = line;
    // A figure without a goal has an empty goal and verdict, which leaves the padding at the end
    // of its line.
    text.erase(text.find_last_not_of(' ') + 1);
    out += text + "\n";
  }
  for (const std::string& name : evaluation.failed) {
    out += "  " + name + " FAILED: its figures are not shown and no goal counts as met\n";
  }
  return out;
}

}  // namespace tes::bench

/*
 * Gathers counters by run name as results come in, then prints their quotients once the console
 * report is done. run_with_ratios hands the reporter to the benchmark library, which calls
 * ReportRuns with results and Finalize at the end.
 */
#include "support/ratio_reporter.h"

#include <cstdio>

namespace vanto::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  // With repetitions the median stands for the benchmark; otherwise its run.
  for (const Run& r : runs) {
    const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
    if (r.run_type != Run::RT_Iteration && !median) continue;
    const std::string name = r.run_name.str();
    // Once a median is stored, later single runs of that name must not overwrite it.
    if (!median && medians_.contains(name)) continue;
    if (median) medians_.insert(name);
    auto& c = counters_[name];
    for (const auto& [counter_name, counter] : r.counters) c[counter_name] = counter.value;
    c["real_time"] = r.GetAdjustedRealTime();
  }
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::Finalize() {
  ConsoleReporter::Finalize();
  auto find = [&](const std::string& prefix, const std::string& counter) -> double {
    // The first name in map order with both the prefix and the counter wins, so a prefix "BM/1"
    // matches "BM/16" when "BM/1" itself is absent.
    for (const auto& [name, c] : counters_) {
      if (name.rfind(prefix, 0) == 0) {
        auto it = c.find(counter);
        if (it != c.end()) return it->second;
      }
    }
    return 0;
  };
  for (const Ratio& r : ratios_) {
    const double num = find(r.numerator, r.counter);
    const double den = find(r.denominator, r.counter);
    // find returns 0 when nothing matched, so such a ratio is left out.
    if (num <= 0 || den <= 0) continue;
    std::printf("%s: %.3f", r.label.c_str(), num / den);
    if (r.target > 0) std::printf(" (target >= %.2f)", r.target);
    std::printf("\n");
  }
}

int run_with_ratios(int argc, char** argv, std::vector<RatioReporter::Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vanto::bench

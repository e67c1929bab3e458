// A console reporter that also prints, at the end, how fast one benchmark
// ran relative to another (by their items per second or bytes per second).
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace vanto::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Ratio {
    std::string label;
    std::string numerator;    // benchmark name prefix
    std::string denominator;  // benchmark name prefix
    std::string counter;      // "bytes_per_second", "items_per_second" or a user counter
    double target = 0;        // printed next to the ratio when > 0
  };
  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, std::map<std::string, double>> counters_;  // run name -> counter -> value
  std::set<std::string> medians_;  // runs whose counters come from their median
};

// Runs the registered benchmarks with the reporter; the body of main().
int run_with_ratios(int argc, char** argv, std::vector<RatioReporter::Ratio> ratios);

}  // namespace vanto::bench

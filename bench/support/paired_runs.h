// Ratios from paired runs: the two sides of a ratio run one after the
// other in the same process, `reps` times, the side that goes first
// alternating, so that the machine's load and the disk's state reach both
// alike. Each run measures wall time and the process's CPU time (every
// thread, user and system; children waited for included), and each pair
// gives one ratio; the minimum, median and maximum of those are printed
// with the target and whether the median meets it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vanto::bench {

struct Cost {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds of this process and its waited-for children
};

// The cost of f().
Cost measure(const std::function<void()>& f);

struct Side {
  std::string name;
  std::function<void()> run;
  std::function<void()> prepare = [] {};  // before each run, not measured
  // CPU seconds used so far by a helper process the run drives and does
  // not wait for (a server it talks to); counted with the run's CPU.
  std::function<double()> helper_cpu = [] { return 0.0; };
};

// The CPU seconds process `pid` has used so far (user and system).
double process_cpu_seconds(int pid);

struct PairedRatio {
  std::string label;
  Side subject;
  Side anchor;
  double max_wall = 0;  // target for subject / anchor wall time (0: none)
  double max_cpu = 0;   // target for subject / anchor CPU time (0: none)
};

// Runs the pairs whose label contains `filter` (all when empty) and prints
// them; returns how many targets the medians missed.
int run_pairs(const std::vector<PairedRatio>& pairs, int reps, const std::string& filter);

// main() for a benchmark of pairs: --reps=N (default 7), --filter=TEXT.
// Exits 1 when a target is missed and --check is given.
int paired_main(int argc, char** argv, const std::function<std::vector<PairedRatio>()>& make_pairs);

// The load average over the last minute, for the figures' context.
double load_average();

}  // namespace vanto::bench

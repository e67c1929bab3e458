/*
 * Times the two sides of each pair in turn and judges the median ratios against their targets.
 * paired_main reads the flags and calls run_pairs, which prepares and runs each side through
 * measure, adds what a helper process used, and passes the ratios to print_ratio. Misses are
 * summed on the way back and decide the exit code. CPU costs are differences between two readings
 * of a running total.
 */
#include "support/paired_runs.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace vanto::bench {

namespace {

double cpu_seconds() {
  double total = 0;
  // RUSAGE_CHILDREN covers only children that have ended and been waited for, so a child must be
  // reaped before the second reading to be counted.
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage ru{};
    getrusage(who, &ru);
    total += static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
             static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  }
  return total;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

// Takes a copy because it sorts. The vector must not be empty, as front() and back() are read; an
// even count averages the middle two, so 1, 2, 3, 10 has median 2.5.
Spread spread_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v.back()};
}

// Prints one line; returns whether a target was missed.
bool print_ratio(const char* what, const std::vector<double>& ratios, double target) {
  const Spread s = spread_of(ratios);
  std::printf("    %-4s ratio min %.3f  median %.3f  max %.3f", what, s.min, s.median, s.max);
  if (target <= 0) {
    std::printf("\n");
    return false;
  }
  const bool met = s.median <= target;
  std::printf("  (target <= %.2f: %s)\n", target, met ? "met" : "NOT MET");
  return !met;
}

}  // namespace

Cost measure(const std::function<void()>& f) {
  // The CPU readings sit outside the two clock readings, so their own cost stays out of the wall
  // time.
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(t1 - t0).count(), cpu_seconds() - cpu0};
}

double process_cpu_seconds(int pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buf[1024];
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  unsigned long utime = 0, stime = 0;
  // p is the last ')', as the command name may hold some itself. p + 2 starts at field 3, the
  // state; ten numbers, fields 4 to 13, are skipped before the two wanted.
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double load_average() {
  double l[1] = {0};
  return getloadavg(l, 1) == 1 ? l[0] : 0;
}

int run_pairs(const std::vector<PairedRatio>& pairs, int reps, const std::string& filter) {
  int missed = 0;
  for (const PairedRatio& p : pairs) {
    if (!filter.empty() && p.label.find(filter) == std::string::npos) continue;
    std::vector<double> wall, cpu;
    std::vector<Cost> subject, anchor;
    auto one = [](const Side& side) {
      side.prepare();
      // Read after prepare(), so helper work done by then is not charged to the run.
      const double helper0 = side.helper_cpu();
      Cost c = measure(side.run);
      c.cpu += side.helper_cpu() - helper0;
      return c;
    };
    for (int i = 0; i < reps; ++i) {
      Cost s, a;
      if (i % 2 == 0) {
        s = one(p.subject);
        a = one(p.anchor);
      } else {
        a = one(p.anchor);
        s = one(p.subject);
      }
      subject.push_back(s);
      anchor.push_back(a);
      wall.push_back(s.wall / a.wall);
      cpu.push_back(a.cpu > 0 ? s.cpu / a.cpu : 0);
    }
    std::vector<double> sw, sc, aw, ac;
    for (int i = 0; i < reps; ++i) {
      sw.push_back(subject[i].wall * 1e3);
      sc.push_back(subject[i].cpu * 1e3);
      aw.push_back(anchor[i].wall * 1e3);
      ac.push_back(anchor[i].cpu * 1e3);
    }
    std::printf("%s  [%d pairs, load %.1f]\n", p.label.c_str(), reps, load_average());
    std::printf("    %-40s wall median %10.3f ms  cpu median %10.3f ms\n", p.subject.name.c_str(), spread_of(sw).median,
                spread_of(sc).median);
    std::printf("    %-40s wall median %10.3f ms  cpu median %10.3f ms\n", p.anchor.name.c_str(), spread_of(aw).median,
                spread_of(ac).median);
    // Each call adds 0 or 1, so one pair can add two misses.
    missed += print_ratio("wall", wall, p.max_wall);
    missed += print_ratio("cpu", cpu, p.max_cpu);
    std::fflush(stdout);
  }
  return missed;
}

int paired_main(int argc, char** argv, const std::function<std::vector<PairedRatio>()>& make_pairs) {
  int reps = 7;
  std::string filter;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.starts_with("--reps=")) {
      // atoi gives 0 for text that is no number; the floor of 1 keeps spread_of from getting an
      // empty vector.
      reps = std::max(1, std::atoi(argv[i] + 7));
    } else if (a.starts_with("--filter=")) {
      filter = std::string(a.substr(9));
    } else if (a == "--check") {
      check = true;
    } else {
      std::fprintf(stderr, "usage: %s [--reps=N] [--filter=TEXT] [--check]\n", argv[0]);
      return 2;
    }
  }
  const int missed = run_pairs(make_pairs(), reps, filter);
  std::printf("%d target(s) missed\n", missed);
  return check && missed > 0 ? 1 : 0;
}

}  // namespace vanto::bench

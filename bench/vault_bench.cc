// Opening a competition against SQLite's select of the same rows (10k,
// 100k and 1M entries, and 4M with --with-4m; paired runs), the open's
// cost per entry across those sizes, its peak memory against the log's
// size, and whether closing and opening again in one process grows it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

#include "support/bench_dir.h"
#include "support/paired_runs.h"
#include "support/realistic_log.h"
#include "support/sqlite_anchor.h"
#include "vault/entry_log.h"
#include "vault/open_competition.h"
#include "vault/snapshots.h"

namespace vanto::bench {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path data;         // the data folder; the competition is "c1"
  fs::path competition;  // its folder
  fs::path sqlite;       // the same rows in SQLite
  std::size_t log_bytes = 0;
};

// Made once per size; a process started with --open-memory finds it in place.
const Fixture& fixture(std::size_t entries) {
  static std::map<std::size_t, Fixture> made;
  if (auto it = made.find(entries); it != made.end()) return it->second;
  Fixture fx;
  const std::string name = "vault-" + std::to_string(entries);
  fx.data = bench_path(name.c_str());
  fx.competition = fx.data / "vault" / "c1";
  fx.sqlite = fx.data / "anchor.db";
  const fs::path log = fx.competition / "log.ndjson";
  std::error_code ec;
  if (!(fs::file_size(log, ec) > 0 && !ec && fs::exists(fx.data / ".complete"))) {
    fs::remove_all(fx.data);
    write_realistic_log(fx.competition, entries);
    make_sqlite_log(fx.sqlite, entries);
    std::ofstream(fx.data / ".complete").put('\n');
  }
  restore_damaged_tail(fx.competition);
  fx.log_bytes = fs::file_size(log);
  return made.emplace(entries, fx).first->second;
}

std::shared_ptr<VaultManager> fresh_manager(const Fixture& f) {
  return std::make_shared<VaultManager>(f.data, VaultConfigFile{}, std::unordered_map<std::string, std::string>{},
                                        false);
}

void open_once(const Fixture& f, std::size_t entries) {
  auto manager = fresh_manager(f);
  auto v = open_competition_vault(*manager, "c1");
  if (!v || (*v)->lock()->log.size() < entries) std::abort();
}

PairedRatio open_pair(std::size_t entries) {
  const std::string n = std::to_string(entries);
  return {"open of " + n + " entries / SQLite select of the same rows",
          {"open_competition_vault", [entries] { open_once(fixture(entries), entries); },
           [entries] { restore_damaged_tail(fixture(entries).competition); }},
          {"sqlite open + SELECT all rows",
           [entries] {
             SqliteLog db(fixture(entries).sqlite);
             if (db.read_all().size() != entries) std::abort();
           }},
          1.0,
          1.0};
}

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// In a fresh process: the open's peak memory, then the resident memory
// after each of six closes and opens.
int open_and_report_memory(std::size_t entries) {
  const Fixture& f = fixture(entries);
  const double log_mib = static_cast<double>(f.log_bytes) / 1048576.0;
  {
    auto manager = fresh_manager(f);
    auto v = open_competition_vault(*manager, "c1");
    if (!v) return 1;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double peak = static_cast<double>(ru.ru_maxrss) / 1024.0;
    std::printf("open of %zu entries: peak RSS %.1f MiB for a %.1f MiB log: %.2fx (target <= 1.50: %s)\n",
                (*v)->lock()->log.size(), peak, log_mib, peak / log_mib, peak / log_mib <= 1.5 ? "met" : "NOT MET");
  }
  std::printf("resident after close + open:");
  double first = 0, last = 0;
  for (int i = 0; i < 6; ++i) {
    restore_damaged_tail(f.competition);
    auto manager = fresh_manager(f);
    auto v = open_competition_vault(*manager, "c1");
    if (!v) return 1;
    last = resident_mib();
    if (i == 0) first = last;
    std::printf(" %.0f", last);
  }
  std::printf(" MiB (growth %.1f%%; target none: %s)\n", (last / first - 1) * 100,
              last <= first * 1.02 ? "met" : "NOT MET");
  return 0;
}

// The open's cost per entry at each size (median of `reps` opens), and how
// far the largest per-entry cost is above the smallest: 1.00 is linear.
void report_linearity(const std::vector<std::size_t>& sizes, int reps) {
  std::printf("open cost per entry [median of %d, load %.1f]:\n", reps, load_average());
  double wall_lo = 1e9, wall_hi = 0, cpu_lo = 1e9, cpu_hi = 0;
  for (std::size_t n : sizes) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < reps; ++i) {
      restore_damaged_tail(fixture(n).competition);
      const Cost c = measure([n] { open_once(fixture(n), n); });
      wall.push_back(c.wall * 1e6 / static_cast<double>(n));
      cpu.push_back(c.cpu * 1e6 / static_cast<double>(n));
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const double w = wall[wall.size() / 2], c = cpu[cpu.size() / 2];
    std::printf("    %8zu entries: wall %.3f us  cpu %.3f us\n", n, w, c);
    wall_lo = std::min(wall_lo, w), wall_hi = std::max(wall_hi, w);
    cpu_lo = std::min(cpu_lo, c), cpu_hi = std::max(cpu_hi, c);
  }
  std::printf("    largest / smallest per entry: wall %.2f  cpu %.2f\n", wall_hi / wall_lo, cpu_hi / cpu_lo);
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  using namespace vanto::bench;
  if (argc > 2 && std::string_view(argv[1]) == "--open-memory") {
    return open_and_report_memory(static_cast<std::size_t>(std::atoll(argv[2])));
  }
  // --with-4m: a 4M-entry log too (made on first use, about 0.75 GiB, and
  // its SQLite copy), in the pairs and in the cost per entry.
  bool with_4m = false, filtered = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--with-4m") {
      with_4m = true;
    } else {
      filtered = filtered || std::string_view(argv[i]).starts_with("--filter=");
      args.push_back(argv[i]);
    }
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  std::vector<std::size_t> sizes{10'000u, 100'000u, 1'000'000u};
  if (with_4m) sizes.push_back(4'000'000u);
  // Peak memory is measured in a process that does nothing else.
  (void)fixture(1'000'000);
  if (const pid_t pid = fork(); pid == 0) {
    execl("/proc/self/exe", argv[0], "--open-memory", "1000000", static_cast<char*>(nullptr));
    _exit(127);
  } else if (pid > 0) {
    waitpid(pid, nullptr, 0);
  }
  const int status = paired_main(argc, argv, [&sizes] {
    std::vector<PairedRatio> pairs;
    for (std::size_t n : sizes) pairs.push_back(open_pair(n));
    return pairs;
  });
  if (!filtered) report_linearity(sizes, 5);
  return status;
}

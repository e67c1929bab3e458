// Opening a competition of a million entries (time and peak memory) and
// writing a snapshot of it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "support/bench_dir.h"
#include "support/ratio_reporter.h"
#include "support/realistic_log.h"
#include "vault/entry_log.h"
#include "vault/open_competition.h"
#include "vault/snapshots.h"

namespace vanto::bench {

namespace fs = std::filesystem;

constexpr std::size_t kEntries = 1'000'000;

struct Fixture {
  fs::path data;
  std::size_t log_bytes = 0;
};

// Made once; a process started with --open-memory finds it in place.
const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture fx;
    fx.data = bench_path("vault");
    const fs::path log = fx.data / "vault" / "c1" / "log.ndjson";
    std::error_code ec;
    if (fs::file_size(log, ec) > 0 && !ec && fs::exists(fx.data / ".complete")) {
      fx.log_bytes = fs::file_size(log);
      return fx;
    }
    fs::remove_all(fx.data);
    fx.log_bytes = write_realistic_log(fx.data / "vault" / "c1", kEntries);
    std::FILE* done = std::fopen((fx.data / ".complete").c_str(), "w");
    if (done) std::fclose(done);
    return fx;
  }();
  return f;
}

std::shared_ptr<VaultManager> fresh_manager() {
  return std::make_shared<VaultManager>(fixture().data, VaultConfigFile{}, std::unordered_map<std::string, std::string>{},
                                        false);
}

void BM_OpenCompetition(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto manager = fresh_manager();
    auto v = open_competition_vault(*manager, "c1");
    if (!v || (*v)->lock()->log.size() != kEntries) state.SkipWithError("open failed");
    state.PauseTiming();
    v = std::unexpected(std::string());
    manager.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.log_bytes));

}
BENCHMARK(BM_OpenCompetition)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The replay alone, for the open's ratio to it.
void BM_ReplayOnly(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto r = replay_log_file(f.data / "vault/c1/log.ndjson", f.data / "vault/c1/quarantine");
    if (!r) state.SkipWithError("replay failed");
    state.PauseTiming();
    r = std::unexpected(std::string());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.log_bytes));
}
BENCHMARK(BM_ReplayOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_WriteSnapshot(benchmark::State& state) {
  auto manager = fresh_manager();
  auto v = open_competition_vault(*manager, "c1");
  if (!v) {
    state.SkipWithError("open failed");
    return;
  }
  for (auto _ : state) {
    auto r = write_snapshot(*manager, "c1", "bench");
    if (!r) state.SkipWithError(r.error().c_str());
    state.counters["snapshot_MiB"] = static_cast<double>(r ? r->bytes : 0) / (1024.0 * 1024.0);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
  fs::remove_all(fixture().data / "vault/c1/snapshots");
}
BENCHMARK(BM_WriteSnapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace vanto::bench

namespace {

// Opens the competition in this fresh process and prints its peak memory.
int open_and_report_memory() {
  using namespace vanto;
  using namespace vanto::bench;
  auto manager = fresh_manager();
  auto v = open_competition_vault(*manager, "c1");
  if (!v) return 1;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double log_mib = static_cast<double>(std::filesystem::file_size(fixture().data / "vault/c1/log.ndjson")) / 1048576.0;
  std::printf("open of %zu entries: peak RSS %.1f MiB for a %.1f MiB log (%.2fx; target < 3x)\n", (*v)->lock()->log.size(),
              static_cast<double>(ru.ru_maxrss) / 1024.0, log_mib, static_cast<double>(ru.ru_maxrss) / 1024.0 / log_mib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--open-memory") return open_and_report_memory();
  // Peak memory is measured in a process that does nothing else.
  (void)vanto::bench::fixture();
  if (const pid_t pid = fork(); pid == 0) {
    execl("/proc/self/exe", argv[0], "--open-memory", static_cast<char*>(nullptr));
    _exit(127);
  } else if (pid > 0) {
    waitpid(pid, nullptr, 0);
  }
  return vanto::bench::run_with_ratios(argc, argv,
                                       {{"open time / replay time", "BM_OpenCompetition", "BM_ReplayOnly", "real_time", 0}});
}

// Entry log: append latency, and the replay of a large log against the
// cost of merely reading the same file and computing its CRC-32.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "support/bench_dir.h"
#include "support/ratio_reporter.h"
#include "support/realistic_log.h"
#include "vault/entry_log.h"

namespace vanto::bench {
namespace {

namespace fs = std::filesystem;


void BM_Append(benchmark::State& state) {
  const auto batch_size = static_cast<std::size_t>(state.range(0));
  const fs::path folder = fresh_bench_dir("append");
  fs::remove(folder / "log.ndjson");
  EntryLogState log;
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto batch = realistic_entries(next, batch_size);
    next += batch_size;
    state.ResumeTiming();
    auto r = append_log_entries(folder, log, std::move(batch));
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch_size));
  fs::remove_all(folder);
}
BENCHMARK(BM_Append)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr std::size_t kReplayEntries = 1'000'000;

const fs::path& replay_fixture(std::size_t* bytes = nullptr) {
  static std::size_t size = 0;
  static const fs::path folder = [] {
    fs::path f = fresh_bench_dir("replay");
    size = write_realistic_log(f, kReplayEntries);
    return f;
  }();
  if (bytes) *bytes = size;
  return folder;
}

void BM_Replay(benchmark::State& state) {
  std::size_t bytes = 0;
  const fs::path& folder = replay_fixture(&bytes);
  for (auto _ : state) {
    auto r = replay_log_file(folder / "log.ndjson", folder / "quarantine");
    if (!r || r->log.size() != kReplayEntries) state.SkipWithError("replay failed");
    // Freeing the entries is not part of the replay.
    state.PauseTiming();
    r = std::unexpected(std::string());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kReplayEntries));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Replay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The floor: a sequential read of the same file with the same buffer size,
// plus the CRC-32 of every byte.
void BM_RawReadCrc(benchmark::State& state) {
  std::size_t bytes = 0;
  const fs::path& folder = replay_fixture(&bytes);
  for (auto _ : state) {
    const int fd = ::open((folder / "log.ndjson").c_str(), O_RDONLY | O_CLOEXEC);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    char buf[8192];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(n));
    }
    ::close(fd);
    benchmark::DoNotOptimize(crc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kReplayEntries));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_RawReadCrc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  return vanto::bench::run_with_ratios(
      argc, argv, {{"replay speed / raw read + CRC-32 speed", "BM_Replay", "BM_RawReadCrc", "bytes_per_second", 0.5}});
}

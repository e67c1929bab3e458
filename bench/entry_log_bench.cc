// The entry log against its floors and against SQLite, in paired runs:
// - the replay of a large log against reading the same file on the same
//   number of threads with the same window, plus its CRC-32 (how far the
//   replay is above the physical floor; its target is SQLite's, in
//   vault_bench);
// - a 1-entry append against a bare 200-byte write + fdatasync;
// - a 100-entry append against SQLite's 100-row transaction.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/bench_dir.h"
#include "support/paired_runs.h"
#include "support/realistic_log.h"
#include "support/sqlite_anchor.h"
#include "vault/entry_log.h"
#include "vault/log_checksum.h"

namespace vanto::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReplayEntries = 1'000'000;

struct ReplayFixture {
  fs::path folder;
  std::size_t bytes = 0;
};

const ReplayFixture& replay_fixture() {
  static const ReplayFixture f = [] {
    ReplayFixture fx;
    fx.folder = fresh_bench_dir("replay");
    fx.bytes = write_realistic_log(fx.folder, kReplayEntries);
    return fx;
  }();
  return f;
}

void replay_once() {
  const ReplayFixture& f = replay_fixture();
  auto r = replay_log_file(f.folder / "log.ndjson", f.folder / "quarantine");
  if (!r || r->log.size() < kReplayEntries) std::abort();
}

// The floor of the replay: its threads and windows, reading and summing.
void read_crc_once() {
  const ReplayFixture& f = replay_fixture();
  const int fd = ::open((f.folder / "log.ndjson").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  const std::uint64_t size = static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END));
  const std::size_t readers = replay_reader_count(size);
  std::vector<std::uint32_t> crcs(readers);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < readers; ++i) {
      threads.emplace_back([&, i] {
        std::vector<char> buf(kReplayWindow);
        std::uint32_t crc = 0;
        for (std::uint64_t at = size * i / readers, end = size * (i + 1) / readers; at < end;) {
          const ssize_t n =
              ::pread(fd, buf.data(), std::min<std::uint64_t>(kReplayWindow, end - at), static_cast<off_t>(at));
          if (n <= 0) break;
          crc ^= log_crc32(std::string_view(buf.data(), static_cast<std::size_t>(n)));  // the replay's own CRC
          at += static_cast<std::uint64_t>(n);
        }
        crcs[i] = crc;
      });
    }
  }
  ::close(fd);
  if (crcs.empty()) std::abort();
}

// Appends of `batch` entries, `count` times, to a log that grows meanwhile.
struct AppendSide {
  fs::path folder;
  EntryLogState log;
  std::size_t next = 0;
};

std::vector<PairedRatio> make_pairs() {
  auto ours = std::make_shared<AppendSide>();
  ours->folder = fresh_bench_dir("append");
  auto bare_dir = fresh_bench_dir("bare-fdatasync");
  auto sqlite_dir = fresh_bench_dir("sqlite-append");
  auto sqlite = std::make_shared<SqliteLog>(sqlite_dir / "log.db");
  auto sqlite_next = std::make_shared<std::size_t>(0);

  auto append_batches = [ours](std::size_t batch, int count) {
    return [ours, batch, count] {
      for (int i = 0; i < count; ++i) {
        auto r = append_log_entries(ours->folder, ours->log, realistic_entries(ours->next, batch));
        if (!r || *r != batch) std::abort();
        ours->next += batch;
      }
    };
  };
  constexpr int kSingles = 40;
  constexpr int kHundreds = 10;
  return {
      {"replay of 1M entries / read + CRC-32 on the same threads and windows",
       {"replay_log_file", replay_once, [] { restore_damaged_tail(replay_fixture().folder); }},
       {"pread + crc32", read_crc_once},
       0,
       0},
      {"append of 1 entry / bare 200-byte write + fdatasync",
       {"append_log_entries x40", append_batches(1, kSingles)},
       {"write + fdatasync x40",
        [bare_dir] {
          const int fd = ::open((bare_dir / "log.ndjson").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
          const std::string line(199, 'x');
          for (int i = 0; i < kSingles; ++i) {
            if (::write(fd, (line + "\n").data(), 200) != 200 || ::fdatasync(fd) != 0) std::abort();
          }
          ::close(fd);
        }},
       1.3,
       0},
      {"append of 100 entries / SQLite 100-row transaction",
       {"append_log_entries(100) x10", append_batches(100, kHundreds)},
       {"sqlite INSERT x100 in a transaction x10",
        [sqlite, sqlite_next] {
          for (int i = 0; i < kHundreds; ++i) {
            sqlite->append(realistic_entries(*sqlite_next, 100));
            *sqlite_next += 100;
          }
        }},
       1.2,
       0},
  };
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) { return vanto::bench::paired_main(argc, argv, vanto::bench::make_pairs); }

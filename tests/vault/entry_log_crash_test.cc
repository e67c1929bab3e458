// Kills a process that appends to a log at random instants and checks that
// every entry it had acknowledged survives the reopen, and that the only
// damage ever seen is one torn tail.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "support/temp_dir.h"
#include "vault/entry_log.h"

namespace vanto {
namespace {

std::string id_of(int round, int seq) { return std::to_string(round) + "/" + std::to_string(seq); }

// Splits every write into short, slow pieces, so that most kills land
// inside a line rather than in the sync.
long short_writes(int, std::size_t len) {
  usleep(100);
  return static_cast<long>(std::min<std::size_t>(len, 1 + len % 61));
}

// The child: reopen the log like a starting process, then append batches
// forever, reporting each batch on `report_fd` only once the append returned.
[[noreturn]] void append_until_killed(const std::filesystem::path& folder, int round, int report_fd) {
  fileio::set_write_hook_for_testing(&short_writes);
  EntryLogState log;
  if (std::filesystem::exists(folder / "log.ndjson")) {
    auto r = replay_log_file(folder / "log.ndjson", folder / "quarantine");
    if (!r) _exit(3);
    log = std::move(r->log);
  }
  std::mt19937 rng(static_cast<unsigned>(round));
  int seq = 0;
  for (;;) {
    const int size = 1 + static_cast<int>(rng() % 40);
    std::vector<Entry> batch;
    std::string report;
    for (int i = 0; i < size; ++i, ++seq) {
      json::Object value{{"round", round}, {"seq", seq}, {"pad", std::string(rng() % 300, 'p')}};
      batch.push_back(Entry{id_of(round, seq), "event/e1/bout/" + std::to_string(seq), json::RawJson(value), {}, "t"});
      report += id_of(round, seq) + "\n";
    }
    if (!append_log_entries(folder, log, std::move(batch))) _exit(4);
    if (write(report_fd, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(5);
  }
}

TEST(EntryLogCrash, AcknowledgedEntriesSurviveSigkill) {
  testing::TempDir dir;
  const auto folder = dir / "c1";
  std::mt19937 rng(12345);
  std::set<std::string> acknowledged;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int rounds = 0;
  int torn_tails = 0;

  for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round, ++rounds) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      append_until_killed(folder, round, fds[1]);
    }
    close(fds[1]);

    // Wait for the child's first report (it is in its append loop then),
    // read on until a random instant, then kill it without warning.
    std::string reports;
    char buf[4096];
    auto read_until = [&](std::chrono::steady_clock::time_point until, bool stop_at_first) {
      for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (stop_at_first && !reports.empty())) return;
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) > 0) {
          const ssize_t n = read(fds[0], buf, sizeof buf);
          if (n <= 0) return;
          reports.append(buf, static_cast<std::size_t>(n));
        }
      }
    };
    read_until(std::chrono::steady_clock::now() + std::chrono::seconds(10), true);
    read_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(rng() % 25), false);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child failed on its own with status " << WEXITSTATUS(status);
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) reports.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    // Only whole lines are acknowledgements.
    for (std::size_t start = 0, lf; (lf = reports.find('\n', start)) != std::string::npos; start = lf + 1) {
      acknowledged.insert(reports.substr(start, lf - start));
    }

    auto reopened = replay_log_file(folder / "log.ndjson", folder / "quarantine");
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_LE(reopened->bad_lines, 1u) << "round " << round;
    torn_tails += static_cast<int>(reopened->bad_lines);
    EXPECT_FALSE(reopened->rewritten) << "round " << round << ": damage beyond a torn tail";

    // The log is, round by round, an unbroken run of the ids each child wrote.
    std::map<int, int> next_seq;
    for (const Entry& e : reopened->log.entries().to_vector()) {
      const int r = std::stoi(e.id.substr(0, e.id.find('/')));
      const int s = std::stoi(e.id.substr(e.id.find('/') + 1));
      ASSERT_EQ(s, next_seq[r]) << "gap or reordering before " << e.id;
      next_seq[r] = s + 1;
    }
    for (const std::string& id : acknowledged) {
      ASSERT_TRUE(reopened->log.contains(id)) << "acknowledged entry " << id << " was lost";
    }
  }
  EXPECT_GT(rounds, 5);
  EXPECT_GT(torn_tails, 0) << "no kill landed inside a line; the repair went untested";
  EXPECT_FALSE(acknowledged.empty());
}

}  // namespace
}  // namespace vanto

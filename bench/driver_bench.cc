// The vault through the command path, as the page drives it (the vault
// driver runs the program's dispatcher), in paired runs:
// - a 1-entry vault_log_append against a bare 200-byte write + fdatasync,
//   and, to tell the round trip to a process from the driver's own work,
//   both against a bare child that answers each line after the same synced
//   write (this program run with --sync-child FILE);
// - a 100-entry vault_log_append against SQLite's 100-row transaction;
// - vault_log_all of 1M entries in a fresh driver (open included) against
//   the sqlite3 tool printing the same rows, with the driver's peak memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/document.h"
#include "common/runtime.h"
#include "platform/dialogs.h"
#include "shell/dispatcher.h"
#include "shell/program_services.h"
#include "support/bench_dir.h"
#include "support/paired_runs.h"
#include "support/realistic_log.h"
#include "support/sqlite_anchor.h"

extern char** environ;

namespace vanto::bench {
namespace {

namespace fs = std::filesystem;

// A child process whose standard input and output are pipes to us.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) finish();
  }
  int pid() const noexcept { return pid_; }
  void send(const std::string& text) {
    if (write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  }
  // The next line of output, without its line feed.
  std::string line() {
    std::size_t from = 0;  // the bytes before have no line feed
    for (;;) {
      if (auto lf = buffer_.find('\n', from); lf != std::string::npos) {
        std::string answer = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return answer;
      }
      from = buffer_.size();
      if (!fill()) std::abort();
    }
  }
  // Closes the input, reads the output to its end and waits; returns the
  // bytes read and the child's peak memory in KiB. The output's first bytes
  // are kept (head()); the rest is only counted, the same for every child.
  std::pair<std::size_t, long> finish() {
    close(to_);
    std::size_t bytes = buffer_.size();
    head_ = buffer_.substr(0, kHead);
    buffer_.clear();
    char buf[1 << 16];
    for (ssize_t n; (n = read(from_, buf, sizeof buf)) > 0;) {
      if (head_.size() < kHead) head_.append(buf, std::min(static_cast<std::size_t>(n), kHead - head_.size()));
      bytes += static_cast<std::size_t>(n);
    }
    rusage ru{};
    wait4(pid_, nullptr, 0, &ru);
    pid_ = -1;
    close(from_);
    return {bytes, ru.ru_maxrss};
  }

  const std::string& head() const noexcept { return head_; }

 private:
  static constexpr std::size_t kHead = 64;
  bool fill() {
    char buf[1 << 16];
    const ssize_t n = read(from_, buf, sizeof buf);
    if (n <= 0) return false;
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
  std::string head_;
};

// The bare child: for each line read, a 200-byte write + fdatasync of
// `file`, then the driver's answer to a 1-entry append. Returns at the end
// of input.
int sync_child(const char* file) {
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  const std::string line = std::string(199, 'x') + "\n";
  constexpr std::string_view kAnswer = "{\"ok\":1}\n";
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;) {
    for (const char* lf = buf; (lf = static_cast<const char*>(std::memchr(lf, '\n', buf + n - lf))); ++lf) {
      if (::write(fd, line.data(), line.size()) != 200 || ::fdatasync(fd) != 0) return 1;
      if (::write(STDOUT_FILENO, kAnswer.data(), kAnswer.size()) != static_cast<ssize_t>(kAnswer.size())) return 1;
    }
  }
  ::close(fd);
  return 0;
}

// The CPU seconds process `pid` has used so far, every thread, to the
// nanosecond (/proc/<pid>/stat counts 10 ms ticks, coarser than a run).
double helper_cpu_seconds(int pid) {
  std::error_code ec;
  double total = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::FILE* f = std::fopen((task.path() / "schedstat").c_str(), "r");
    if (!f) continue;
    unsigned long long ns = 0;
    if (std::fscanf(f, "%llu", &ns) == 1) total += static_cast<double>(ns) * 1e-9;
    std::fclose(f);
  }
  return total;
}

std::string append_call(std::size_t first, std::size_t count) {
  std::string entries;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) entries += ',';
    entries += write_entry_json(realistic_entry(first + i));
  }
  return R"({"command":"vault_log_append","args":{"competitionId":"c1","entries":[)" + entries + "]}}\n";
}

constexpr std::size_t kLogAllEntries = 1'000'000;

struct LogAllFixture {
  fs::path data, sqlite;
  std::size_t log_bytes = 0;
};

const LogAllFixture& log_all_fixture() {
  static const LogAllFixture f = [] {
    LogAllFixture fx;
    fx.data = bench_path("driver-log-all");
    fx.sqlite = fx.data / "anchor.db";
    const fs::path competition = fx.data / "vault" / "c1";
    std::error_code ec;
    if (!fs::exists(fx.data / ".complete", ec)) {
      fs::remove_all(fx.data);
      write_realistic_log(competition, kLogAllEntries, /*damaged=*/false);
      make_sqlite_log(fx.sqlite, kLogAllEntries);
      std::FILE* done = std::fopen((fx.data / ".complete").c_str(), "w");
      if (done) std::fclose(done);
    }
    fx.log_bytes = fs::file_size(competition / "log.ndjson");
    return fx;
  }();
  return f;
}

// The peak memory of each vault_log_all driver, as a multiple of the log.
std::vector<double>& log_all_peaks() {
  static std::vector<double> peaks;
  return peaks;
}

std::string self_path;  // this program, run again as the bare child

// The command path without a process in between: a request line parsed
// once and handed to the dispatcher, as the window host does with the
// page's calls (vault_log_append answers at once, on the calling thread).
class InProcessCommands {
 public:
  explicit InProcessCommands(const fs::path& data_dir)
      : runtime_(2, 2),
        services_(build_program_services(data_dir, false, {})),
        env_{runtime_, gui_, dialogs_, services_} {}

  // The command's answer to `line` (the ok value's text), or nothing.
  std::optional<std::string> call(std::string_view line) {
    auto request = std::make_shared<json::Document>();
    if (!request->parse(line) || !request->root().is_object()) return std::nullopt;
    std::optional<json::Node> name, args;
    request->root().for_each_member([&](std::string_view key, json::Node value, std::uint32_t) {
      if (key == "command") name = value;
      if (key == "args") args = value;
    });
    if (!name || !name->is_string()) return std::nullopt;
    std::optional<std::string> answer;
    CommandCall c{std::string(name->as_string()), std::nullopt, "main", [&answer](CommandResult r) {
                    if (r) answer = std::move(*r);
                  }};
    c.args_token = args ? std::optional(args->index()) : std::nullopt;
    c.parsed = std::move(request);
    if (!dispatch_invoke(env_, std::move(c))) return std::nullopt;
    return answer;
  }

 private:
  Runtime runtime_;
  CallerLoop gui_;
  ScriptedDialogs dialogs_;
  ProgramServices services_;
  CommandEnv env_;
};

std::vector<PairedRatio> make_pairs() {
  auto driver_dir = fresh_bench_dir("driver-append");
  auto driver = std::make_shared<Child>(std::vector<std::string>{VANTO_DRIVER_PATH, "--data-dir", driver_dir.string()});
  auto next = std::make_shared<std::size_t>(0);
  auto bare_dir = fresh_bench_dir("bare-fdatasync");
  auto sqlite_dir = fresh_bench_dir("sqlite-append");
  auto sqlite = std::make_shared<SqliteLog>(sqlite_dir / "log.db");
  auto sqlite_next = std::make_shared<std::size_t>(0);

  // The calls are made before the clock starts: the page has its text ready.
  auto calls = std::make_shared<std::vector<std::string>>();
  auto driver_appends = [=](std::size_t batch, int count) {
    return Side{"vault_log_append x" + std::to_string(count),
                [=] {
                  for (const std::string& call : *calls) {
                    driver->send(call);
                    if (driver->line() != R"({"ok":)" + std::to_string(batch) + "}") std::abort();
                  }
                },
                [=] {
                  calls->clear();
                  for (int i = 0; i < count; ++i) {
                    calls->push_back(append_call(*next, batch));
                    *next += batch;
                  }
                },
                [=] { return helper_cpu_seconds(driver->pid()); }};
  };
  constexpr int kSingles = 200;  // a run of about 80 ms: a few slow syncs do not decide a pair
  constexpr int kHundreds = 10;
  const Side bare_writes{"write + fdatasync x200", [bare_dir] {
                           const int fd = ::open((bare_dir / "log.ndjson").c_str(),
                                                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
                           const std::string line = std::string(199, 'x') + "\n";
                           for (int i = 0; i < kSingles; ++i) {
                             if (::write(fd, line.data(), 200) != 200 || ::fdatasync(fd) != 0) std::abort();
                           }
                           ::close(fd);
                         }};
  auto child_dir = fresh_bench_dir("sync-child");
  auto child =
      std::make_shared<Child>(std::vector<std::string>{self_path, "--sync-child", (child_dir / "log.ndjson").string()});
  // The same calls as the driver's, so that the pipes carry the same bytes.
  auto child_calls = std::make_shared<std::vector<std::string>>();
  const Side child_writes{"bare child: write + fdatasync x200",
                          [=] {
                            for (const std::string& call : *child_calls) {
                              child->send(call);
                              if (child->line() != R"({"ok":1})") std::abort();
                            }
                          },
                          [=] {
                            child_calls->clear();
                            for (int i = 0; i < kSingles; ++i) child_calls->push_back(append_call(i, 1));
                          },
                          [=] { return helper_cpu_seconds(child->pid()); }};
  auto in_process = std::make_shared<InProcessCommands>(fresh_bench_dir("in-process-append"));
  auto in_process_next = std::make_shared<std::size_t>(0);
  auto in_process_calls = std::make_shared<std::vector<std::string>>();
  const Side in_process_appends{"dispatcher: vault_log_append x200",
                                [=] {
                                  for (const std::string& call : *in_process_calls) {
                                    if (in_process->call(call) != "1") std::abort();
                                  }
                                },
                                [=] {
                                  in_process_calls->clear();
                                  for (int i = 0; i < kSingles; ++i) {
                                    in_process_calls->push_back(append_call(*in_process_next, 1));
                                    *in_process_next += 1;
                                  }
                                }};
  return {
      {"command path in the process: append of 1 entry / bare 200-byte write + fdatasync", in_process_appends,
       bare_writes, 1.3, 0},
      {"driver append of 1 entry / bare 200-byte write + fdatasync", driver_appends(1, kSingles), bare_writes, 1.3, 0},
      {"bare child's 1 entry / bare 200-byte write + fdatasync (the round trip alone)", child_writes, bare_writes, 0,
       0},
      {"driver append of 1 entry / bare child's 1 entry (the driver's own work)", driver_appends(1, kSingles),
       child_writes, 0, 0},
      {"driver append of 100 entries / SQLite 100-row transaction",
       driver_appends(100, kHundreds),
       {"sqlite INSERT x100 in a transaction x10",
        [=] {
          for (int i = 0; i < kHundreds; ++i) {
            sqlite->append(realistic_entries(*sqlite_next, 100));
            *sqlite_next += 100;
          }
        }},
       1.2,
       0},
      {"vault_log_all of 1M entries in a fresh driver / sqlite3 tool printing every row",
       {"vault-driver: vault_log_all",
        [=] {
          const LogAllFixture& f = log_all_fixture();
          Child d({VANTO_DRIVER_PATH, "--data-dir", f.data.string()});
          d.send(R"({"command":"vault_log_all","args":{"competitionId":"c1"}})"
                 "\n");
          // Read as the tool's output is read: counted, not kept.
          const auto [bytes, peak_kib] = d.finish();
          if (!d.head().starts_with(R"({"ok":[)") || bytes < f.log_bytes / 2) std::abort();
          log_all_peaks().push_back(static_cast<double>(peak_kib) * 1024.0 / static_cast<double>(f.log_bytes));
        },
        [] { (void)log_all_fixture(); }},
       {"sqlite3 tool: SELECT all rows",
        [] {
          Child s({"sqlite3", log_all_fixture().sqlite.string(),
                   "SELECT id, key, value, replaces, at FROM entries ORDER BY seq"});
          if (s.finish().first == 0) std::abort();
        }},
       2.0,
       0},
  };
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  using namespace vanto::bench;
  if (argc == 3 && std::string_view(argv[1]) == "--sync-child") return sync_child(argv[2]);
  self_path = fs::read_symlink("/proc/self/exe").string();
  const int status = paired_main(argc, argv, make_pairs);
  std::vector<double> peaks = log_all_peaks();
  if (!peaks.empty()) {
    std::sort(peaks.begin(), peaks.end());
    const double median = peaks[peaks.size() / 2];
    std::printf("vault_log_all driver peak memory / log size: min %.2f median %.2f max %.2f (target <= 2.50: %s)\n",
                peaks.front(), median, peaks.back(), median <= 2.5 ? "met" : "NOT MET");
  }
  return status;
}

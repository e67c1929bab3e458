// vault_log_append of single entries through the vault driver (one
// fdatasync each), next to a bare write + fdatasync loop on the same disk,
// which is the physical limit.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "support/bench_dir.h"
#include "support/ratio_reporter.h"

// Runs the driver as a child process with its standard input and output on pipes, and times one
// request line and one answer line per iteration. The bare loop makes its writes in this process,
// so the gap between the two includes the pipe round trip. main pairs the two results by benchmark
// name, so a renamed function must be renamed there too.
extern char** environ;

namespace vanto::bench {
namespace {

namespace fs = std::filesystem;

class Driver {
 public:
  explicit Driver(const fs::path& data) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; with a copy of in[1] it would
    // never see its own input end. The dup2 copies on 0 and 1 stay open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string dir = data.string();
    const char* argv[] = {VANTO_DRIVER_PATH, "--data-dir", dir.c_str(), nullptr};
    if (posix_spawn(&pid_, VANTO_DRIVER_PATH, &actions, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // While the parent held this end, a read after the driver's death would block instead of
    // returning 0.
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Driver() {
    // Must come before waitpid: end of input is the only stop signal sent here.
    close(to_);
    waitpid(pid_, nullptr, 0);
    close(from_);
  }
  std::string call(const std::string& line) {
    const std::string text = line + "\n";
    if (write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    for (;;) {
      // Bytes past the line feed stay for the next call: for {"ok":1} lf is 8, so 8 bytes are
      // returned and 9 erased.
      if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
        std::string answer = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return answer;
      }
      char buf[4096];
      const ssize_t n = read(from_, buf, sizeof buf);
      if (n <= 0) std::abort();
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffer_;
};

void BM_DriverLogAppend(benchmark::State& state) {
  const fs::path data = fresh_bench_dir("driver-append");
  Driver driver(data);
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string line = R"({"command":"vault_log_append","args":{"competitionId":"c1","entries":[{"id":"desk-1/)" +
                             std::to_string(n++) +
                             R"(","key":"event/e1/pool/1/bout/3","value":{"left":5,"right":3},"replaces":[],"at":"2026-03-14T09:26:53Z"}]}})";
    const std::string answer = driver.call(line);
    if (answer != R"({"ok":1})") state.SkipWithError(answer.c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
// Real time, because the waiting for the child and the disk barely shows in this thread's CPU
// time.
BENCHMARK(BM_DriverLogAppend)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(5);

void BM_BareFdatasync(benchmark::State& state) {
  const fs::path dir = fresh_bench_dir("bare-fdatasync");
  const int fd = ::open((dir / "log.ndjson").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  const std::string line(190, 'x');
  for (auto _ : state) {
    // Each append grows the file, so fdatasync must also make the new size durable.
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fdatasync(fd) != 0) {
      state.SkipWithError("write failed");
    }
  }
  ::close(fd);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BareFdatasync)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(5);

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  return vanto::bench::run_with_ratios(
      argc, argv,
      {{"driver appends per second / bare fdatasyncs per second", "BM_DriverLogAppend", "BM_BareFdatasync",
        "items_per_second", 0.8}});
}

// The log exchange of LAN devices under load, on 127.0.0.1 through the
// real route table: D devices (threads with a keep-alive connection each)
// post exchanges of 10 new entries, each answered only once its entries are
// synced to disk. Beside it, in the same run and folder, a bare loop that
// writes the same 10 log lines and calls fdatasync: the floor for one
// durable batch at a time. Then one device alone: p50 and p99 of one
// exchange.
//
// VANTO_BENCH_DIR picks the disk.
//
// lan_exchange_bench [--devices N] [--exchanges N]  (per device)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/one_shot.h"
#include "common/open_file_limit.h"
#include "common/runtime.h"
#include "local_server/http/listener.h"
#include "local_server/http/serve.h"
#include "local_server/lan_router.h"
#include "support/bench_dir.h"
#include "vault/entry_log.h"

namespace vanto::bench {
namespace {

using Clock = std::chrono::steady_clock;
const std::string kToken(64, 'a');

// One keep-alive HTTP/1.1 connection; every reply here has a content-length.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::perror("connect"), std::exit(1);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Client() { ::close(fd_); }

  // The status of the reply to a POST of `body`.
  int post(const std::string& path, const std::string& body) {
    std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
                      "Authorization: Bearer " + kToken + "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\n\r\n" + body;
    for (std::size_t off = 0; off < req.size();) {
      const ssize_t n = ::write(fd_, req.data() + off, req.size() - off);
      if (n <= 0) std::perror("write"), std::exit(1);
      off += static_cast<std::size_t>(n);
    }
    std::size_t head_end;
    while ((head_end = buf_.find("\r\n\r\n")) == std::string::npos) fill();
    const int status = std::atoi(buf_.c_str() + 9);
    std::size_t length = 0;
    if (auto p = buf_.find("ontent-Length: "); p != std::string::npos && p < head_end) {
      length = std::strtoul(buf_.c_str() + p + 15, nullptr, 10);
    } else if (auto q = buf_.find("ontent-length: "); q != std::string::npos && q < head_end) {
      length = std::strtoul(buf_.c_str() + q + 15, nullptr, 10);
    }
    while (buf_.size() < head_end + 4 + length) fill();
    buf_.erase(0, head_end + 4 + length);
    return status;
  }

 private:
  void fill() {
    char chunk[65536];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) std::fprintf(stderr, "connection closed\n"), std::exit(1);
    buf_.append(chunk, static_cast<std::size_t>(n));
  }
  int fd_;
  std::string buf_;
};

Entry make_entry(const std::string& id) {
  Entry e;
  e.id = id;
  e.key = "event/0123456789abcdef0123456789abcdef0123/bout/p1/b1";
  e.value = json::RawJson::from_canonical(R"({"a":5,"b":3,"status":"done"})");
  e.at = "2026-03-14T09:26:53Z";
  return e;
}

// A pull from the end of the log, so that replies stay small as in use.
std::string exchange_body(int device, int n, std::uint64_t after) {
  std::string body = R"({"after":)" + std::to_string(after) + R"(,"entries":[)";
  for (int i = 0; i < 10; ++i) {
    if (i) body += ",";
    body += write_entry_json(make_entry("acct.h-host-" + std::to_string(device) + "/" + std::to_string(n * 10 + i)));
  }
  return body + "]}";
}

double bare_loop_rate(const std::filesystem::path& dir, int batches) {
  std::string batch;
  for (int i = 0; i < 10; ++i) batch += format_log_line(make_entry("bare-" + std::to_string(i)));
  const int fd = ::open((dir / "bare.ndjson").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const auto t0 = Clock::now();
  for (int i = 0; i < batches; ++i) {
    if (::write(fd, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size()) || ::fdatasync(fd) != 0) {
      std::perror("bare loop"), std::exit(1);
    }
  }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  ::close(fd);
  return batches / s;
}

int run(int devices, int per_device) {
  raise_open_file_limit();
  const auto dir = fresh_bench_dir("lan-exchange");
  Runtime rt(default_worker_threads(), kBlockingThreads);
  CompetitionState cs;
  cs.folder = dir / "c1";
  std::filesystem::create_directories(cs.folder);
  cs.meta.competitionId = "c1";
  cs.sessions = new_session_store();
  Session host;
  host.token = kToken;
  host.peerId = "host";
  host.isHost = true;
  host.devicePrefix = "acct.h-host";
  cs.sessions.sessions.push_back(host);
  auto state = std::make_shared<LanServerState>();
  state->competitionId = "c1";
  state->vault = std::make_shared<CompetitionVault>("c1", std::move(cs));
  state->runtime = &rt;
  auto listener = http::open_listener(rt.executor(), 0, {127, 0, 0, 1});
  if (!listener) return std::fprintf(stderr, "listen: %s\n", listener.error().c_str()), 1;
  const std::uint16_t port = listener->port;
  auto [stop_tx, stop_rx] = OneShot::make();
  http::ServeSignals signals = http::spawn_serve_task(std::move(*listener), build_lan_router(state), stop_rx);
  const std::string path = "/api/competitions/c1/log";

  // Many devices at once.
  std::vector<std::thread> threads;
  const auto t0 = Clock::now();
  for (int d = 0; d < devices; ++d) {
    threads.emplace_back([&, d] {
      Client c(port);
      for (int n = 0; n < per_device; ++n) {
        if (c.post(path, exchange_body(d, n, 1ull << 40)) != 200) std::fprintf(stderr, "refused\n"), std::exit(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  const double many_s = std::chrono::duration<double>(Clock::now() - t0).count();
  const double many_rate = devices * per_device / many_s;
  const double bare_rate = bare_loop_rate(dir, std::max(200, devices * per_device / 2));

  // One device alone.
  std::vector<double> lat;
  {
    Client c(port);
    for (int n = 0; n < 300; ++n) {
      const std::string body = exchange_body(devices + 1, n, 1ull << 40);
      const auto a = Clock::now();
      if (c.post(path, body) != 200) return std::fprintf(stderr, "refused\n"), 1;
      lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
    }
  }
  std::sort(lat.begin(), lat.end());
  std::printf("disk: %s\n", dir.c_str());
  std::printf("%d devices x %d exchanges of 10 entries: %.0f exchanges/s (%.0f entries/s)\n", devices, per_device,
              many_rate, many_rate * 10);
  std::printf("bare write+fdatasync loop of the same 10 lines: %.0f batches/s\n", bare_rate);
  std::printf("ratio: %.2f\n", many_rate / bare_rate);
  std::printf("1 device, one exchange: p50 %.0f us, p99 %.0f us\n", lat[lat.size() / 2], lat[lat.size() * 99 / 100]);
  stop_tx.send();
  rt.stop();
  return 0;
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  int devices = 100, per_device = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--devices") == 0) devices = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--exchanges") == 0) per_device = std::atoi(argv[i + 1]);
  }
  return vanto::bench::run(devices, per_device);
}

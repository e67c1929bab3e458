// The log exchange of LAN devices under load, on 127.0.0.1 through the
// real route table: 100 devices (threads with a keep-alive connection each)
// post 20 exchanges of 10 new entries each, every one answered only once its
// entries are synced to disk. Paired with it, in the same folder: a bare
// loop that writes the same 10 log lines and calls fdatasync as many times,
// the floor for one durable batch at a time. Target: the exchanges reach at
// least 0.7 of the loop's rate (wall ratio <= 1/0.7). Then one device
// alone: p50 and p99 of one exchange.
//
// VANTO_BENCH_DIR picks the disk.
//
// lan_exchange_bench [--reps=N] [--check]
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
#include <memory>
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
#include "support/paired_runs.h"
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

constexpr int kDevices = 100;
constexpr int kExchangesPerDevice = 20;
constexpr int kBatches = kDevices * kExchangesPerDevice;
const std::string kPath = "/api/competitions/c1/log";

// One hosted competition on a real server, for the whole process.
struct Hosted {
  Hosted() : dir(fresh_bench_dir("lan-exchange")), rt(default_worker_threads(), kBlockingThreads) {
    raise_open_file_limit();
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
    state = std::make_shared<LanServerState>();
    state->competitionId = "c1";
    state->vault = std::make_shared<CompetitionVault>("c1", std::move(cs));
    state->runtime = &rt;
    auto listener = http::open_listener(rt.executor(), 0, {127, 0, 0, 1});
    if (!listener) std::fprintf(stderr, "listen: %s\n", listener.error().c_str()), std::exit(1);
    port = listener->port;
    auto [tx, rx] = OneShot::make();
    stop = std::move(tx);
    signals = http::spawn_serve_task(std::move(*listener), build_lan_router(state), rx);
  }
  ~Hosted() {
    stop.send();
    rt.stop();
  }

  std::filesystem::path dir;
  Runtime rt;
  std::shared_ptr<LanServerState> state;
  std::uint16_t port = 0;
  OneShot::Sender stop;
  http::ServeSignals signals;
  int next_round = 0;  // every round's entries are new
};

// 100 devices at once, each on its own connection made before the clock runs.
void many_devices(Hosted& h, std::vector<std::unique_ptr<Client>>& clients) {
  const int round = h.next_round++;
  std::vector<std::thread> threads;
  for (int d = 0; d < kDevices; ++d) {
    threads.emplace_back([&, d] {
      for (int n = 0; n < kExchangesPerDevice; ++n) {
        const std::string body = exchange_body(d, round * kExchangesPerDevice + n, 1ull << 40);
        if (clients[d]->post(kPath, body) != 200) std::fprintf(stderr, "refused\n"), std::exit(1);
      }
    });
  }
  for (auto& t : threads) t.join();
}

void bare_loop(const std::filesystem::path& file) {
  std::string batch;
  for (int i = 0; i < 10; ++i) batch += format_log_line(make_entry("bare-" + std::to_string(i)));
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  for (int i = 0; i < kBatches; ++i) {
    if (::write(fd, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size()) || ::fdatasync(fd) != 0) {
      std::perror("bare loop"), std::exit(1);
    }
  }
  ::close(fd);
}

void one_device_latency(Hosted& h) {
  std::vector<double> lat;
  Client c(h.port);
  for (int n = 0; n < 300; ++n) {
    const std::string body = exchange_body(kDevices + 1, n, 1ull << 40);
    const auto a = Clock::now();
    if (c.post(kPath, body) != 200) std::fprintf(stderr, "refused\n"), std::exit(1);
    lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
  }
  std::sort(lat.begin(), lat.end());
  std::printf("1 device, one exchange of 10 entries: p50 %.0f us, p99 %.0f us\n", lat[lat.size() / 2],
              lat[lat.size() * 99 / 100]);
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  using namespace vanto::bench;
  Hosted hosted;
  std::printf("disk: %s\n", hosted.dir.c_str());
  std::vector<std::unique_ptr<Client>> clients;
  const int status = paired_main(argc, argv, [&] {
    std::vector<PairedRatio> pairs;
    Side subject{"100 devices x 20 exchanges of 10 entries", [&] { many_devices(hosted, clients); }};
    subject.prepare = [&] {
      clients.clear();
      for (int d = 0; d < kDevices; ++d) clients.push_back(std::make_unique<Client>(hosted.port));
    };
    Side anchor{"2,000 bare 10-line writes + fdatasync", [&] { bare_loop(hosted.dir / "bare.ndjson"); }};
    pairs.push_back({"LAN exchanges / bare write+fdatasync loop", subject, anchor, 1 / 0.7, 0});
    return pairs;
  });
  clients.clear();
  one_device_latency(hosted);
  return status;
}

// The LAN server under floods from a hostile client on 127.0.0.1: what the
// server holds (resident memory, open descriptors) and whether everybody
// else is still served while the flood lasts.
//
// Floods, each against a fresh server in a child process of its own (so
// that its memory and descriptors are its own), with the server's own
// limits:
//   idle     connections that send 4 KiB of a request header and fall silent
//   streams  log event streams that are opened and never read
//   bodies   requests that declare a 2,000,000-byte body, send 1.9 MB of it
//            and stop
// While a flood holds its connections, a device that was there before it
// (a log stream and a keep-alive connection) and a device that connects
// afresh each make exchanges; an event is broadcast and timed to the first
// device's stream; and the host laptop appends to the log and writes its
// session file, as its page and its commands do.
//
// --server-files sets the server's open-file limit (default: the hard limit,
// which the program raises its soft limit to), to reach it with fewer
// connections than a client can open.
//
// lan_flood_bench [--flood idle|streams|bodies|all] [--connections N] [--server-files N]
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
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
using namespace std::chrono_literals;

const std::string kToken(64, 'a');

std::uint64_t now_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// VmRSS and VmHWM of this process in KiB.
std::pair<long, long> memory_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  long rss = -1, hwm = -1;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) rss = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.starts_with("VmHWM:")) hwm = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return {rss, hwm};
}

int open_descriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n - 3;  // ".", ".." and the listing's own
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void pipe_write(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) std::perror("pipe"), std::exit(1);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

Entry host_entry(int n) {
  Entry e;
  e.id = "acct.h-host-bench/" + std::to_string(n);
  e.key = "event/0123456789abcdef0123456789abcdef0123/bout/p1/b1";
  e.value = json::RawJson::from_canonical(R"({"a":5,"b":3})");
  e.at = "2026-03-14T09:26:53Z";
  return e;
}

// ---- the server (child process) ----

// Serves one hosted competition on 127.0.0.1, writes its port, then obeys
// one line at a time: "send" broadcasts a Log event stamped with the
// instant; "state" answers "<rss KiB> <peak KiB> <descriptors>"; "host"
// appends an entry and writes sessions.json as the host's commands do and
// answers "ok" or the first error; "quit" stops the run.
int serve(const std::filesystem::path& dir, int commands, int answers, rlim_t files) {
  raise_open_file_limit();
  if (files > 0) {
    rlimit limit{files, files};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::perror("setrlimit"), std::exit(1);
  }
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
  if (!listener) {
    std::fprintf(stderr, "listen: %s\n", listener.error().c_str());
    return 1;
  }
  const std::uint16_t port = listener->port;
  auto [stop_tx, stop_rx] = OneShot::make();
  http::ServeSignals signals = http::spawn_serve_task(std::move(*listener), build_lan_router(state), stop_rx);
  pipe_write(answers, std::to_string(port) + "\n");
  int appended = 0;
  for (;;) {
    const std::string command = read_line(commands);
    if (command == "send") {
      state->broadcast(LanLogEvent{now_ns()});
      pipe_write(answers, "sent\n");
    } else if (command == "state") {
      auto [rss, hwm] = memory_kib();
      pipe_write(answers,
                 std::to_string(rss) + " " + std::to_string(hwm) + " " + std::to_string(open_descriptors()) + "\n");
    } else if (command == "host") {
      std::string outcome = "ok";
      {
        auto c = state->vault->lock();
        if (auto r = append_entries(*c, {host_entry(appended++)}); !r) {
          outcome = "append: " + r.error();
        } else if (auto w = write_sessions_json(c->folder, c->sessions); !w) {
          outcome = "sessions.json: " + w.error();
        }
      }
      pipe_write(answers, outcome + "\n");
    } else {
      break;
    }
  }
  stop_tx.send();
  state.reset();
  auto finished = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::atomic<bool>>(false);
  signals.finished.on_fire([finished, once] {
    if (!once->exchange(true)) finished->set_value();
  });
  finished->get_future().wait_for(10s);
  rt.stop();
  return 0;
}

// ---- the clients (parent process) ----

// A blocking socket to the server, or -1 when the connect fails or takes
// more than 2 s (a server out of descriptors leaves its listen queue full).
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (errno != EINPROGRESS || ::poll(&p, 1, 2000) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      ::close(fd);
      return -1;
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Reads until `buffer` holds a whole reply head and its content-length body;
// the status, or 0 when the connection ends or `deadline` passes first.
int read_reply(int fd, std::string& buffer, Clock::time_point deadline) {
  for (;;) {
    const std::size_t head_end = buffer.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::size_t length = 0;
      for (const char* name : {"ontent-Length: ", "ontent-length: "}) {
        if (auto p = buffer.find(name); p != std::string::npos && p < head_end) {
          length = std::strtoul(buffer.c_str() + p + 15, nullptr, 10);
        }
      }
      if (buffer.size() >= head_end + 4 + length) {
        const int status = std::atoi(buffer.c_str() + 9);
        buffer.erase(0, head_end + 4 + length);
        return status;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
    char chunk[65536];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string exchange_request() {
  const std::string body = R"({"after":1099511627776,"entries":[]})";
  return "POST /api/competitions/c1/log HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Authorization: Bearer " +
         kToken + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string stream_request() {
  return "GET /api/lan/competitions/c1/stream?token=" + kToken + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// A device that was there before the flood: its log stream and its
// keep-alive connection for exchanges.
struct Device {
  int stream = -1;
  int exchange = -1;
  std::string stream_buffer;
  std::string exchange_buffer;

  explicit Device(std::uint16_t port) : stream(connect_to(port)), exchange(connect_to(port)) {
    if (stream < 0 || exchange < 0 || !write_all(stream, stream_request())) {
      std::fprintf(stderr, "the device could not connect\n");
      std::exit(1);
    }
    (void)wait_for_event(Clock::now() + 5s);  // the stream's first event
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device() {
    ::close(stream);
    ::close(exchange);
  }

  // The position of the next "log" event, or 0 when none comes in time.
  std::uint64_t wait_for_event(Clock::time_point deadline) {
    for (;;) {
      const std::size_t at = stream_buffer.find("\"position\":");
      if (at != std::string::npos) {
        const std::size_t end = stream_buffer.find('}', at);
        if (end != std::string::npos) {
          const std::uint64_t position = std::strtoull(stream_buffer.c_str() + at + 11, nullptr, 10);
          stream_buffer.erase(0, end + 1);
          return position;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return 0;
      pollfd p{stream, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) return 0;
      char chunk[4096];
      const ssize_t n = ::recv(stream, chunk, sizeof chunk, 0);
      if (n <= 0) return 0;
      stream_buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The time of one exchange, or -1 when refused. A kept connection that
  // the server has closed meanwhile is made again first, as browsers do.
  double exchange_ms(std::uint16_t port) {
    const auto began = Clock::now();
    char c;
    const ssize_t peeked = ::recv(exchange, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      ::close(exchange);
      exchange = connect_to(port);
      exchange_buffer.clear();
      ++reconnects;
      if (exchange < 0) return -1;
    }
    if (!write_all(exchange, exchange_request())) return -1;
    return read_reply(exchange, exchange_buffer, began + 10s) == 200 ? ms_since(began) : -1;
  }
  int reconnects = 0;
};

// The time of one exchange on a connection made for it, or -1 when refused.
double fresh_exchange_ms(std::uint16_t port) {
  const auto began = Clock::now();
  const int fd = connect_to(port);
  if (fd < 0) return -1;
  std::string buffer;
  const bool ok = write_all(fd, exchange_request()) && read_reply(fd, buffer, began + 10s) == 200;
  ::close(fd);
  return ok ? ms_since(began) : -1;
}

// What the flood's connections send once connected.
std::string flood_opening(std::string_view flood) {
  if (flood == "idle") {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(4096, 'p') + "\r\n";
  }
  if (flood == "streams") return stream_request();
  // bodies
  return "POST /api/competitions/c1/log HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: 2000000\r\n\r\n" +
         std::string(1'900'000, ' ');
}

struct ServerChild {
  pid_t pid = -1;
  int commands = -1;
  int answers = -1;
  std::uint16_t port = 0;

  ServerChild(const std::filesystem::path& dir, rlim_t files) {
    int to_server[2], from_server[2];
    if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) std::exit(1);
    pid = ::fork();
    if (pid == 0) {
      ::close(to_server[1]);
      ::close(from_server[0]);
      ::_exit(serve(dir, to_server[0], from_server[1], files));
    }
    ::close(to_server[0]);
    ::close(from_server[1]);
    commands = to_server[1];
    answers = from_server[0];
    port = static_cast<std::uint16_t>(std::stoi(read_line(answers)));
  }
  ~ServerChild() {
    pipe_write(commands, "quit\n");
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(commands);
    ::close(answers);
  }
  std::string ask(const char* command) {
    pipe_write(commands, std::string(command) + "\n");
    return read_line(answers);
  }
};

void run_flood(std::string_view flood, int connections, rlim_t server_files) {
  const std::filesystem::path dir = fresh_bench_dir("lan-flood");
  ServerChild server(dir, server_files);
  Device device(server.port);
  if (device.exchange_ms(server.port) < 0) std::fprintf(stderr, "no exchange before the flood\n"), std::exit(1);
  device.reconnects = 0;
  long rss_before = 0, hwm = 0;
  int fds_before = 0;
  std::sscanf(server.ask("state").c_str(), "%ld %ld %d", &rss_before, &hwm, &fds_before);

  // The flood: up to 512 connects in flight at once, each sending its
  // opening once connected (the header deadline drops a slow flood's first
  // connections, and a refused SYN costs its connect a second).
  const std::string opening = flood_opening(flood);
  std::vector<int> flood_fds;
  int refused_connects = 0;
  const auto began = Clock::now();
  {
    std::vector<pollfd> in_flight;
    int begun = 0;
    while (begun < connections || !in_flight.empty()) {
      while (begun < connections && in_flight.size() < 512) {
        ++begun;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(server.port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)) {
          if (fd >= 0) ::close(fd);
          ++refused_connects;
          continue;
        }
        in_flight.push_back({fd, POLLOUT, 0});
      }
      if (::poll(in_flight.data(), in_flight.size(), 5000) <= 0) {
        for (const pollfd& p : in_flight) ::close(p.fd);
        refused_connects += static_cast<int>(in_flight.size());
        in_flight.clear();
        continue;
      }
      std::erase_if(in_flight, [&](const pollfd& p) {
        if (p.revents == 0) return false;
        int error = 0;
        socklen_t size = sizeof error;
        if ((p.revents & (POLLERR | POLLHUP)) || ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
            error != 0) {
          ::close(p.fd);
          ++refused_connects;
          return true;
        }
        ::fcntl(p.fd, F_SETFL, ::fcntl(p.fd, F_GETFL) & ~O_NONBLOCK);
        timeval timeout{0, 200'000};  // a body the server does not take is left half sent
        ::setsockopt(p.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        (void)write_all(p.fd, opening);  // a connection the server closed meanwhile just fails here
        flood_fds.push_back(p.fd);
        return true;
      });
    }
  }
  const double flood_ms = ms_since(began);
  std::this_thread::sleep_for(1s);  // the server settles

  // Everybody else, while the flood holds what it got.
  std::vector<double> kept, fresh, delivery;
  int kept_refused = 0, fresh_refused = 0, events_lost = 0;
  for (int round = 0; round < 10; ++round) {
    const double k = device.exchange_ms(server.port);
    k < 0 ? ++kept_refused : (kept.push_back(k), 0);
    const double f = fresh_exchange_ms(server.port);
    f < 0 ? ++fresh_refused : (fresh.push_back(f), 0);
    (void)server.ask("send");
    const std::uint64_t sent = device.wait_for_event(Clock::now() + 10s);
    if (sent == 0) {
      ++events_lost;
    } else {
      delivery.push_back(static_cast<double>(now_ns() - sent) / 1e6);
    }
  }
  const std::string host = server.ask("host");
  long rss = 0;
  int fds = 0;
  std::sscanf(server.ask("state").c_str(), "%ld %ld %d", &rss, &hwm, &fds);

  // How much of the flood the server still holds: the connections it has
  // not closed (what it sent before is read and dropped).
  int alive = 0;
  for (int fd : flood_fds) {
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0) {
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++alive;
    ::close(fd);
  }

  auto median = [](std::vector<double> v) {
    if (v.empty()) return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  auto worst = [](const std::vector<double>& v) { return v.empty() ? -1.0 : *std::max_element(v.begin(), v.end()); };
  std::printf("flood %s: %d connections sent in %.0f ms (%d connects failed); the server holds %d of them\n",
              std::string(flood).c_str(), connections, flood_ms, refused_connects, alive);
  std::printf("  server: RSS %.1f -> %.1f MiB (peak %.1f MiB), descriptors %d -> %d\n", rss_before / 1024.0,
              rss / 1024.0, hwm / 1024.0, fds_before, fds);
  std::printf("  device there before: exchange median %.1f ms, max %.1f ms, %d of 10 refused, %d reconnects\n",
              median(kept), worst(kept), kept_refused, device.reconnects);
  std::printf("  device connecting afresh: exchange median %.1f ms, max %.1f ms, %d of 10 refused\n", median(fresh),
              worst(fresh), fresh_refused);
  std::printf("  event to the device's stream: median %.1f ms, max %.1f ms, %d of 10 lost\n", median(delivery),
              worst(delivery), events_lost);
  std::printf("  host append and sessions.json: %s\n", host.c_str());
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  std::string flood = "all";
  int connections = 15000;
  rlim_t server_files = 0;  // 0: the hard limit, as the program runs
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view a = argv[i];
    if (a == "--flood") {
      flood = argv[i + 1];
    } else if (a == "--connections") {
      connections = std::atoi(argv[i + 1]);
    } else if (a == "--server-files") {
      server_files = static_cast<rlim_t>(std::atol(argv[i + 1]));
    } else {
      std::fprintf(stderr,
                   "usage: lan_flood_bench [--flood idle|streams|bodies|all] [--connections N] [--server-files N]\n");
      return 2;
    }
  }
  const rlim_t files = vanto::raise_open_file_limit();
  if (files < static_cast<rlim_t>(connections) + 64) {
    std::fprintf(stderr, "the open-file limit (%llu) is too low for %d connections\n",
                 static_cast<unsigned long long>(files), connections);
    return 1;
  }
  for (const char* f : {"idle", "streams", "bodies"}) {
    if (flood != "all" && flood != f) continue;
    // The bodies flood sends 1.9 MB a connection: a tenth as many keep it to a few GB.
    vanto::bench::run_flood(f, std::string_view(f) == "bodies" ? connections / 10 : connections, server_files);
  }
  return 0;
}

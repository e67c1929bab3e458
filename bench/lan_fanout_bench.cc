// How long a LAN event takes to reach every open event stream: 1,000
// streams on 127.0.0.1 read by one client thread, a Log event sent through a
// run's real broadcast channel, streams and HTTP layer, in rounds. Reports
// p50, p99 and the maximum of the fan-out delay (from the send to the
// arrival at each stream) and the server's resident memory with the streams
// open.
//
// The server runs in a child process, so that its memory is its own. The
// event's position carries the send instant (the monotonic clock, which
// both processes share), so the client needs no second channel.
//
// The route is the bench's own: the product's stream route joins the router
// with the log exchange. It subscribes and formats the event as that route
// does, one `log` event with {"position": N}.
//
// lan_fanout_bench [--streams N] [--rounds N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/one_shot.h"
#include "common/open_file_limit.h"
#include "common/runtime.h"
#include "local_server/http/listener.h"
#include "local_server/http/router.h"
#include "local_server/http/serve.h"
#include "local_server/lan_server_state.h"

namespace vanto::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t now_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// VmRSS of this process in KiB.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      std::perror("write");
      std::exit(1);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// ---- the server (child process) ----

asio::awaitable<http::Response> event_stream_route(LanServerState& state, const http::Request&) {
  auto receiver = std::make_shared<LanEventReceiver>(state.events.subscribe());
  co_return http::event_stream([receiver]() -> asio::awaitable<std::optional<http::SseEvent>> {
    for (;;) {
      LanReceived r = co_await receiver->receive();
      if (r.closed) co_return std::nullopt;
      if (!r.event) continue;
      if (auto* log = std::get_if<LanLogEvent>(&*r.event)) {
        co_return http::SseEvent{"log", "{\"position\":" + std::to_string(log->position) + "}"};
      }
    }
  });
}

// Serves on 127.0.0.1, writes its port, then obeys one line at a time:
// "send" broadcasts a Log event stamped with the instant, "rss" answers
// its resident memory, "quit" stops the run and ends.
int serve(int commands, int answers) {
  raise_open_file_limit();
  Runtime rt(default_worker_threads(), kBlockingThreads);
  auto state = std::make_shared<LanServerState>();
  state->competitionId = "c1";
  http::Router<LanServerState> router(state);
  router.route(http::bh::verb::get, "/api/lan/events", event_stream_route);
  auto listener = http::open_listener(rt.executor(), 0, {127, 0, 0, 1});
  if (!listener) {
    std::fprintf(stderr, "listen: %s\n", listener.error().c_str());
    return 1;
  }
  const std::uint16_t port = listener->port;
  auto [stop_tx, stop_rx] = OneShot::make();
  http::ServeSignals signals = http::spawn_serve_task(std::move(*listener), std::move(router).build(), stop_rx);
  write_all(answers, std::to_string(port) + "\n");
  for (;;) {
    const std::string command = read_line(commands);
    if (command == "send") {
      state->broadcast(LanLogEvent{now_ns()});
      write_all(answers, "sent\n");
    } else if (command == "rss") {
      write_all(answers, std::to_string(rss_kib()) + "\n");
    } else {
      break;
    }
  }
  stop_tx.send();
  state.reset();
  std::promise<void> finished;
  signals.finished.on_fire([&finished] { finished.set_value(); });
  finished.get_future().wait_for(std::chrono::seconds(10));
  rt.stop();
  return 0;
}

// ---- the streams (parent process) ----

struct Stream {
  int fd = -1;
  std::string buffer;
  bool open = false;  // the reply head has arrived
};

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

class Streams {
 public:
  Streams(std::uint16_t port, int count) : epoll_(::epoll_create1(0)), streams_(static_cast<std::size_t>(count)) {
    // In batches: the listen backlog is 128.
    constexpr int kBatch = 100;
    for (int begun = 0; begun < count;) {
      const int end = std::min(count, begun + kBatch);
      for (int i = begun; i < end; ++i) {
        Stream& s = streams_[static_cast<std::size_t>(i)];
        s.fd = connect_to(port);
        epoll_event e{};
        e.events = EPOLLOUT;
        e.data.u32 = static_cast<std::uint32_t>(i);
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &e);
      }
      begun = end;
      while (open_ < begun) poll_once(nullptr);
    }
  }
  ~Streams() {
    for (Stream& s : streams_) ::close(s.fd);
    ::close(epoll_);
  }

  // Waits until every stream has the next log event; appends each delay (ns).
  void collect_round(std::vector<std::uint64_t>& delays) {
    std::size_t got = 0;
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (got < streams_.size()) {
      if (Clock::now() > until) {
        std::fprintf(stderr, "only %zu of %zu streams got the event\n", got, streams_.size());
        std::exit(1);
      }
      poll_once([&](Stream& s) {
        for (;;) {
          const std::size_t at = s.buffer.find("\"position\":");
          if (at == std::string::npos) return;
          const std::size_t digits = at + 11;
          const std::size_t end = s.buffer.find('}', digits);
          if (end == std::string::npos) return;
          const std::uint64_t sent = std::strtoull(s.buffer.c_str() + digits, nullptr, 10);
          const std::uint64_t arrived = now_ns();
          delays.push_back(arrived - sent);
          s.buffer.erase(0, end + 1);
          ++got;
        }
      });
    }
  }

 private:
  template <class OnData>
  void poll_once(OnData on_data) {
    epoll_event events[256];
    const int n = ::epoll_wait(epoll_, events, 256, 100);
    for (int k = 0; k < n; ++k) {
      Stream& s = streams_[events[k].data.u32];
      if (events[k].events & EPOLLOUT) {
        const std::string request =
            "GET /api/lan/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
        write_all(s.fd, request);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = events[k].data.u32;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, s.fd, &e);
        continue;
      }
      char buf[4096];
      const ssize_t got = ::read(s.fd, buf, sizeof buf);
      if (got <= 0) {
        std::fprintf(stderr, "a stream ended\n");
        std::exit(1);
      }
      s.buffer.append(buf, static_cast<std::size_t>(got));
      if (!s.open) {
        const std::size_t head_end = s.buffer.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        if (!s.buffer.starts_with("HTTP/1.1 200")) {
          std::fprintf(stderr, "refused: %s\n", s.buffer.substr(0, 40).c_str());
          std::exit(1);
        }
        s.open = true;
        ++open_;
        s.buffer.erase(0, head_end + 4);
      }
      if constexpr (!std::is_same_v<OnData, std::nullptr_t>) on_data(s);
    }
  }

  int epoll_;
  std::vector<Stream> streams_;
  int open_ = 0;
};

double ms(std::uint64_t ns) { return static_cast<double>(ns) / 1e6; }

int run(int stream_count, int rounds) {
  const rlim_t files = raise_open_file_limit();
  if (files < static_cast<rlim_t>(stream_count) + 64) {
    std::fprintf(stderr, "the open-file limit (%llu) is too low for %d streams\n",
                 static_cast<unsigned long long>(files), stream_count);
    return 1;
  }
  int to_server[2], from_server[2];
  if (::pipe(to_server) != 0 || ::pipe(from_server) != 0) return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(to_server[1]);
    ::close(from_server[0]);
    ::_exit(serve(to_server[0], from_server[1]));
  }
  ::close(to_server[0]);
  ::close(from_server[1]);
  const int commands = to_server[1];
  const int answers = from_server[0];
  const auto port = static_cast<std::uint16_t>(std::stoi(read_line(answers)));

  write_all(commands, "rss\n");
  const long idle_kib = std::stol(read_line(answers));

  std::vector<std::uint64_t> delays;
  long open_kib = 0;
  {
    Streams streams(port, stream_count);
    write_all(commands, "rss\n");
    open_kib = std::stol(read_line(answers));
    for (int r = 0; r < rounds; ++r) {
      write_all(commands, "send\n");
      (void)read_line(answers);
      streams.collect_round(delays);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  write_all(commands, "quit\n");
  int status = 0;
  ::waitpid(child, &status, 0);

  std::sort(delays.begin(), delays.end());
  auto at = [&](double q) { return delays[static_cast<std::size_t>(q * static_cast<double>(delays.size() - 1))]; };
  std::printf("lan event fan-out: %d streams on 127.0.0.1, %d rounds (%zu deliveries)\n", stream_count, rounds,
              delays.size());
  std::printf("  delay p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 50 ms)\n", ms(at(0.50)), ms(at(0.99)),
              ms(delays.back()));
  std::printf("  server RSS: %.1f MiB idle, %.1f MiB with the streams open (target < 100 MB)\n", idle_kib / 1024.0,
              open_kib / 1024.0);
  return 0;
}

}  // namespace
}  // namespace vanto::bench

int main(int argc, char** argv) {
  int streams = 1000;
  int rounds = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view a = argv[i];
    if (a == "--streams") {
      streams = std::atoi(argv[i + 1]);
    } else if (a == "--rounds") {
      rounds = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: lan_fanout_bench [--streams N] [--rounds N]\n");
      return 2;
    }
  }
  return vanto::bench::run(streams, rounds);
}

// The embedded MQTT broker against mosquitto under one load, in one run:
// 100 publishers and 100 subscribers on overlapping filters, QoS 0 and
// QoS 1, 256-byte payloads. Publisher i publishes to bench/g<i%10>/p<i>;
// subscriber j holds bench/g<j%10>/# and bench/+/p<j> (both match its own
// publisher's topic, which it still gets once), so each message goes to 10
// subscribers. Each publisher keeps a window of 8 messages in flight,
// closed by PUBACKs (QoS 1) or a PINGRESP after the batch (QoS 0), the same
// for both brokers. Prints delivered messages/s and the p99 latency from
// publish to delivery for each broker, and their ratios.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "common/runtime.h"
#include "links/mqtt/broker_session.h"
#include "links/mqtt/broker_state.h"
#include "links/mqtt/framing.h"
#include "support/bench_dir.h"

extern char** environ;

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace vanto;
using namespace vanto::mqtt;

constexpr int kPublishers = 100;
constexpr int kSubscribers = 100;
constexpr int kGroups = 10;
constexpr int kWindow = 8;
constexpr std::size_t kPayload = 256;
constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kMeasure = std::chrono::seconds(3);

enum Phase { warm_up, measuring, stopping };

struct Load {
  std::atomic<int> phase{warm_up};
  std::atomic<std::uint64_t> delivered{0};
  std::atomic<int> ready{0};
  std::mutex mutex;
  std::vector<std::uint32_t> latencies_us;  // guarded by mutex
  std::vector<std::shared_ptr<tcp::socket>> sockets;
};

std::string connect_packet(const std::string& id) {
  std::string body;
  put_field(body, "MQTT");
  body += std::string{'\x04', '\x02', '\x00', '\x00'};  // level 4, clean session, keep-alive off
  put_field(body, id);
  std::string out(1, '\x10');
  put_remaining_length(out, body.size());
  return out + body;
}

std::string subscribe_packet(int j, std::uint8_t qos) {
  std::string body;
  put_u16(body, 1);
  put_field(body, "bench/g" + std::to_string(j % kGroups) + "/#");
  body.push_back(static_cast<char>(qos));
  put_field(body, "bench/+/p" + std::to_string(j));
  body.push_back(static_cast<char>(qos));
  std::string out(1, '\x82');
  put_remaining_length(out, body.size());
  return out + body;
}

// Reads into `buffer` until it holds `n` whole packets of type `type` (others are dropped).
asio::awaitable<bool> await_packets(tcp::socket& s, std::string& buffer, std::uint8_t type, int n) {
  char chunk[16384];
  while (true) {
    std::size_t offset = 0;
    while (true) {
      auto frame = find_frame(std::string_view(buffer).substr(offset));
      if (!frame || !*frame) break;
      if ((static_cast<std::uint8_t>(buffer[offset]) >> 4) == type) --n;
      offset += (*frame)->total;
      if (n == 0) break;
    }
    buffer.erase(0, offset);
    if (n <= 0) co_return true;
    auto [ec, got] = co_await s.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
    buffer.append(chunk, got);
  }
}

asio::awaitable<void> subscriber(std::shared_ptr<tcp::socket> s, tcp::endpoint at, int j, std::uint8_t qos,
                                 Load& load) {
  auto [ec] = co_await s->async_connect(at, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  s->set_option(tcp::no_delay(true));
  std::string buffer;
  co_await asio::async_write(*s, asio::buffer(connect_packet("sub-" + std::to_string(j)) + subscribe_packet(j, qos)),
                             asio::as_tuple(asio::use_awaitable));
  if (!co_await await_packets(*s, buffer, 2, 1) || !co_await await_packets(*s, buffer, 9, 1)) co_return;
  ++load.ready;
  std::vector<std::uint32_t> latencies;
  std::uint64_t delivered = 0;
  std::string acks;
  char chunk[65536];
  while (load.phase != stopping) {
    auto [rec, got] = co_await s->async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (rec) break;
    buffer.append(chunk, got);
    const auto now = Clock::now().time_since_epoch().count();
    const bool measuring = load.phase == measuring;
    std::size_t offset = 0;
    acks.clear();
    while (true) {
      const std::string_view rest = std::string_view(buffer).substr(offset);
      auto frame = find_frame(rest);
      if (!frame || !*frame) break;
      const auto first = static_cast<std::uint8_t>(rest[0]);
      if ((first >> 4) == 3) {
        const std::string_view body = rest.substr((*frame)->header, (*frame)->total - (*frame)->header);
        const std::size_t topic = (static_cast<std::uint8_t>(body[0]) << 8) | static_cast<std::uint8_t>(body[1]);
        const bool has_id = (first & 0x06) != 0;
        const std::size_t payload_at = 2 + topic + (has_id ? 2 : 0);
        if (has_id) acks += std::string{'\x40', '\x02', body[2 + topic], body[3 + topic]};
        if (measuring && body.size() >= payload_at + 8) {
          std::int64_t sent;
          std::memcpy(&sent, body.data() + payload_at, 8);
          latencies.push_back(static_cast<std::uint32_t>(std::max<std::int64_t>(0, now - sent) / 1000));
          ++delivered;
        }
      }
      offset += (*frame)->total;
    }
    buffer.erase(0, offset);
    if (!acks.empty()) {
      auto [wec, n] = co_await asio::async_write(*s, asio::buffer(acks), asio::as_tuple(asio::use_awaitable));
      if (wec) break;
    }
  }
  load.delivered += delivered;
  std::lock_guard lock(load.mutex);
  load.latencies_us.insert(load.latencies_us.end(), latencies.begin(), latencies.end());
}

asio::awaitable<void> publisher(std::shared_ptr<tcp::socket> s, tcp::endpoint at, int i, std::uint8_t qos, Load& load) {
  auto [ec] = co_await s->async_connect(at, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  s->set_option(tcp::no_delay(true));
  std::string buffer;
  co_await asio::async_write(*s, asio::buffer(connect_packet("pub-" + std::to_string(i))),
                             asio::as_tuple(asio::use_awaitable));
  if (!co_await await_packets(*s, buffer, 2, 1)) co_return;
  ++load.ready;
  const std::string topic = "bench/g" + std::to_string(i % kGroups) + "/p" + std::to_string(i);
  std::string payload(kPayload, 'x');
  std::string batch;
  while (load.phase != stopping) {
    batch.clear();
    for (int k = 0; k < kWindow; ++k) {
      const std::int64_t now = Clock::now().time_since_epoch().count();
      std::memcpy(payload.data(), &now, 8);
      batch += encode_publish(topic, payload, qos == 1, false, static_cast<std::uint16_t>(k + 1));
    }
    if (qos == 0) batch += std::string{'\xC0', '\x00'};
    auto [wec, n] = co_await asio::async_write(*s, asio::buffer(batch), asio::as_tuple(asio::use_awaitable));
    if (wec) break;
    if (!co_await await_packets(*s, buffer, qos == 1 ? 4 : 13, qos == 1 ? kWindow : 1)) break;
  }
}

struct Result {
  double rate = 0;    // delivered messages per second
  double p99_ms = 0;  // publish to delivery
};

Result run_load(std::uint16_t port, std::uint8_t qos) {
  asio::io_context io;
  Load load;
  const tcp::endpoint at(asio::ip::address_v4::loopback(), port);
  for (int j = 0; j < kSubscribers; ++j) {
    auto s = std::make_shared<tcp::socket>(io);
    load.sockets.push_back(s);
    asio::co_spawn(io, subscriber(s, at, j, qos, load), asio::detached);
  }
  std::vector<std::thread> threads;
  auto guard = asio::make_work_guard(io);
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
  while (load.ready < kSubscribers) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int i = 0; i < kPublishers; ++i) {
    auto s = std::make_shared<tcp::socket>(io);
    load.sockets.push_back(s);
    asio::co_spawn(io, publisher(s, at, i, qos, load), asio::detached);
  }
  while (load.ready < kSubscribers + kPublishers) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(kWarmUp);
  load.phase = measuring;
  const auto start = Clock::now();
  std::this_thread::sleep_for(kMeasure);
  load.phase = stopping;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Subscribers still reading are woken by closing their sockets.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto& s : load.sockets) {
    asio::post(io, [s] {
      boost::system::error_code ignored;
      s->close(ignored);
    });
  }
  guard.reset();
  for (auto& t : threads) t.join();
  Result r;
  r.rate = static_cast<double>(load.delivered) / seconds;
  auto& l = load.latencies_us;
  if (!l.empty()) {
    const std::size_t k = std::min(l.size() - 1, l.size() * 99 / 100);
    std::nth_element(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(k), l.end());
    r.p99_ms = l[k] / 1000.0;
  }
  return r;
}

std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

bool wait_listening(std::uint16_t port) {
  for (int i = 0; i < 200; ++i) {
    asio::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// mosquitto on a free loopback port with its configuration in a temporary folder.
class Mosquitto {
 public:
  Mosquitto() : port_(free_port()), dir_(vanto::bench::fresh_bench_dir("mqtt-broker")) {
    const auto conf = dir_ / "mosquitto.conf";
    std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                        << "log_dest none\nmax_queued_messages 1000\n";
    const std::string conf_text = conf.string();
    char* argv[] = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"), const_cast<char*>(conf_text.c_str()),
                    nullptr};
    if (posix_spawnp(&pid_, "mosquitto", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    if (pid_ > 0 && !wait_listening(port_)) stop();
  }
  ~Mosquitto() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool running() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::uint16_t port_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

// The embedded broker on its own runtime, as the program runs it.
class EmbeddedBroker {
 public:
  EmbeddedBroker() : rt_(default_worker_threads(), 2) {
    tcp::acceptor listener(rt_.io(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    port_ = listener.local_endpoint().port();
    spawn_broker_accept_loop(rt_.executor(), std::move(listener), stop_, open_, state_);
  }
  ~EmbeddedBroker() {
    stop_->set();
    for (int i = 0; i < 200 && *open_ > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rt_.stop();
  }
  std::uint16_t port() const { return port_; }

 private:
  Runtime rt_;
  std::shared_ptr<BrokerState> state_ = std::make_shared<BrokerState>();
  std::shared_ptr<BrokerSignal> stop_ = std::make_shared<BrokerSignal>();
  std::shared_ptr<OpenConnectionCount> open_ = std::make_shared<OpenConnectionCount>(0);
  std::uint16_t port_ = 0;
};

}  // namespace

int main() {
  std::printf("%d publishers, %d subscribers, %zu-byte payloads, fan-out %d, %lld s measured per row\n\n", kPublishers,
              kSubscribers, kPayload, kSubscribers / kGroups, static_cast<long long>(kMeasure.count()));
  std::printf("%-5s %-10s %16s %10s\n", "QoS", "broker", "delivered msg/s", "p99 ms");
  Mosquitto mosquitto;
  if (!mosquitto.running()) {
    std::fprintf(stderr, "mosquitto could not be started\n");
    return 1;
  }
  EmbeddedBroker embedded;
  for (std::uint8_t qos : {0, 1}) {
    const Result ours = run_load(embedded.port(), qos);
    const Result theirs = run_load(mosquitto.port(), qos);
    std::printf("%-5d %-10s %16.0f %10.2f\n", qos, "embedded", ours.rate, ours.p99_ms);
    std::printf("%-5d %-10s %16.0f %10.2f\n", qos, "mosquitto", theirs.rate, theirs.p99_ms);
    std::printf("%-5d %-10s %15.2fx %9.2fx   (rate target >= 1.00x; p99 no worse: <= 1.00x)\n\n", qos, "ratio",
                ours.rate / theirs.rate, theirs.p99_ms > 0 ? ours.p99_ms / theirs.p99_ms : 0.0);
  }
  return 0;
}

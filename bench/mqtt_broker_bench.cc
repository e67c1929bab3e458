// The embedded MQTT broker against mosquitto under one load, paired in one
// run: P publishers and S subscribers (10 and 10 unless told) on
// overlapping filters, QoS 0 and QoS 1, 256-byte payloads. Publisher i
// publishes to bench/g<i%G>/p<i>; subscriber j holds bench/g<j%G>/# and
// bench/+/p<j> (both match its own publisher's topic, which it still gets
// once), so each message goes to about S/G subscribers. Each publisher
// keeps a window of 8 messages in flight, closed by PUBACKs (QoS 1) or a
// PINGRESP after the batch (QoS 0), the same for both brokers. mosquitto
// queues without dropping (max_queued_messages raised, no in-flight cap).
//
// Each repetition runs both brokers one after the other, the one that goes
// first alternating, and gives one ratio of delivered messages/s (ours /
// theirs, higher is better) and one of p99 latency from publish to
// delivery (lower is better); min / median / max over the repetitions.
//
// mqtt_broker_bench [--publishers=N] [--subscribers=N] [--groups=N]
//                   [--reps=N] [--seconds=S] [--check]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Puts the same publish/subscribe traffic through two brokers over loopback TCP and prints how
// they compare. main keeps both up for the whole run, mosquitto as a child process and the
// embedded broker on threads of this process, and hands their ports in turn to run_load. There
// subscriber and publisher coroutines share one Load: they count themselves ready, follow its
// phase and leave their totals in it. The send time travels in the first 8 payload bytes, which
// works because both ends read the same clock in this process. A separate timing of one very large
// SUBSCRIBE follows the load runs.
extern char** environ;

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace vanto;
using namespace vanto::mqtt;

// Also the range of packet ids: a QoS 1 batch uses ids 1 to 8 and the next batch reuses them,
// which holds because the publisher waits for all 8 PUBACKs in between.
constexpr int kWindow = 8;
// Must stay at least 8, since the publisher writes its 8-byte send time over the start of the
// payload.
constexpr std::size_t kPayload = 256;
// Traffic flows for this long before the first CPU reading and the start of the clock that the
// rate is divided by.
constexpr auto kWarmUp = std::chrono::milliseconds(300);

// The number of groups sets the fan-out. With 10 publishers, 10 subscribers and 2 groups,
// publisher 3 sends to bench/g1/p3, which subscribers 1, 3, 5, 7 and 9 hold; with the default 10
// groups each message has one receiver.
struct Config {
  int publishers = 10;
  int subscribers = 10;
  int groups = 10;
  int reps = 5;
  double seconds = 2;  // measured per run
  bool check = false;
};

// run_load moves the phase forward in this order and the coroutines poll it. The enum is unscoped
// so that its values convert to the int held in Load::phase.
enum Phase { warm_up, measuring, stopping };

// The state of one run, owned by run_load and passed by reference to its coroutines. It must
// outlive them, so run_load joins the threads that run them before it returns. Subscribers keep
// their own tallies and merge them here once, at their end, so the receive loop takes no lock.
struct Load {
  std::atomic<int> phase{warm_up};
  std::atomic<std::uint64_t> delivered{0};
  std::atomic<int> ready{0};
  std::mutex mutex;
  std::vector<std::uint32_t> latencies_us;  // guarded by mutex
  std::vector<std::shared_ptr<tcp::socket>> sockets;
};

// The body is built first because the fixed header in front of it carries its length.
std::string connect_packet(const std::string& id) {
  std::string body;
  put_field(body, "MQTT");
  // Built from a list of chars because two of the bytes are zero: a C string literal would be cut
  // off at the first of them.
  body += std::string{'\x04', '\x02', '\x00', '\x00'};  // level 4, clean session, keep-alive off
  put_field(body, id);
  std::string out(1, '\x10');
  put_remaining_length(out, body.size());
  return out + body;
}

// Both filters go in one SUBSCRIBE with packet id 1, each followed by its QoS byte. For j = 3 and
// 10 groups they are bench/g3/# and bench/+/p3. The low bits of 0x82 are the flags that MQTT
// requires for this packet type.
std::string subscribe_packet(int j, int groups, std::uint8_t qos) {
  std::string body;
  put_u16(body, 1);
  put_field(body, "bench/g" + std::to_string(j % groups) + "/#");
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
      // Stops the scan both when the bytes do not parse and when the last packet is still
      // incomplete; the outer loop then reads more.
      if (!frame || !*frame) break;
      // The high four bits of a packet's first byte are its type.
      if ((static_cast<std::uint8_t>(buffer[offset]) >> 4) == type) --n;
      offset += (*frame)->total;
      // Stops right after the n-th match, so that packets behind it stay in the buffer for the
      // next call. A SUBACK that arrived in the same read as the CONNACK is thus found without
      // reading again.
      if (n == 0) break;
    }
    buffer.erase(0, offset);
    if (n <= 0) co_return true;
    auto [ec, got] = co_await s.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
    buffer.append(chunk, got);
  }
}

asio::awaitable<void> subscriber(std::shared_ptr<tcp::socket> s, tcp::endpoint at, int j, int groups, std::uint8_t qos,
                                 Load& load) {
  auto [ec] = co_await s->async_connect(at, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  s->set_option(tcp::no_delay(true));
  std::string buffer;
  // CONNECT and SUBSCRIBE go out in one write, before the CONNACK is in. The joined string is a
  // temporary, but it lives until the whole co_await expression ends, so the buffer stays valid
  // during the write.
  co_await asio::async_write(
      *s, asio::buffer(connect_packet("sub-" + std::to_string(j)) + subscribe_packet(j, groups, qos)),
      asio::as_tuple(asio::use_awaitable));
  // Type 2 is the CONNACK and type 9 the SUBACK. Bytes left over in the buffer carry on into the
  // receive loop below.
  if (!co_await await_packets(*s, buffer, 2, 1) || !co_await await_packets(*s, buffer, 9, 1)) co_return;
  // Counted only after the SUBACK, because run_load takes this as the sign that publishing may
  // begin.
  ++load.ready;
  std::vector<std::uint32_t> latencies;
  std::uint64_t delivered = 0;
  std::string acks;
  char chunk[65536];
  while (load.phase != stopping) {
    auto [rec, got] = co_await s->async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (rec) break;
    buffer.append(chunk, got);
    // One instant for the whole read: messages that arrive in the same chunk are timed to the same
    // moment, before any of them is parsed.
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
        // The topic length is a big-endian 16-bit number at the start of the body.
        const std::size_t topic = (static_cast<std::uint8_t>(body[0]) << 8) | static_cast<std::uint8_t>(body[1]);
        // Bits 1 and 2 of the first byte are the QoS; a PUBLISH carries a packet id only when they
        // are not zero.
        const bool has_id = (first & 0x06) != 0;
        // For the topic bench/g3/p3 (11 bytes) the payload starts at 2 + 11 + 2 = 15 with QoS 1
        // and at 13 with QoS 0.
        const std::size_t payload_at = 2 + topic + (has_id ? 2 : 0);
        // A PUBACK: type byte, length 2, then the message's own id copied back byte for byte. The
        // acks of one read are gathered and sent in a single write.
        if (has_id) acks += std::string{'\x40', '\x02', body[2 + topic], body[3 + topic]};
        if (measuring && body.size() >= payload_at + 8) {
          std::int64_t sent;
          // The payload can start at any offset in the buffer, so the stamp is copied out instead
          // of being read through a cast pointer, which could be misaligned.
          std::memcpy(&sent, body.data() + payload_at, 8);
          // From nanoseconds to whole microseconds: 2,500,000 ns is stored as 2,500. A negative
          // difference is stored as 0, since it would wrap in the unsigned type.
          latencies.push_back(static_cast<std::uint32_t>(std::max<std::int64_t>(0, now - sent) / 1000));
          ++delivered;
        }
      }
      offset += (*frame)->total;
    }
    // Erased once per read rather than once per packet, which would move the rest of the buffer
    // each time. What stays is the start of a packet whose end has not arrived.
    buffer.erase(0, offset);
    if (!acks.empty()) {
      auto [wec, n] = co_await asio::async_write(*s, asio::buffer(acks), asio::as_tuple(asio::use_awaitable));
      if (wec) break;
    }
  }
  // Reached however the loop ended: by the phase, by a closed socket or by a failed write.
  load.delivered += delivered;
  std::lock_guard lock(load.mutex);
  load.latencies_us.insert(load.latencies_us.end(), latencies.begin(), latencies.end());
}

// Works in lockstep with the broker: it writes a batch of kWindow messages, waits for the broker's
// answer to it and only then builds the next. The phase is looked at between batches, so a batch
// that was begun is normally finished.
asio::awaitable<void> publisher(std::shared_ptr<tcp::socket> s, tcp::endpoint at, int i, int groups, std::uint8_t qos,
                                Load& load) {
  auto [ec] = co_await s->async_connect(at, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  s->set_option(tcp::no_delay(true));
  std::string buffer;
  co_await asio::async_write(*s, asio::buffer(connect_packet("pub-" + std::to_string(i))),
                             asio::as_tuple(asio::use_awaitable));
  if (!co_await await_packets(*s, buffer, 2, 1)) co_return;
  ++load.ready;
  const std::string topic = "bench/g" + std::to_string(i % groups) + "/p" + std::to_string(i);
  std::string payload(kPayload, 'x');
  std::string batch;
  while (load.phase != stopping) {
    batch.clear();
    for (int k = 0; k < kWindow; ++k) {
      const std::int64_t now = Clock::now().time_since_epoch().count();
      // Stamped while the batch is being built, so the latency includes a message's wait for the
      // rest of its batch and for the write.
      std::memcpy(payload.data(), &now, 8);
      batch += encode_publish(topic, payload, qos == 1, false, static_cast<std::uint16_t>(k + 1));
    }
    // QoS 0 messages are not acknowledged, so a PINGREQ is put behind them and its answer closes
    // the window.
    if (qos == 0) batch += std::string{'\xC0', '\x00'};
    auto [wec, n] = co_await asio::async_write(*s, asio::buffer(batch), asio::as_tuple(asio::use_awaitable));
    if (wec) break;
    // Type 4 is a PUBACK, of which a whole window is awaited; type 13 is the PINGRESP, of which
    // there is one per batch.
    if (!co_await await_packets(*s, buffer, qos == 1 ? 4 : 13, qos == 1 ? kWindow : 1)) break;
  }
}

struct Result {
  double rate = 0;        // delivered messages per second
  double p99_ms = 0;      // publish to delivery
  double cpu_us_per = 0;  // the broker's CPU per delivered message
};

// CPU seconds the threads of process `pid` have run so far, to the
// nanosecond, leaving out the threads `skip`.
double threads_cpu_seconds(pid_t pid, const std::vector<pid_t>& skip) {
  double total = 0;
  std::error_code ec;
  // With the error code given, a process that cannot be listed yields an empty walk and a total of
  // 0 instead of an exception. Threads that have ended are no longer listed, so their time is
  // missing from the sum.
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    const pid_t tid = std::atoi(e.path().filename().c_str());
    if (std::find(skip.begin(), skip.end(), tid) != skip.end()) continue;
    unsigned long long ns = 0;
    // The first number in schedstat is the thread's time on the CPU in nanoseconds. If the thread
    // ended meanwhile, the read fails and adds 0.
    std::ifstream(e.path() / "schedstat") >> ns;
    total += static_cast<double>(ns) * 1e-9;
  }
  return total;
}

// The broker's CPU seconds so far, given the load's own threads.
using BrokerCpu = std::function<double(const std::vector<pid_t>& load_threads)>;

// Runs one load against the broker on `port`. The order matters: subscribers first, then
// publishers, then the warm-up, then the CPU and clock readings around the measured time, and the
// totals only after the threads are joined.
Result run_load(const Config& config, std::uint16_t port, std::uint8_t qos, const BrokerCpu& broker_cpu) {
  asio::io_context io;
  Load load;
  const tcp::endpoint at(asio::ip::address_v4::loopback(), port);
  for (int j = 0; j < config.subscribers; ++j) {
    auto s = std::make_shared<tcp::socket>(io);
    load.sockets.push_back(s);
    asio::co_spawn(io, subscriber(s, at, j, config.groups, qos, load), asio::detached);
  }
  std::vector<std::thread> threads;
  std::mutex tids_mutex;
  // Starts with the calling thread, which belongs to the load as well; the four threads below add
  // themselves. For the embedded broker, whatever is not in this list counts as broker CPU.
  std::vector<pid_t> load_threads{::gettid()};
  // Keeps io.run() from returning in the threads while the context happens to have no work.
  auto guard = asio::make_work_guard(io);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      {
        std::lock_guard lock(tids_mutex);
        load_threads.push_back(::gettid());
      }
      io.run();
    });
  }
  while (load.ready < config.subscribers) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Started only now that the subscriptions are acknowledged, so that the first messages already
  // have their receivers.
  for (int i = 0; i < config.publishers; ++i) {
    auto s = std::make_shared<tcp::socket>(io);
    load.sockets.push_back(s);
    asio::co_spawn(io, publisher(s, at, i, config.groups, qos, load), asio::detached);
  }
  while (load.ready < config.subscribers + config.publishers) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(kWarmUp);
  std::vector<pid_t> skip;
  {
    std::lock_guard lock(tids_mutex);
    skip = load_threads;
  }
  // Both CPU readings use the same list of threads to leave out, so that their difference covers
  // the same set.
  const double cpu0 = broker_cpu(skip);
  load.phase = measuring;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(config.seconds));
  load.phase = stopping;
  // The time that really passed, since the sleep can last longer than asked.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = broker_cpu(skip) - cpu0;
  // Subscribers still reading are woken by closing their sockets.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto& s : load.sockets) {
    asio::post(io, [s] {
      boost::system::error_code ignored;
      s->close(ignored);
    });
  }
  // Without the guard, io.run() returns once the posted closes and the coroutines have finished.
  // After the joins nobody else touches `load`, so it is read below without its mutex.
  guard.reset();
  for (auto& t : threads) t.join();
  Result r;
  r.rate = static_cast<double>(load.delivered) / seconds;
  // For example 1.5 s of CPU over 300,000 messages gives 5 us each; with no messages it is 0
  // rather than a division by zero.
  r.cpu_us_per = load.delivered > 0 ? cpu * 1e6 / static_cast<double>(load.delivered) : 0;
  auto& l = load.latencies_us;
  if (!l.empty()) {
    // The index of the 99th percentile: 198 for 200 samples, 0 for a single one. Only this
    // position has to be in order, so nth_element does instead of a full sort.
    const std::size_t k = std::min(l.size() - 1, l.size() * 99 / 100);
    std::nth_element(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(k), l.end());
    r.p99_ms = l[k] / 1000.0;
  }
  return r;
}

// Binding to port 0 makes the system choose a port. The acceptor closes on return, which releases
// the port for mosquitto to bind.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return a.local_endpoint().port();
}

// Tries to connect up to 200 times with 25 ms between tries, so it gives up after about 5 s. Each
// try uses a new socket, which is closed again at once.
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
    // The stream is a temporary, closed at the end of this statement, so the file is written out
    // before mosquitto is started.
    std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                        << "log_dest none\nmax_queued_messages 1000000\nset_tcp_nodelay true\n";
    // A named string, because argv points into it until the spawn has returned.
    const std::string conf_text = conf.string();
    char* argv[] = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"), const_cast<char*>(conf_text.c_str()),
                    nullptr};
    if (posix_spawnp(&pid_, "mosquitto", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // A broker that started but never listens is stopped here, so running() is false for either
    // kind of failure.
    if (pid_ > 0 && !wait_listening(port_)) stop();
  }
  ~Mosquitto() {
    // The process has to be gone before its folder is removed.
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool running() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  // Nothing to leave out: the load's threads are in another process.
  double cpu_seconds() const { return threads_cpu_seconds(pid_, {}); }

 private:
  // Can be called again without effect, as happens when the constructor has already stopped the
  // process: pid_ is -1 from then on. Waiting for the process also reaps it.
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
    // Read before the listener is moved into the accept loop. The acceptor is already listening at
    // this point, so clients can connect without a wait like mosquitto's.
    port_ = listener.local_endpoint().port();
    spawn_broker_accept_loop(rt_.executor(), std::move(listener), stop_, open_, state_);
  }
  // Asks the broker to stop, gives its open connections up to 2 s (200 waits of 10 ms) to end, and
  // then stops the runtime under them.
  ~EmbeddedBroker() {
    stop_->set();
    for (int i = 0; i < 200 && *open_ > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rt_.stop();
  }
  std::uint16_t port() const { return port_; }
  // Every thread of this process but the load's is the broker's runtime.
  static double cpu_seconds(const std::vector<pid_t>& load_threads) {
    return threads_cpu_seconds(::getpid(), load_threads);
  }

 private:
  // Declared first and so destroyed last, after this object has let go of the state, the stop
  // signal and the count.
  Runtime rt_;
  std::shared_ptr<BrokerState> state_ = std::make_shared<BrokerState>();
  std::shared_ptr<BrokerSignal> stop_ = std::make_shared<BrokerSignal>();
  std::shared_ptr<OpenConnectionCount> open_ = std::make_shared<OpenConnectionCount>(0);
  std::uint16_t port_ = 0;
};

// Seconds from sending one SUBSCRIBE of `filters` distinct filters to
// having its whole SUBACK, on a fresh connection; negative on failure.
double subscribe_seconds(std::uint16_t port, int filters) {
  asio::io_context io;
  tcp::socket s(io);
  boost::system::error_code ec;
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  if (ec) return -1;
  s.set_option(tcp::no_delay(true));
  std::string body;
  put_u16(body, 1);
  // For 16,000 filters the body is 212,892 bytes: 2 for the packet id, 9 per filter for its
  // length, "flood/" and QoS byte, and 68,890 for the digits.
  for (int i = 0; i < filters; ++i) {
    put_field(body, "flood/" + std::to_string(i));
    body.push_back('\x00');
  }
  std::string subscribe(1, '\x82');
  put_remaining_length(subscribe, body.size());
  subscribe += body;
  asio::write(s, asio::buffer(connect_packet("subscribe-flood")), ec);
  std::string buffer;
  char chunk[65536];
  // Reads until the first whole packet of `type`.
  auto await = [&](std::uint8_t type) {
    while (true) {
      auto frame = find_frame(buffer);
      // Bytes that do not parse end the wait as a failure; an incomplete packet only leads to
      // another read.
      if (!frame) return false;
      if (*frame) {
        const bool hit = (static_cast<std::uint8_t>(buffer[0]) >> 4) == type;
        buffer.erase(0, (*frame)->total);
        if (hit) return true;
        // Looks through the buffer again before reading, since the wanted packet may already be
        // there.
        continue;
      }
      const std::size_t n = s.read_some(asio::buffer(chunk), ec);
      if (ec) return false;
      buffer.append(chunk, n);
    }
  };
  if (ec || !await(2)) return -1;
  // Started after the CONNACK, so that connecting is not part of the time.
  const auto start = Clock::now();
  asio::write(s, asio::buffer(subscribe), ec);
  if (ec || !await(9)) return -1;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A DISCONNECT, sent after the time is taken; whether it succeeds does not matter to the result.
  asio::write(s, asio::buffer(std::string{'\xE0', '\x00'}), ec);
  return seconds;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

// Takes a copy because it sorts. The median of {1, 2, 4, 8} is (2 + 4) / 2 = 3, that of {1, 2, 4}
// is 2, and an empty list gives zeros.
Spread spread_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  if (n == 0) return {};
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

bool parse_args(int argc, char** argv, Config& c) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // The text after `name`, or null when the argument is another one or has nothing after the
    // equals sign; a bare "--reps=" thus ends in the usage message.
    auto value = [&](std::string_view name) -> const char* {
      return a.starts_with(name) && a.size() > name.size() ? argv[i] + name.size() : nullptr;
    };
    if (const char* v = value("--publishers=")) {
      c.publishers = std::atoi(v);
    } else if (const char* v = value("--subscribers=")) {
      c.subscribers = std::atoi(v);
    } else if (const char* v = value("--groups=")) {
      c.groups = std::atoi(v);
    } else if (const char* v = value("--reps=")) {
      c.reps = std::atoi(v);
    } else if (const char* v = value("--seconds=")) {
      c.seconds = std::atof(v);
    } else if (a == "--check") {
      c.check = true;
    } else {
      return false;
    }
  }
  // Also catches values that are not numbers: atoi turns "--reps=abc" into 0, which is refused
  // here.
  return c.publishers > 0 && c.subscribers > 0 && c.groups > 0 && c.reps > 0 && c.seconds > 0;
}

// The system's load over the last minute, printed beside the results to show how busy the machine
// was; 0 when it cannot be read.
double load_average() {
  double l[1] = {0};
  return ::getloadavg(l, 1) == 1 ? l[0] : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Config config;
  if (!parse_args(argc, argv, config)) {
    std::fprintf(stderr,
                 "usage: %s [--publishers=N] [--subscribers=N] [--groups=N] [--reps=N] [--seconds=S] [--check]\n",
                 argv[0]);
    return 2;
  }
  std::printf("%d publishers, %d subscribers in %d groups, %zu-byte payloads, %d pairs of %.1f s per QoS\n\n",
              config.publishers, config.subscribers, config.groups, kPayload, config.reps, config.seconds);
  Mosquitto mosquitto;
  if (!mosquitto.running()) {
    std::fprintf(stderr, "mosquitto could not be started\n");
    return 1;
  }
  EmbeddedBroker embedded;
  // The number of QoS levels, 0 to 2, whose median rate ratio is below 1.
  int missed = 0;
  for (std::uint8_t qos : {0, 1}) {
    std::vector<double> ours_rate, theirs_rate, rate_ratio, p99_ratio, cpu_ratio, ours_p99, theirs_p99, ours_cpu,
        theirs_cpu;
    const BrokerCpu ours_cpu_now = &EmbeddedBroker::cpu_seconds;
    // Ignores the list of load threads, since mosquitto's process contains none of them.
    const BrokerCpu theirs_cpu_now = [&](const std::vector<pid_t>&) { return mosquitto.cpu_seconds(); };
    for (int rep = 0; rep < config.reps; ++rep) {
      Result ours, theirs;
      if (rep % 2 == 0) {
        ours = run_load(config, embedded.port(), qos, ours_cpu_now);
        theirs = run_load(config, mosquitto.port(), qos, theirs_cpu_now);
      } else {
        theirs = run_load(config, mosquitto.port(), qos, theirs_cpu_now);
        ours = run_load(config, embedded.port(), qos, ours_cpu_now);
      }
      ours_cpu.push_back(ours.cpu_us_per);
      theirs_cpu.push_back(theirs.cpu_us_per);
      cpu_ratio.push_back(theirs.cpu_us_per > 0 ? ours.cpu_us_per / theirs.cpu_us_per : 0);
      ours_rate.push_back(ours.rate);
      theirs_rate.push_back(theirs.rate);
      ours_p99.push_back(ours.p99_ms);
      theirs_p99.push_back(theirs.p99_ms);
      // Divided pair by pair, so each ratio compares two runs made back to back. 480,000 against
      // 400,000 msg/s gives 1.2; a run in which mosquitto delivered nothing gives 0.
      rate_ratio.push_back(theirs.rate > 0 ? ours.rate / theirs.rate : 0);
      p99_ratio.push_back(theirs.p99_ms > 0 ? ours.p99_ms / theirs.p99_ms : 0);
    }
    const Spread rate = spread_of(rate_ratio), p99 = spread_of(p99_ratio), cpu = spread_of(cpu_ratio);
    std::printf("QoS %d  [load %.1f]\n", qos, load_average());
    std::printf("    embedded   delivered median %10.0f msg/s   p99 median %7.2f ms   CPU median %6.2f us/msg\n",
                spread_of(ours_rate).median, spread_of(ours_p99).median, spread_of(ours_cpu).median);
    std::printf("    mosquitto  delivered median %10.0f msg/s   p99 median %7.2f ms   CPU median %6.2f us/msg\n",
                spread_of(theirs_rate).median, spread_of(theirs_p99).median, spread_of(theirs_cpu).median);
    // The median decides, so one slow pair among five does not miss the target by itself.
    const bool met = rate.median >= 1.0;
    missed += met ? 0 : 1;
    std::printf("    rate ratio min %.2f  median %.2f  max %.2f  (target >= 1.00: %s)\n", rate.min, rate.median,
                rate.max, met ? "met" : "NOT MET");
    std::printf("    p99 ratio  min %.2f  median %.2f  max %.2f\n", p99.min, p99.median, p99.max);
    std::printf("    CPU/msg ratio min %.2f  median %.2f  max %.2f\n\n", cpu.min, cpu.median, cpu.max);
  }
  // One SUBSCRIBE as large as a packet may be: the broker's insert must
  // stay linear in the filters, whatever it grants.
  constexpr int kFloodFilters = 16000;
  std::vector<double> ours_sub, theirs_sub, sub_ratio;
  for (int rep = 0; rep < config.reps; ++rep) {
    double ours, theirs;
    if (rep % 2 == 0) {
      ours = subscribe_seconds(embedded.port(), kFloodFilters);
      theirs = subscribe_seconds(mosquitto.port(), kFloodFilters);
    } else {
      theirs = subscribe_seconds(mosquitto.port(), kFloodFilters);
      ours = subscribe_seconds(embedded.port(), kFloodFilters);
    }
    // In milliseconds. A failed attempt, returned as -1, appears here as -1000.
    ours_sub.push_back(ours * 1e3);
    theirs_sub.push_back(theirs * 1e3);
    sub_ratio.push_back(theirs > 0 ? ours / theirs : 0);
  }
  const Spread sub = spread_of(sub_ratio);
  std::printf("SUBSCRIBE of %d filters to its SUBACK  [load %.1f]\n", kFloodFilters, load_average());
  std::printf("    embedded   median %8.2f ms\n    mosquitto  median %8.2f ms\n", spread_of(ours_sub).median,
              spread_of(theirs_sub).median);
  std::printf("    time ratio min %.2f  median %.2f  max %.2f\n", sub.min, sub.median, sub.max);
  // Only the delivery rate can make the exit code 1, and only with --check; p99, CPU and SUBSCRIBE
  // times are just printed.
  return config.check && missed > 0 ? 1 : 0;
}

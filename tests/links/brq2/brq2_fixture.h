// The BRQ2 link under test: the manager and a loopback host whose events
// and wake-lock changes are recorded, real peers run as child processes
// (mosquitto with its own configuration, mosquitto_pub/sub), and a scripted
// fake broker on a loopback socket for byte-exact exchanges.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/runtime.h"
#include "links/brq2_commands.h"
#include "links/brq2_host.h"
#include "links/brq2_manager.h"
#include "support/temp_dir.h"

namespace vanto::testing {

using namespace std::chrono_literals;

// What the link gave the page and the wake-lock set.
struct Brq2Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Brq2Status> statuses;   // every brq2-status, in order
  std::vector<Brq2Message> messages;  // every brq2
  std::set<std::string> held;         // wake-lock reasons held

  // Waits until pred() holds (under the lock); false after `timeout`.
  bool wait(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 5000ms);
  // The first status recorded from index `from` on that satisfies `pred`.
  std::optional<Brq2Status> wait_status(const std::function<bool(const Brq2Status&)>& pred,
                                        std::chrono::milliseconds timeout = 5000ms, std::size_t from = 0);
  std::size_t status_count();
  std::vector<Brq2Message> copy_messages();
};

class Brq2Test : public ::testing::Test {
 protected:
  Brq2Test();
  ~Brq2Test() override;

  template <class T>
  T run(asio::awaitable<T> task) {
    std::promise<T> answer;
    rt_.spawn([](asio::awaitable<T> t, std::promise<T>* out) -> asio::awaitable<void> {
      out->set_value(co_await std::move(t));
    }(std::move(task), &answer));
    return answer.get_future().get();
  }
  Brq2Status host(std::uint16_t port, std::optional<std::string> user = {}, std::optional<std::string> password = {}) {
    return run(brq2_host(rt_, host_, manager_, port, std::move(user), std::move(password)));
  }
  Brq2Status connect(std::uint16_t port, std::string broker = "127.0.0.1") {
    return run(brq2_connect(rt_, host_, manager_, std::move(broker), port, std::nullopt, std::nullopt));
  }
  Brq2Status disconnect() { return run(brq2_disconnect(rt_, host_, manager_)); }
  std::string publish(const std::string& topic, const std::string& payload, std::optional<std::uint8_t> qos = {},
                      std::optional<bool> retain = {}) {
    auto r = brq2_publish(*manager_, topic, payload, qos, retain);
    return r ? "ok" : r.error();
  }
  // The client task's end signal while the client is the link.
  std::shared_ptr<mqtt::BrokerSignal> client_ended();

  Runtime rt_{4, 4};
  std::shared_ptr<Brq2Recorder> recorder_ = std::make_shared<Brq2Recorder>();
  std::shared_ptr<Brq2Host> host_ = std::make_shared<Brq2Host>();
  std::shared_ptr<Brq2Manager> manager_ = std::make_shared<Brq2Manager>();
  const std::vector<LanAddress> lan_{{"cable", "eth0", "10.99.0.10"}};
};

// A TCP port nothing listens on at 127.0.0.1 just now.
std::uint16_t free_loopback_port();
// Whether something accepts TCP connections on 127.0.0.1:port.
bool port_accepts(std::uint16_t port);

// A child process with its standard input and output on pipes.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv);
  ~ChildProcess();  // SIGKILL, then reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  void write_line(const std::string& line);
  void close_input();
  // Output lines read until `n` lines or `timeout`.
  std::vector<std::string> read_lines(std::size_t n, std::chrono::milliseconds timeout = 5000ms);
  void kill(int signal);
  // Waits for the exit; its status, or -1 after `timeout`.
  int wait(std::chrono::milliseconds timeout = 5000ms);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string pending_;
};

// mosquitto on 127.0.0.1:port with a configuration of its own in `dir`.
class Mosquitto {
 public:
  Mosquitto(const TempDir& dir, std::uint16_t port);
  void start();
  void stop();  // SIGTERM and reaped
  std::uint16_t port() const { return port_; }

 private:
  std::string config_;
  std::uint16_t port_;
  std::unique_ptr<ChildProcess> process_;
};

// A one-connection fake broker on 127.0.0.1 with blocking reads.
class FakeBroker {
 public:
  FakeBroker();
  ~FakeBroker();
  std::uint16_t port() const { return port_; }
  // Waits for the client's connection; false after `timeout`.
  bool accept(std::chrono::milliseconds timeout = 5000ms);
  // One whole packet (first byte and body); nothing when the peer closed or `timeout` passed.
  std::optional<std::pair<std::uint8_t, std::string>> read_packet(std::chrono::milliseconds timeout = 3000ms);
  void send(std::string_view bytes);
  void close_connection();
  // Whether the peer closed within `timeout` (packets before the end are skipped).
  bool peer_closed(std::chrono::milliseconds timeout);

 private:
  bool read_exact(char* to, std::size_t n, std::chrono::steady_clock::time_point deadline);
  int listener_ = -1;
  int conn_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vanto::testing

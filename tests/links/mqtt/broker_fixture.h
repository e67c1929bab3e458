// A running broker on 127.0.0.1 (a port the system picks), a raw blocking
// MQTT peer for byte-exact exchanges, and helpers to run the real peers.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "links/mqtt/broker_session.h"
#include "links/mqtt/broker_state.h"

namespace vanto::mqtt::testing {

class BrokerFixture {
 public:
  explicit BrokerFixture(std::optional<BrokerCredentials> credentials = {}, BrokerLimits limits = {});
  ~BrokerFixture();  // stops the broker and waits for its connections to end

  std::uint16_t port() const { return port_; }
  BrokerState& state() { return *state_; }
  BrokerSignal& stop() { return *stop_; }
  std::size_t open_connections() const { return *open_; }
  std::vector<BrokerMessage> page_messages();
  // Waits until `pred()` holds, polling; false after `timeout`.
  template <class Pred>
  static bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // How many filters the registered sessions hold in all.
  std::size_t subscription_count();
  std::size_t session_count();
  // The bytes counted in all the sessions' outbound queues.
  std::size_t queued_bytes();

 private:
  Runtime rt_{4, 2};
  std::shared_ptr<BrokerState> state_;
  std::shared_ptr<BrokerSignal> stop_ = std::make_shared<BrokerSignal>();
  std::shared_ptr<OpenConnectionCount> open_ = std::make_shared<OpenConnectionCount>(0);
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<BrokerMessage> page_;  // guarded by mutex_
};

// A blocking TCP peer speaking raw bytes.
class RawPeer {
 public:
  // `receive_buffer` (bytes, 0: the system's) is set before connecting.
  explicit RawPeer(std::uint16_t port, int receive_buffer = 0);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  void send(std::string_view bytes);
  // Exactly n bytes, or fewer when the peer closed or `timeout` passed.
  std::string read(std::size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  // Whether the broker closes the connection within `timeout` (bytes still
  // arriving before the end are collected into `rest`).
  bool closed_within(std::chrono::milliseconds timeout, std::string* rest = nullptr);

 private:
  int fd_ = -1;
};

// Wire packets for the raw peer.
std::string connect_packet(std::string_view client_id, std::uint16_t keep_alive = 60, bool clean = true,
                           std::optional<std::pair<std::string, std::string>> will = {},
                           std::optional<std::string> user = {}, std::optional<std::string> password = {});
std::string subscribe_packet(std::uint16_t id, std::string_view filter, std::uint8_t qos);
inline const std::string kConnackAccepted{"\x20\x02\x00\x00", 4};

// Runs a shell command; its standard output.
std::string run_command(const std::string& command);

}  // namespace vanto::mqtt::testing

// The MQTT 3.1.1 client link: one task that keeps a connection to a remote
// broker up until its stop signal is set, reconnecting with a back-off of
// 1, 2, 4, 8, 10, 10, ... units. Each connection sends CONNECT with the
// software's will, subscribes to the apparatus and score-sheet topics, and
// counts as connected only once the broker has granted both in its SUBACK.
// Connected, it pings every ping period (a ping unanswered by the next tick
// ends the connection), writes what the publish queue holds and hands every
// PUBLISH it receives to its owner. Every write has a deadline, so a broker
// that stops reading cannot hold the task.
//
// When the stop signal is set, the task writes what is still queued and
// DISCONNECT (within the stop-drain time), so the broker drops the will;
// then it ends, closes the queue's receiving side and sets `ended`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "links/mqtt/broker_state.h"
#include "links/mqtt/publish_queue.h"

namespace vanto::mqtt {

struct ClientTimings {
  std::chrono::milliseconds connect_timeout{6000};  // resolving and the TCP handshake
  std::chrono::milliseconds connack_timeout{5000};
  std::chrono::milliseconds suback_timeout{5000};
  std::chrono::milliseconds ping_period{15000};
  std::chrono::milliseconds write_timeout{5000};  // any one write while connected
  std::chrono::milliseconds stop_drain{1000};     // the writes after a stop, all together
  std::chrono::milliseconds backoff_unit{1000};
};

// The most receive buffer left once whole packets are taken out.
inline constexpr std::size_t kClientReceiveCap = 262160;

struct ClientTarget {
  std::string host;  // a literal IP address or a name to resolve
  std::uint16_t port = 1883;
  std::optional<std::string> user_name;
  std::optional<std::string> password;  // sent only with a user name
};

// What the task tells its owner; called on the task's strand.
struct ClientEvents {
  // "connecting" (with the last failure, or none when an attempt begins) or "connected".
  std::function<void(std::string_view state, std::optional<std::string> problem)> report;
  std::function<void(BrokerMessage message)> deliver;
};

// "vanto-" and 8 lowercase hex digits of a random 32-bit number.
std::string draw_client_id();

// The CONNACK return code's problem; nothing for 0 (accepted).
std::optional<std::string> connack_problem(std::uint8_t code);

// Starts the client task on a strand of `executor`.
void spawn_mqtt_client(boost::asio::any_io_executor executor, ClientTarget target, ClientTimings timings,
                       std::shared_ptr<PublishQueue> queue, std::shared_ptr<BrokerSignal> stop,
                       std::shared_ptr<BrokerSignal> ended, ClientEvents events);

// Waits until `signal` is set or `limit` passes; whether it was set. From
// any executor (the wait itself runs on a strand of its own).
boost::asio::awaitable<bool> wait_for_signal(std::shared_ptr<BrokerSignal> signal,
                                             std::chrono::steady_clock::duration limit);

}  // namespace vanto::mqtt

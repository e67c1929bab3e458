// The page's brq2_ commands. The four link commands are tasks that answer
// the link's status and never fail on link problems (those are the status's
// `state` and `problem`); brq2_publish and brq2_replay_retained run on the
// thread that dispatches commands. Several link commands may run at once:
// each detaches whatever link is attached when it takes the manager's lock,
// and the generation makes the one that detached last decide the status.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime.h"
#include "links/brq2_host.h"
#include "links/brq2_manager.h"

namespace vanto {

inline constexpr std::string_view kNoBrq2Link = "Brisquard broker is not running or connected";
inline constexpr std::string_view kBrq2QueueClosed = "Brisquard broker channel closed";
inline constexpr std::string_view kBrq2QueueFull = "Brisquard broker outbound queue is full";

using Brq2HostPtr = std::shared_ptr<const Brq2Host>;
using Brq2ManagerPtr = std::shared_ptr<Brq2Manager>;

// The current status with fresh LAN addresses in broker mode; stores nothing.
asio::awaitable<Brq2Status> brq2_status(Runtime& rt, Brq2HostPtr host, Brq2ManagerPtr manager);

// (Re)starts the embedded broker: on `port` (absent or 0: 1883), admitting
// only `username` (trimmed) with `password` when a user name is given.
asio::awaitable<Brq2Status> brq2_host(Runtime& rt, Brq2HostPtr host, Brq2ManagerPtr manager,
                                      std::optional<std::uint16_t> port, std::optional<std::string> username,
                                      std::optional<std::string> password);

// Joins the broker at `host` (trimmed; blank: the default broker host) as
// a client; the client task reports its progress in the status.
asio::awaitable<Brq2Status> brq2_connect(Runtime& rt, Brq2HostPtr host, Brq2ManagerPtr manager,
                                         std::optional<std::string> broker_host, std::optional<std::uint16_t> port,
                                         std::optional<std::string> username, std::optional<std::string> password);

asio::awaitable<Brq2Status> brq2_disconnect(Runtime& rt, Brq2HostPtr host, Brq2ManagerPtr manager);

// Whether a publish on `topic` with `payload` announces a connection
// online (true), offline or otherwise (false), or is no connection-status
// message at all (nothing).
std::optional<bool> connection_announcement(std::string_view topic, std::string_view payload);

// Routes (broker) or queues (client) one message: QoS 0 only for qos 0,
// else 1; retain false when absent. Fails with one of the three texts above.
std::expected<void, std::string> brq2_publish(Brq2Manager& manager, const std::string& topic,
                                              const std::string& payload, std::optional<std::uint8_t> qos,
                                              std::optional<bool> retain);

// The running broker's retained apparatus and score-sheet messages; none
// in client mode or idle.
std::vector<Brq2Message> brq2_replay_retained(Brq2Manager& manager);

}  // namespace vanto

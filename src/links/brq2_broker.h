// The BRQ2 link's embedded broker as the manager runs it: binding its
// listener, starting it with the callbacks that feed the status, stopping
// a detached one, renewing its advertisement when the LAN changes, and
// taking the link down at shutdown.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "links/brq2_host.h"
#include "links/brq2_manager.h"

namespace vanto {

// An IPv4 listener on address:port (address reuse on, backlog 64,
// non-blocking), or the failure's text:
//   "Port <port> is already in use (another MQTT broker may already be running on this computer)"
//   "Could not bind MQTT broker on port <port>: <error>", and the texts of
//   the socket, listen, configure and hand-over steps.
std::expected<asio::ip::tcp::acceptor, std::string> bind_broker_listener(asio::any_io_executor executor,
                                                                         const Ipv4& address, std::uint16_t port);

// Starts the broker on a bound listener: announces it (on the blocking
// pool), builds its state, whose callbacks forward device messages to the
// page and refresh the status while the manager's generation is still
// `generation` (a device list equal to the stored one, entry by entry,
// emits nothing), and starts the accept loop.
asio::awaitable<Brq2BrokerLink> start_brq2_broker(Runtime& rt, std::shared_ptr<const Brq2Host> host,
                                                  std::shared_ptr<Brq2Manager> manager,
                                                  asio::ip::tcp::acceptor listener,
                                                  std::optional<mqtt::BrokerCredentials> credentials,
                                                  std::uint64_t generation);

// Stops a detached broker: sets its stop signal, waits for its accept loop
// at most `wait`, then withdraws its advertisement on the blocking pool.
asio::awaitable<void> stop_link_task(Runtime& rt, Brq2BrokerLink broker, std::chrono::milliseconds wait);

// The network watch's step for new LAN addresses: with the broker running,
// its advertisement is renewed (through `advertise`, on the blocking pool)
// and the status takes the addresses, host name and devices; with the
// status in broker mode but no broker, only the addresses. The status to
// emit, or nothing when it did not change (or the link changed meanwhile).
asio::awaitable<std::optional<Brq2Status>> refresh_brq2_addresses(
    Runtime& rt, std::shared_ptr<Brq2Manager> manager,
    std::function<std::optional<mdns::MdnsAdvert>(std::uint16_t)> advertise, std::vector<LanAddress> addresses);

// Takes the link down at shutdown, from any thread, without the runtime:
// detaches it (the offline announcements are queued or routed), leaves the
// status disconnected, stops a broker at once and withdraws its
// advertisement on a thread of its own. Then it waits, at most
// `flush_wait`, until the client task has written them and said DISCONNECT
// or the broker's connections have drained, so they leave before the
// process does. Returns the new status.
Brq2Status shutdown_brq2_link(Brq2Manager& manager,
                              std::chrono::milliseconds flush_wait = std::chrono::milliseconds(1000));

}  // namespace vanto

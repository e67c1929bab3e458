// Binding the Cyrano socket and the receive thread behind it.
//
// A start binds a new socket (unless one is bound to that port already),
// installs it as the manager's listener and starts a detached thread that
// receives on it until the listener's stop flag is set. The thread holds
// the host, the manager and the listener, so none of them goes away under
// it; the socket closes when the thread and the slot have both let go.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "links/cyrano_host.h"
#include "links/cyrano_manager.h"

namespace vanto {

inline constexpr std::size_t kCyranoDatagramBytes = 2048;  // longer datagrams are cut to this
inline constexpr std::uint64_t kCyranoQuietSeconds = 600;  // after this the wake-lock reason goes

// Binds `port` (0 means 50100) and starts its receive thread. With a
// listener already on that port, nothing happens; a listener on another
// port is stopped first. A failure is the system error's text, also stored
// as the manager's `problem` and logged as warn cyrano_bind_failed
// {port, error}; success clears `problem` and logs info cyrano_bound {port}.
std::expected<void, std::string> start_cyrano_listener(std::shared_ptr<const CyranoHost> host,
                                                       std::shared_ptr<CyranoManager> manager, std::uint16_t port);

// The body of the receive thread: waits for datagrams until `stopRequested`
// is set, then releases the "cyrano" wake-lock reason. Receive errors are
// stored as `lastError`, logged on the 1st and every 50th in a row
// (cyrano_recv_error) and slowed down by cyrano_recv_pause.
void run_cyrano_receiver(std::shared_ptr<const CyranoHost> host, std::shared_ptr<CyranoManager> manager,
                         std::shared_ptr<CyranoListener> listener);

// One received datagram (at most kCyranoDatagramBytes) from `sender`. A
// sender outside the machine's subnets is dropped and counted in
// `foreignDropped` (warn cyrano_foreign_sender_dropped {from, dropped} on
// the 1st and every 100th). Otherwise the datagram is counted, stamps
// `lastPacketAt` and holds "cyrano"; when it names a piste, the sender is
// remembered for it and the page gets `cyrano` {piste, text}.
void handle_cyrano_datagram(const CyranoHost& host, CyranoManager& manager, CyranoListener& listener,
                            std::string_view bytes, const Ipv4& sender);

// Reads the machine's subnets into the manager (blocking).
void refresh_cyrano_subnets(CyranoManager& manager, const CyranoHost& host);

// Whether a receive timeout at Unix second `now` releases "cyrano": nothing
// heard yet, or the last datagram (at `last`) 600 s or more ago. A clock
// behind `last` counts as no time elapsed.
bool cyrano_quiet_long_enough(std::uint64_t last, std::int64_t now);

// Whether the `consecutive`-th receive error in a row is logged: the 1st and
// every 50th.
bool cyrano_recv_error_logged(std::uint32_t consecutive);

// The pause after the `consecutive`-th receive error in a row: 25 ms each,
// at most 500 ms.
std::chrono::milliseconds cyrano_recv_pause(std::uint32_t consecutive);

}  // namespace vanto

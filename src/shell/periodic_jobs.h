// The background loops that run for the whole life of the process: the
// automatic snapshot, the tray status refresh and the network watch. Set-up
// spawns each once on the runtime; none of them ever returns. They end only
// when the runtime is stopped and destroyed, which destroys their frames.
//
// Each loop waits for its own jobs before taking the next tick, so no loop
// runs two of its jobs at once, and each acts first one period after start.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "common/runtime.h"
#include "platform/lan_address.h"
#include "shell/app_handle.h"
#include "shell/tray_status.h"
#include "vault/vault_manager.h"

namespace vanto {

inline constexpr std::chrono::milliseconds kAutoSnapshotPeriod{300 * 1000};
inline constexpr std::chrono::milliseconds kStatusRefreshPeriod{15 * 1000};
inline constexpr std::chrono::milliseconds kNetworkWatchPeriod{10 * 1000};

// A fixed-period ticker: tick n falls due at start + n * period, the first
// (n = 0) at once. A tick that fell due while the owner was busy completes
// as soon as it is awaited, so missed ticks come back to back until the
// schedule is caught up; the schedule never drifts by the owner's work.
// Owned by one task; not thread-safe.
class Ticker {
 public:
  Ticker(asio::any_io_executor executor, std::chrono::steady_clock::duration period);

  // Completes when the next tick is due.
  asio::awaitable<void> tick();

 private:
  asio::steady_timer timer_;
  std::chrono::steady_clock::duration period_;
  std::chrono::steady_clock::time_point next_;  // when the next tick falls due
};

// Every `period`: run_auto_snapshot on the blocking pool ("auto", changed
// competitions only), awaited; a failed job is ignored.
asio::awaitable<void> run_auto_snapshot_loop(Runtime& rt, std::shared_ptr<VaultManager> vault,
                                             std::chrono::milliseconds period = kAutoSnapshotPeriod);

// Every `period`: refresh_tray_status.
asio::awaitable<void> run_status_refresh_loop(AppHandle& app, std::shared_ptr<TrayStatus> tray,
                                              std::chrono::milliseconds period = kStatusRefreshPeriod);

// One IPv4 address of one interface, as the network watch sees it.
struct ScannedAddress {
  std::string name;  // the interface name as reported
  std::string ip;    // dotted decimal

  friend bool operator==(const ScannedAddress&, const ScannedAddress&) = default;
};
// The machine's interface addresses, as a cheap change detector: every
// IPv4 address outside 127.0.0.0/8 on any interface, no name tested, sorted
// by name then address text (both byte order).
using InterfaceFingerprint = std::vector<ScannedAddress>;

InterfaceFingerprint interface_fingerprint(const std::vector<InterfaceAddress>& interfaces);
// interface_fingerprint of the machine's interfaces (getifaddrs); empty when
// they cannot be listed. Blocking.
InterfaceFingerprint scan_interfaces();

// What the network watch reads of the machine; both blocking, run on the
// blocking pool. Tests replace them so that nothing depends on this
// machine's interfaces.
struct NetworkProbes {
  std::function<InterfaceFingerprint()> scan = scan_interfaces;
  std::function<std::vector<LanAddress>()> list = list_lan_addresses;
};

// `scan` on the blocking pool; empty when the job fails.
asio::awaitable<InterfaceFingerprint> scan_interfaces_job(Runtime& rt, std::function<InterfaceFingerprint()> scan);

// Takes a reference scan and address list at start, then every `period`
// scans the interfaces; only when the scan changed does it read the Cyrano
// link's subnets again and list the LAN addresses, and only when that list
// changed does it react, in this order:
// info network_interfaces_changed {count}; `local-server-changed` "network"
// while a LAN server runs; `brq2-status` with the listed addresses stored in
// the status while the BRQ2 link is in broker mode (a running broker's
// advertisement renewed first); refresh_tray_status;
// `network-changed` with the new list. Events go to every window. The
// managers are the app's services; an absent one is skipped.
asio::awaitable<void> run_network_watch_loop(AppHandle& app, std::shared_ptr<TrayStatus> tray,
                                             NetworkProbes probes = {},
                                             std::chrono::milliseconds period = kNetworkWatchPeriod);

}  // namespace vanto

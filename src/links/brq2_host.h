// What the BRQ2 link needs of the application around it, bound once by
// whoever assembles the program: the page's events, the wake-lock reason
// set, the machine's addresses and the broker's mDNS announcer. Tests bind
// loopback, recorders and no announcer, so no test listens on the machine's
// network or announces anything. Every callable may be used from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "links/brq2_manager.h"
#include "links/cyrano_network.h"
#include "links/mqtt/client.h"
#include "links/mqtt/device_table.h"

namespace vanto {

struct Brq2Host {
  // Hands an event with its JSON payload to every window; never waits.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  // Holds or releases a wake-lock reason (called on the blocking pool).
  std::function<void(std::string_view reason, bool hold)> set_wake_lock;
  // The LAN addresses a broker-mode status lists (blocking).
  LanLister lan_addresses = list_lan_addresses;
  // Announces the broker on `port`; nothing when that fails (blocking).
  std::function<std::optional<mdns::MdnsAdvert>(std::uint16_t port)> advertise = mqtt::advertise_broker_mdns;
  // Where the broker listens: every interface; tests bind loopback only.
  Ipv4 bind_address{0, 0, 0, 0};
  mqtt::ClientTimings client_timings;
  // How long a command waits for a stopped broker's accept loop.
  std::chrono::milliseconds broker_stop_wait{2000};
};

void emit_brq2_status(const Brq2Host& host, const Brq2Status& status);
void emit_brq2_message(const Brq2Host& host, const Brq2Message& message);
// The wake reason "brq2" through the manager's ordered relay; never waits.
void set_brq2_wake_lock(Runtime& rt, const std::shared_ptr<const Brq2Host>& host, Brq2Manager& manager, bool hold);

}  // namespace vanto

// What the Cyrano link needs of the application around it, bound once by
// whoever assembles the program: the page's events, the wake-lock reason
// set, the machine's addresses and the datagram sender. Tests bind
// loopback, a recording sender and address lists of their own, so that no
// test ever sends on the machine's network. Every callable may be used from
// any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/cyrano_network.h"
#include "platform/lan_address.h"

namespace vanto {

// Sends one datagram from the socket `fd` to `to`:`port`; the error text
// when the system refused it.
using CyranoSender =
    std::function<std::optional<std::string>(int fd, std::string_view bytes, const Ipv4& to, std::uint16_t port)>;

// sendto without the broken-pipe signal; the system error's text on failure.
std::optional<std::string> send_udp_datagram(int fd, std::string_view bytes, const Ipv4& to, std::uint16_t port);

struct CyranoHost {
  // Hands an event with its JSON payload to every window; never waits.
  std::function<void(std::string_view event, std::string payload_json)> emit;
  // Holds or releases a wake-lock reason.
  std::function<void(std::string_view reason, bool hold)> set_wake_lock;
  // The LAN addresses a fan-out covers and the status shows.
  std::function<std::vector<LanAddress>()> lan_addresses = list_lan_addresses;
  // The subnets whose hosts may be heard.
  std::function<std::vector<Ipv4Subnet>()> own_subnets = read_own_ipv4_subnets;
  CyranoSender send = send_udp_datagram;
  // Every interface; tests bind loopback only.
  Ipv4 bind_address{0, 0, 0, 0};
  // How long one receive waits; a stop takes effect within it.
  std::chrono::milliseconds receive_timeout{2000};
};

}  // namespace vanto

// The machine's IPv4 addresses that devices on the local network can reach:
// chosen by interface name, classified as Wi-Fi or cable, cable first.
// Shown in every link and server status, the diagnostics and the
// network-changed event.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/record.h"
#include "common/json/value.h"
#include "common/runtime.h"

namespace vanto {

struct LanAddress {
  std::string kind;     // "cable" or "wifi"
  std::string network;  // the interface name as the system reports it
  std::string ip;       // dotted IPv4

  friend bool operator==(const LanAddress&, const LanAddress&) = default;
};
// Written {"kind","network","ip"} in that order.
VANTO_JSON_RECORD(LanAddress, (kind, network, ip))
// The list as an array of such objects.
void write_lan_addresses(json::Writer& w, const std::vector<LanAddress>& list);
// The list as a value tree; its objects keep their keys sorted (ip, kind, network).
json::Value lan_addresses_to_value(const std::vector<LanAddress>& list);

// One address of one interface, as the system lists them.
struct InterfaceAddress {
  std::string name;
  std::optional<std::array<std::uint8_t, 4>> ipv4;  // nothing for IPv6 and other families
};

// The address in dotted decimal ("192.168.1.20").
std::string dotted(const std::array<std::uint8_t, 4>& a);

// The usable LAN addresses among `interfaces`: IPv4 outside 127.0.0.0/8,
// on an interface whose lower-cased name names no bridge, VPN, container
// or virtual adapter and does name a Wi-Fi or cable adapter. Sorted stably
// by (not cable, name bytes, address text); one element per address.
std::vector<LanAddress> classify_lan_addresses(const std::vector<InterfaceAddress>& interfaces);

// Every address of every interface of the machine (getifaddrs), in the
// system's order; empty when the list cannot be read. Blocking.
std::vector<InterfaceAddress> read_interface_addresses();

// classify_lan_addresses over the machine's interfaces (getifaddrs; no
// interface flag is tested). Empty when the list cannot be read; never
// fails. Blocking: tasks use list_lan_addresses_job.
std::vector<LanAddress> list_lan_addresses();

// list_lan_addresses on the blocking pool; empty when the job fails.
asio::awaitable<std::vector<LanAddress>> list_lan_addresses_job(Runtime& rt);

}  // namespace vanto

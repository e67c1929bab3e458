// Which peers the Cyrano link talks to: the machine's own IPv4 subnets,
// from which alone datagrams are accepted, and the hosts a send fans out to
// while a piste has not been heard. Pure functions but the interface read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/lan_address.h"

namespace vanto {

using Ipv4 = std::array<std::uint8_t, 4>;

// "a.b.c.d" with four decimal parts of at most three digits, each 0-255.
std::optional<Ipv4> parse_ipv4(std::string_view text);

// One interface address with its netmask, as the system reports them.
struct Ipv4Subnet {
  Ipv4 address;
  Ipv4 netmask;

  bool contains(const Ipv4& a) const;
  friend bool operator==(const Ipv4Subnet&, const Ipv4Subnet&) = default;
};

// Every IPv4 address with a netmask on every interface of the machine
// (getifaddrs), in the system's order; empty when it cannot be read.
// Blocking.
std::vector<Ipv4Subnet> read_own_ipv4_subnets();

// Whether a datagram from `sender` may be heard: loopback (127.0.0.0/8), or
// an address inside one of `subnets`.
bool is_local_sender(const Ipv4& sender, const std::vector<Ipv4Subnet>& subnets);

// The fan-out targets for `addresses`, in their order: for each address
// a.b.c.d, the hosts a.b.c.1 to a.b.c.254 ascending. Each target appears
// once, even when two interfaces lie on one network, and no own address is
// a target (the listener would hear the message itself and take itself for
// the piste's apparatus). Addresses that are not dotted IPv4 give nothing.
std::vector<Ipv4> cyrano_fan_out_targets(const std::vector<LanAddress>& addresses);

}  // namespace vanto

/*
 * Turns dotted IPv4 text and interface records into four-octet addresses, and decides from them
 * which senders are accepted and which hosts a send tries. Octets stay in network order and become
 * one number only for masking and for the duplicate check. The caller reads the subnets first and
 * passes them to the sender test, so that test does no system call itself.
 */
#include "links/cyrano_network.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace vanto {
namespace {

std::uint32_t as_number(const Ipv4& a) {
  return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}

Ipv4 from_sockaddr(const sockaddr* sa) {
  const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
  Ipv4 a;
  std::memcpy(a.data(), &in->sin_addr.s_addr, 4);  // network order: a[0] is the first octet
  return a;
}

}  // namespace

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  Ipv4 out{};
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // Stopping at a fourth digit keeps the value at 9999 or less, so it cannot overflow, and still
    // lets the check below refuse a part such as "0001".
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i, ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(value);
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

bool Ipv4Subnet::contains(const Ipv4& a) const {
  const std::uint32_t mask = as_number(netmask);
  return (as_number(a) & mask) == (as_number(address) & mask);
}

std::vector<Ipv4Subnet> read_own_ipv4_subnets() {
  std::vector<Ipv4Subnet> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface can have no address at all, and the family must be known before the record is
    // read as a sockaddr_in.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
    out.push_back(Ipv4Subnet{from_sockaddr(i->ifa_addr), from_sockaddr(i->ifa_netmask)});
  }
  ::freeifaddrs(list);
  return out;
}

bool is_local_sender(const Ipv4& sender, const std::vector<Ipv4Subnet>& subnets) {
  if (sender[0] == 127) return true;
  return std::any_of(subnets.begin(), subnets.end(), [&](const Ipv4Subnet& s) { return s.contains(sender); });
}

std::vector<Ipv4> cyrano_fan_out_targets(const std::vector<LanAddress>& addresses) {
  std::vector<Ipv4> own;
  // All own addresses are gathered before any target is made, so that one on a later interface is
  // also left out of an earlier one's range.
  for (const LanAddress& a : addresses) {
    if (auto ip = parse_ipv4(a.ip)) own.push_back(*ip);
  }
  std::vector<Ipv4> targets;
  std::unordered_set<std::uint32_t> seen;
  for (const Ipv4& ip : own) {
    for (int host = 1; host <= 254; ++host) {
      const Ipv4 target{ip[0], ip[1], ip[2], static_cast<std::uint8_t>(host)};
      if (std::find(own.begin(), own.end(), target) != own.end()) continue;
      if (seen.insert(as_number(target)).second) targets.push_back(target);
    }
  }
  return targets;
}

}  // namespace vanto

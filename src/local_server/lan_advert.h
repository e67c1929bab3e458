// The LAN server's mDNS announcement: the service "vanto" of type
// "_http._tcp.local." on the server's port, pointing at the fixed host name
// "vanto-hub.local." with this machine's IPv4 addresses, and the TXT
// properties app and competition in that order. With the blocking-pool jobs
// through which the server start and the network watch use it.
//
// Announcing fails quietly: the server runs on without an advert and its
// status shows no host name; the next change of the interfaces tries again.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/runtime.h"
#include "platform/lan_address.h"
#include "platform/mdns/mdns_advert.h"

namespace vanto {

using mdns::MdnsAdvert;

inline constexpr std::string_view kLanServiceType = "_http._tcp.local.";
inline constexpr std::string_view kLanInstanceName = "vanto";
inline constexpr std::string_view kLanHostName = "vanto-hub.local.";  // the same on every installation
inline constexpr std::string_view kLanAppTxt = "vanto.example";       // the maker's web domain

// The service record for `port` and the competition's name, announcing
// `ipv4`. A name too long for one TXT string is cut at a character boundary.
mdns::ServiceDescription lan_server_service(std::uint16_t port, std::string_view competition_name,
                                            std::vector<std::string> ipv4);

// Announces the LAN server with every IPv4 address of the machine
// (mdns::machine_ipv4_addresses). The error says why, for whoever wants to
// know; the server's own path ignores it. Blocking.
std::expected<MdnsAdvert, std::string> advertise_lan_server_mdns(std::uint16_t port, std::string_view competition_name);

// advertise_lan_server_mdns, then list_lan_addresses, on the blocking pool.
asio::awaitable<std::pair<std::optional<MdnsAdvert>, std::vector<LanAddress>>> advertise_lan_server_job(
    Runtime& rt, std::uint16_t port, std::string competition_name);

// On the blocking pool: withdraws `old` when there is one, then announces
// anew. No advert when the new announcement fails; the old one is gone
// either way.
asio::awaitable<std::optional<MdnsAdvert>> readvertise_lan_server_job(Runtime& rt, std::optional<MdnsAdvert> old,
                                                                      std::uint16_t port, std::string competition_name);

// mdns::stop_mdns_advert on the blocking pool.
asio::awaitable<void> stop_mdns_advert_job(Runtime& rt, MdnsAdvert advert);

}  // namespace vanto

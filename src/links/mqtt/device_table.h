// The broker's table of connected devices, kept in the sessions of
// BrokerState and fed by their traffic: the piste a device serves (the
// second level of its "brisquard/<piste>/apparatus|scoresheet/..." topics),
// its device name and firmware version (from its connection message), and
// when it was last heard. And the broker's mDNS advert, so devices find it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/json/record.h"
#include "common/runtime.h"
#include "platform/mdns/mdns_advert.h"

namespace vanto::mqtt {

struct BrokerState;

inline constexpr std::uint64_t kNotifyIntervalMs = 10000;
inline constexpr std::size_t kDeviceTextLimit = 64;  // characters

// One connected device as the owner's status lists it; members in written
// order.
struct BrokerClientInfo {
  std::uint64_t connId = 0;
  std::string clientId;
  std::string ip;
  std::optional<std::string> piste;
  std::optional<std::string> device;
  std::optional<std::string> fwVersion;
  std::uint64_t connectedAtMs = 0;  // ms since 1970
  std::uint64_t lastSeenMs = 0;
  friend bool operator==(const BrokerClientInfo&, const BrokerClientInfo&) = default;
};
VANTO_JSON_RECORD(BrokerClientInfo, (connId, clientId, ip, piste, device, fwVersion, connectedAtMs, lastSeenMs))

// Called for every PUBLISH (with its topic and payload) and every PINGREQ
// (without). Calls onClientsChanged, with no lock held, when the device's
// data changed or 10 s have passed since its last notification.
void track_client_activity(BrokerState& state, std::uint64_t connId, std::optional<std::string_view> topic,
                           std::optional<std::string_view> payload);

// Every session, those with a piste first (pistes compared byte-wise), then
// by connection time and id.
std::vector<BrokerClientInfo> snapshot_broker_clients(const BrokerState& state);

// The broker's advert: "_mqtt._tcp.local.", instance "brisquard", on the
// host name BRQ2 clients dial by default.
inline constexpr std::string_view kBrokerServiceType = "_mqtt._tcp.local.";
inline constexpr std::string_view kBrokerInstanceName = "brisquard";
inline constexpr std::string_view kBrokerHostName = "vanto-broker.local.";
inline constexpr std::string_view kBrokerAppTxt = "vanto";
mdns::ServiceDescription broker_service(std::uint16_t port, std::vector<std::string> ipv4);

// Publishes the advert on this machine's IPv4 addresses; nothing when the
// daemon cannot be reached (the broker then runs unannounced). Blocking: run
// it on the blocking pool.
std::optional<mdns::MdnsAdvert> advertise_broker_mdns(std::uint16_t port);

// advertise_broker_mdns on the blocking pool.
asio::awaitable<std::optional<mdns::MdnsAdvert>> advertise_broker_mdns_job(Runtime& rt, std::uint16_t port);
// On the blocking pool: withdraws `old` (when given), then advertises anew,
// so that the advert carries the machine's current addresses.
asio::awaitable<std::optional<mdns::MdnsAdvert>> readvertise_broker_mdns_job(Runtime& rt,
                                                                             std::optional<mdns::MdnsAdvert> old,
                                                                             std::uint16_t port);

}  // namespace vanto::mqtt

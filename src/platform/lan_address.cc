/*
 * Finds the machine's IPv4 addresses on Wi-Fi and cable adapters. read_interface_addresses copies
 * the system's list, and classify_lan_addresses filters, labels and sorts it without asking the
 * system again, so it also works on a made-up list. list_lan_addresses joins the two, and the job
 * form runs that on the blocking pool for coroutines.
 */
#include "platform/lan_address.h"

#include <glib.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "common/utf8.h"

namespace vanto {
namespace {

// Tried in this order: an adapter named "vethernet" is excluded before
// "eth" could make it cable, and "wlan0" is Wi-Fi before "lan" is tried.
constexpr std::string_view kExcluded[] = {"bridge",  "bluetooth", "iphone", "vethernet", "virtual",
                                          "vmware",  "loopback",  "vpn",    "tailscale", "zerotier",
                                          "hyper-v", "docker",    "br-",    "veth"};
constexpr std::string_view kWifi[] = {"wi-fi", "wifi", "wireless", "wlan", "airport", "wlp"};
constexpr std::string_view kCable[] = {"ethernet", "lan", "usb", "eth", "enp", "eno"};

// Matches a word anywhere in the name, so "enp3s0" matches "enp". The words are lower-case and the
// comparison is exact, so the name must be lower-cased first.
bool contains_any(std::string_view name, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return name.find(w) != name.npos; });
}

std::string lower_cased(std::string_view name) {
  // g_utf8_strdown needs valid UTF-8, which an interface name need not be.
  const std::string valid = utf8::repair(name);
  gchar* lower = g_utf8_strdown(valid.c_str(), static_cast<gssize>(valid.size()));
  std::string out(lower);
  g_free(lower);
  return out;
}

}  // namespace

std::string dotted(const std::array<std::uint8_t, 4>& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

void write_lan_addresses(json::Writer& w, const std::vector<LanAddress>& list) { json::write_value(w, list); }

json::Value lan_addresses_to_value(const std::vector<LanAddress>& list) { return json::to_value(list); }

std::vector<LanAddress> classify_lan_addresses(const std::vector<InterfaceAddress>& interfaces) {
  std::vector<LanAddress> out;
  for (const InterfaceAddress& i : interfaces) {
    if (!i.ipv4 || (*i.ipv4)[0] == 127) continue;
    const std::string lower = lower_cased(i.name);
    if (contains_any(lower, kExcluded)) continue;
    std::string_view kind;
    if (contains_any(lower, kWifi)) {
      kind = "wifi";
    } else if (contains_any(lower, kCable)) {
      kind = "cable";
    } else {
      // A name on neither list, such as "tun0", is left out rather than guessed at.
      continue;
    }
    // The name goes into JSON texts, which must stay valid UTF-8.
    out.push_back(LanAddress{std::string(kind), utf8::repair(i.name), dotted(*i.ipv4)});
  }
  std::stable_sort(out.begin(), out.end(), [](const LanAddress& a, const LanAddress& b) {
    const bool a_cable = a.kind == "cable";
    const bool b_cable = b.kind == "cable";
    if (a_cable != b_cable) return a_cable;
    if (a.network != b.network) return a.network < b.network;
    return a.ip < b.ip;
  });
  return out;
}

std::vector<InterfaceAddress> read_interface_addresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::vector<InterfaceAddress> interfaces;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // getifaddrs may list an interface without an address.
    if (i->ifa_name == nullptr || i->ifa_addr == nullptr) continue;
    // Other families stay in the list without an IPv4 value; classify_lan_addresses drops them.
    InterfaceAddress a{i->ifa_name, std::nullopt};
    if (i->ifa_addr->sa_family == AF_INET) {
      sockaddr_in sin{};
      // Copying the bytes avoids reading a generic sockaddr through a pointer of another type.
      std::memcpy(&sin, i->ifa_addr, sizeof sin);
      std::array<std::uint8_t, 4> octets{};
      std::memcpy(octets.data(), &sin.sin_addr.s_addr, 4);  // network order: first octet first
      a.ipv4 = octets;
    }
    interfaces.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return interfaces;
}

std::vector<LanAddress> list_lan_addresses() { return classify_lan_addresses(read_interface_addresses()); }

asio::awaitable<std::vector<LanAddress>> list_lan_addresses_job(Runtime& rt) {
  auto list = [] { return list_lan_addresses(); };
  auto job = co_await rt.run_blocking(std::move(list));
  // A failed job gives the same empty list as a machine with no usable address, so callers cannot
  // tell the two apart.
  co_return job ? std::move(*job) : std::vector<LanAddress>();
}

}  // namespace vanto

/*
 * Feeds hand-built interface lists to classify_lan_addresses and compares the whole result, order
 * included, then checks both JSON forms of such a list. No case reads the machine's own
 * interfaces, so the outcome doesn't depend on the host. In the expected lists cable comes before
 * wifi, and within a kind names, then addresses, ascend as text.
 */
#include "platform/lan_address.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

InterfaceAddress v4(std::string name, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return InterfaceAddress{std::move(name), std::array<std::uint8_t, 4>{a, b, c, d}};
}
// No IPv4 bytes stands for an IPv6-only entry: it must be dropped even under a name like eth0 that
// would otherwise count as cable.
InterfaceAddress v6(std::string name) { return InterfaceAddress{std::move(name), std::nullopt}; }

TEST(LanAddress, ClassificationAndOrder) {
  struct Case {
    const char* what;
    std::vector<InterfaceAddress> interfaces;
    std::vector<LanAddress> expected;
  };
  const Case cases[] = {
      {"docker is excluded, cable before wifi",
       {v4("eth0", 192, 168, 1, 20), v4("wlan0", 192, 168, 1, 30), v4("docker0", 172, 17, 0, 1)},
       {{"cable", "eth0", "192.168.1.20"}, {"wifi", "wlan0", "192.168.1.30"}}},
      {"cable first whatever the system's order",
       {v4("wlp2s0", 10, 0, 0, 2), v4("enp3s0", 10, 0, 0, 3)},
       {{"cable", "enp3s0", "10.0.0.3"}, {"wifi", "wlp2s0", "10.0.0.2"}}},
      {"mixed case matches and is kept", {v4("Wi-Fi", 10, 1, 1, 1)}, {{"wifi", "Wi-Fi", "10.1.1.1"}}},
      {"no word matches",
       {v4("tun0", 10, 0, 0, 1), v4("virbr0", 10, 0, 0, 2), v4("ens33", 10, 0, 0, 3),
        v4("enx001122334455", 10, 0, 0, 4), v4("wlx00c0ca123456", 10, 0, 0, 5)},
       {}},
      {"excluded by name before any match",
       {v4("br-1a2b", 10, 0, 0, 1), v4("tailscale0", 10, 0, 0, 2), v4("vEthernet (WSL)", 10, 0, 0, 3),
        v4("veth12ab", 10, 0, 0, 4), v4("Bluetooth Ethernet", 10, 0, 0, 5)},
       {}},
      {"usb is cable", {v4("usb0", 192, 168, 7, 1)}, {{"cable", "usb0", "192.168.7.1"}}},
      {"one element per address, compared as text",
       {v4("eth0", 10, 0, 0, 9), v4("eth0", 10, 0, 0, 10)},
       {{"cable", "eth0", "10.0.0.10"}, {"cable", "eth0", "10.0.0.9"}}},
      {"loopback and IPv6 never appear",
       {v4("eth0", 127, 0, 0, 1), v4("lo", 127, 1, 2, 3), v6("eth0"), v6("wlan0")},
       {}},
      {"names compare as bytes within a kind",
       {v4("wlan1", 10, 0, 0, 1), v4("eth1", 10, 0, 0, 2), v4("Ethernet", 10, 0, 0, 3), v4("wlan0", 10, 0, 0, 4)},
       {{"cable", "Ethernet", "10.0.0.3"},
        {"cable", "eth1", "10.0.0.2"},
        {"wifi", "wlan0", "10.0.0.4"},
        {"wifi", "wlan1", "10.0.0.1"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_lan_addresses(c.interfaces), c.expected) << c.what;
}

TEST(LanAddress, JsonForms) {
  const std::vector<LanAddress> list{{"cable", "eth0", "192.168.1.20"}, {"wifi", "wlan0", "192.168.1.30"}};
  std::string out;
  json::Writer w(out);
  write_lan_addresses(w, list);
  EXPECT_EQ(
      out,
      R"([{"kind":"cable","network":"eth0","ip":"192.168.1.20"},{"kind":"wifi","network":"wlan0","ip":"192.168.1.30"}])");
  // The value form lists its keys alphabetically, while the writer keeps kind, network, ip, so one
  // list needs two expected strings.
  EXPECT_EQ(
      json::to_compact(lan_addresses_to_value(list)),
      R"([{"ip":"192.168.1.20","kind":"cable","network":"eth0"},{"ip":"192.168.1.30","kind":"wifi","network":"wlan0"}])");

  std::string empty;
  json::Writer e(empty);
  write_lan_addresses(e, {});
  EXPECT_EQ(empty, "[]");
  EXPECT_EQ(json::to_compact(lan_addresses_to_value({})), "[]");
}

}  // namespace
}  // namespace vanto

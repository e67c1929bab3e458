/*
 * Checks three address rules: which texts parse as IPv4, which senders count as local, and which
 * hosts a fan-out reaches. The locality test gets its subnets as an argument, so fixed tables
 * drive it without touching the network. One test does read the subnets of the machine it runs on,
 * and so depends on that machine.
 */
#include "links/cyrano_network.h"

#include <gtest/gtest.h>

#include <set>

namespace vanto {
namespace {

TEST(CyranoNetwork, DottedAddressesOnly) {
  EXPECT_EQ(parse_ipv4("192.168.1.20"), (Ipv4{192, 168, 1, 20}));
  EXPECT_EQ(parse_ipv4("0.0.0.0"), (Ipv4{0, 0, 0, 0}));
  for (const char* bad :
       {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "a.b.c.d", "1..2.3", "1.2.3.0004", "fe80::1"}) {
    EXPECT_FALSE(parse_ipv4(bad)) << bad;
  }
}

TEST(CyranoNetwork, OnlyOwnSubnetsAndLoopbackAreHeard) {
  const std::vector<Ipv4Subnet> own = {{{192, 168, 1, 10}, {255, 255, 255, 0}}, {{10, 4, 0, 2}, {255, 255, 0, 0}}};
  struct Case {
    Ipv4 sender;
    bool heard;
  };
  const Case cases[] = {
      {{192, 168, 1, 20}, true}, {{192, 168, 1, 255}, true}, {{192, 168, 2, 20}, false}, {{10, 4, 200, 1}, true},
      {{10, 5, 0, 1}, false},    {{127, 0, 0, 2}, true},     {{127, 9, 9, 9}, true},     {{203, 0, 113, 7}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_local_sender(c.sender, own), c.heard) << dotted(c.sender);
  EXPECT_FALSE(is_local_sender({192, 168, 1, 20}, {})) << "no interface: loopback only";
  EXPECT_TRUE(is_local_sender({127, 0, 0, 1}, {}));
}

TEST(CyranoNetwork, MachineSubnetsIncludeLoopback) {
  const std::vector<Ipv4Subnet> own = read_own_ipv4_subnets();
  EXPECT_TRUE(std::any_of(own.begin(), own.end(), [](const Ipv4Subnet& s) { return s.address[0] == 127; }));
}

TEST(CyranoNetwork, FanOutCoversEachHostOnceAndNeverItself) {
  const auto targets = [](std::vector<LanAddress> a) { return cyrano_fan_out_targets(a); };

  const std::vector<Ipv4> one = targets({{"cable", "eth0", "192.168.1.10"}});
  // Hosts .1 to .254 make 254, less this machine's own, so the indexes shift by one from .10 on.
  ASSERT_EQ(one.size(), 253u);
  EXPECT_EQ(one.front(), (Ipv4{192, 168, 1, 1}));
  EXPECT_EQ(one[8], (Ipv4{192, 168, 1, 9}));
  EXPECT_EQ(one[9], (Ipv4{192, 168, 1, 11})) << ".10 is this machine";
  EXPECT_EQ(one.back(), (Ipv4{192, 168, 1, 254}));

  // Two interfaces on one network: each host once, neither own address.
  const std::vector<Ipv4> same = targets({{"cable", "eth0", "192.168.1.10"}, {"wifi", "wlan0", "192.168.1.11"}});
  EXPECT_EQ(same.size(), 252u);
  EXPECT_EQ(std::set<Ipv4>(same.begin(), same.end()).size(), same.size());
  EXPECT_EQ(std::count(same.begin(), same.end(), Ipv4{192, 168, 1, 11}), 0);

  // Two networks: in the list's order; what is not IPv4 gives nothing.
  const std::vector<Ipv4> two =
      targets({{"cable", "eth0", "10.0.0.5"}, {"wifi", "wlan0", "fe80::1"}, {"wifi", "wlan1", "192.168.7.1"}});
  ASSERT_EQ(two.size(), 2 * 253u);
  EXPECT_EQ(two[0], (Ipv4{10, 0, 0, 1}));
  // The first network fills indexes 0 to 252, so 253 opens the second, where .1 is this machine
  // and .2 comes first.
  EXPECT_EQ(two[253], (Ipv4{192, 168, 7, 2}));

  EXPECT_TRUE(targets({}).empty());
}

}  // namespace
}  // namespace vanto

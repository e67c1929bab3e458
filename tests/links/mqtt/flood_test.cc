// The broker under floods and squatters, through real sockets: each flood
// meets its limit (the broker's own counters and this process's open
// descriptors show the bound), and a well-behaved client is served
// meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "broker_fixture.h"
#include "links/mqtt/framing.h"

namespace vanto::mqtt::testing {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// One whole packet from `peer`; nothing when it closed or `timeout` passed.
std::optional<Packet> read_packet(RawPeer& peer, milliseconds timeout = milliseconds(3000)) {
  const std::string first = peer.read(1, timeout);
  if (first.size() != 1) return std::nullopt;
  std::size_t length = 0;
  for (int k = 0; k < 4; ++k) {
    const std::string b = peer.read(1, timeout);
    if (b.size() != 1) return std::nullopt;
    length += std::size_t(std::uint8_t(b[0]) & 0x7F) << (7 * k);
    if ((std::uint8_t(b[0]) & 0x80) == 0) break;
  }
  std::string body = peer.read(length, timeout);
  if (body.size() != length) return std::nullopt;
  return Packet{std::uint8_t(first[0]), std::move(body)};
}

std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// A connected client subscribed to `filter` at QoS 0.
std::unique_ptr<RawPeer> subscriber(BrokerFixture& broker, const std::string& id, const std::string& filter,
                                    int receive_buffer = 0) {
  auto peer = std::make_unique<RawPeer>(broker.port(), receive_buffer);
  peer->send(connect_packet(id, 60) + subscribe_packet(1, filter, 0));
  EXPECT_EQ(peer->read(4), kConnackAccepted) << id;
  EXPECT_EQ(peer->read(5), std::string("\x90\x03\x00\x01\x00", 5)) << id;
  return peer;
}

// A sender and a subscriber on "ok/#": one message from one to the other.
struct ServedPair {
  explicit ServedPair(BrokerFixture& broker)
      : receiver(subscriber(broker, "served-receiver", "ok/#")), sender(broker.port()) {
    sender.send(connect_packet("served-sender", 60));
    EXPECT_EQ(sender.read(4), kConnackAccepted);
  }
  // How long the message took, or nothing when it did not arrive within 3 s.
  std::optional<milliseconds> round_trip() {
    const std::string payload = "m" + std::to_string(++sent);
    const auto start = Clock::now();
    sender.send(encode_publish("ok/t", payload, false, false, 0));
    auto p = read_packet(*receiver);
    if (!p || p->body.substr(6) != payload) return std::nullopt;
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  }
  std::unique_ptr<RawPeer> receiver;
  RawPeer sender;
  int sent = 0;
};

TEST(Flood, SubscribersThatDoNotReadAreCutOffAtTheirQueuesLimitAndTheRestAreServed) {
  BrokerFixture broker;
  constexpr int kStuck = 8;
  std::vector<std::unique_ptr<RawPeer>> stuck;
  for (int i = 0; i < kStuck; ++i) stuck.push_back(subscriber(broker, "stuck-" + std::to_string(i), "flood/#", 4096));
  ServedPair served(broker);
  RawPeer publisher(broker.port());
  publisher.send(connect_packet("flooder", 60));
  ASSERT_EQ(publisher.read(4), kConnackAccepted);
  // 10 MiB to each subscriber: more than the socket buffers and the queue hold.
  const std::string message = encode_publish("flood/x", std::string(64 * 1024, 'f'), false, false, 0);
  std::atomic<bool> done{false};
  std::thread flood([&] {
    for (int i = 0; i < 160; ++i) publisher.send(message);
    done = true;
  });
  std::size_t most_queued = 0;
  milliseconds slowest{0};
  int served_count = 0;
  while (!done || broker.session_count() > 3) {
    most_queued = std::max(most_queued, broker.queued_bytes());
    auto took = served.round_trip();
    ASSERT_TRUE(took) << "not served during the flood";
    slowest = std::max(slowest, *took);
    ++served_count;
    if (served_count > 400) break;
  }
  flood.join();
  // Every stuck subscriber was disconnected, its queue gone with it.
  EXPECT_TRUE(BrokerFixture::eventually([&] { return broker.session_count() == 3; }));
  EXPECT_LE(most_queued, kStuck * BrokerLimits{}.outbound_bytes + 4096);
  EXPECT_LE(broker.queued_bytes(), 4096u);
  EXPECT_TRUE(served.round_trip());
  RecordProperty("most_queued_bytes", std::to_string(most_queued));
  RecordProperty("slowest_round_trip_ms", std::to_string(slowest.count()));
}

TEST(Flood, ASubscribeOfThousandsOfFiltersIsGrantedUpToTheLimitAndRoutingGoesOn) {
  BrokerFixture broker;
  ServedPair served(broker);
  RawPeer greedy(broker.port());
  greedy.send(connect_packet("greedy", 60));
  ASSERT_EQ(greedy.read(4), kConnackAccepted);
  constexpr std::size_t kFilters = 16000;  // about as many as one packet holds
  std::string body;
  put_u16(body, 9);
  for (std::size_t i = 0; i < kFilters; ++i) {
    put_field(body, "flood/" + std::to_string(i));
    body.push_back('\x01');
  }
  std::string subscribe(1, '\x82');
  put_remaining_length(subscribe, body.size());
  greedy.send(subscribe + body);
  auto suback = read_packet(greedy);
  ASSERT_TRUE(suback);
  ASSERT_EQ(suback->body.size(), 2 + kFilters);
  const std::size_t limit = BrokerLimits{}.max_subscriptions;
  const std::string codes = suback->body.substr(2);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), '\x01'), static_cast<std::ptrdiff_t>(limit));
  EXPECT_EQ(codes.find('\x80'), limit);
  EXPECT_EQ(broker.subscription_count(), limit + 1);  // and the served receiver's one
  EXPECT_TRUE(served.round_trip());
  // A granted filter delivers, a refused one does not.
  served.sender.send(encode_publish("flood/" + std::to_string(limit), "no", false, false, 0));
  served.sender.send(encode_publish("flood/" + std::to_string(limit - 1), "yes", false, false, 0));
  auto got = read_packet(greedy);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body.substr(got->body.size() - 3), "yes");
}

TEST(Flood, RetainedFloodStopsAtTheByteLimitAndANewSubscriberGetsAllThatIsStored) {
  BrokerFixture broker;
  RawPeer publisher(broker.port());
  publisher.send(connect_packet("retainer", 60));
  ASSERT_EQ(publisher.read(4), kConnackAccepted);
  const std::string payload(200 * 1024, 'r');
  std::size_t fitting = 0, bytes = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string topic = "brisquard/P" + std::to_string(i) + "/apparatus/state";
    publisher.send(encode_publish(topic, payload, false, true, 0));
    if (fitting == std::size_t(i) && bytes + topic.size() + payload.size() <= kRetainedByteLimit) {
      bytes += topic.size() + payload.size();
      ++fitting;
    }
  }
  publisher.send(std::string("\xC0\x00", 2));
  ASSERT_EQ(publisher.read(2), std::string("\xD0\x00", 2));  // every PUBLISH before it is routed
  const std::size_t stored = broker.state().retained.size();
  EXPECT_EQ(stored, fitting);  // the first ones: all under the prefix, none evicts another
  EXPECT_EQ(broker.state().retained.bytes(), bytes);
  EXPECT_LT(stored, 40u);

  // Several times half a queue: it comes in turns, and whole.
  auto late = subscriber(broker, "late", "brisquard/#");
  std::size_t replayed = 0;
  while (auto p = read_packet(*late, milliseconds(2000))) {
    ASSERT_EQ(p->first, 0x31);
    EXPECT_EQ(p->body.substr(p->body.size() - payload.size()), payload);
    if (++replayed == stored) break;
  }
  EXPECT_EQ(replayed, stored);
  late->send(std::string("\xC0\x00", 2));  // still connected, and read again after the replay
  EXPECT_EQ(late->read(2), std::string("\xD0\x00", 2));
}

TEST(Squatters, SilentClientsWithoutAKeepAliveLeaveAtTheBrokersMaximumIdleTime) {
  BrokerFixture broker({}, BrokerLimits{.max_open_connections = 8, .max_sessions = 2, .max_idle = milliseconds(800)});
  RawPeer off(broker.port()), longest(broker.port());
  off.send(connect_packet("off", 0));
  longest.send(connect_packet("longest", 65535));
  ASSERT_EQ(off.read(4), kConnackAccepted);
  ASSERT_EQ(longest.read(4), kConnackAccepted);
  const auto start = Clock::now();
  {
    RawPeer device(broker.port());
    device.send(connect_packet("device", 10));
    EXPECT_EQ(device.read(4), std::string("\x20\x02\x00\x03", 4));  // the table is full
  }
  EXPECT_TRUE(off.closed_within(milliseconds(3000)));
  EXPECT_TRUE(longest.closed_within(milliseconds(3000)));
  EXPECT_GE(Clock::now() - start, milliseconds(700));
  ASSERT_TRUE(BrokerFixture::eventually([&] { return broker.session_count() == 0; }));
  RawPeer device(broker.port());
  device.send(connect_packet("device", 10));
  EXPECT_EQ(device.read(4), kConnackAccepted);
}

TEST(Flood, ConnectionsBeyondTheLimitAreClosedAtOnceSoDescriptorsStayBounded) {
  BrokerFixture broker;
  ServedPair served(broker);
  const std::size_t before = open_descriptors();
  constexpr std::size_t kFlood = 400;
  std::vector<std::unique_ptr<RawPeer>> flood;
  for (std::size_t i = 0; i < kFlood; ++i) flood.push_back(std::make_unique<RawPeer>(broker.port()));
  const std::size_t limit = BrokerLimits{}.max_open_connections;
  ASSERT_TRUE(BrokerFixture::eventually([&] { return broker.open_connections() == limit; }));
  // This process holds the flood's own sockets and at most the limit's on
  // the broker's side (two of them the served pair's, counted before).
  std::size_t brokers_new = 0;
  EXPECT_TRUE(BrokerFixture::eventually([&] {
    brokers_new = open_descriptors() - before - kFlood;
    return brokers_new <= limit - 2;
  })) << brokers_new;
  EXPECT_TRUE(served.round_trip());
  RecordProperty("broker_descriptors_added", std::to_string(brokers_new));
}

}  // namespace
}  // namespace vanto::mqtt::testing

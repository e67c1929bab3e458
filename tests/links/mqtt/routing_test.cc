// The message switch, the retained store and the device table, without
// sockets: sessions are registered directly and their queues read back.
#include <gtest/gtest.h>

#include <set>

#include "links/mqtt/broker_state.h"
#include "links/mqtt/device_table.h"
#include "links/mqtt/framing.h"
#include "links/mqtt/routing.h"

namespace vanto::mqtt {
namespace {

// The table covers the edges of level matching: "+" takes exactly one level, which may be empty
// ("a/+" matches "a/"), while "#" also matches its parent level ("a/#" matches "a"). A leading "/"
// makes an empty first level, so "+/+" matches "/x" and "+" alone does not.
TEST(TopicFilters, MatchAsMqttDefinesWithDollarTopicsHiddenFromFirstLevelWildcards) {
  struct Case {
    std::string_view filter, topic;
    bool match;
  };
  const Case cases[] = {
      {"+", "a", true},         {"+", "a/b", false},        {"a/+", "a/", true},        {"a/+", "a/b", true},
      {"a/+", "a", false},      {"a/+", "a/b/c", false},    {"#", "a/b/c", true},       {"#", "$SYS/x", false},
      {"+/x", "$SYS/x", false}, {"$SYS/#", "$SYS/x", true}, {"$SYS/+", "$SYS/x", true}, {"a/#", "a", true},
      {"a/#", "a/b/c", true},   {"a/#", "ab", false},       {"a/b", "a/b", true},       {"a/b", "a/b/", false},
      {"/+", "/x", true},       {"+/+", "/x", true},        {"+", "/x", false},         {"", "a", false},
      {"a", "", false},         {"a/+/#", "a/b", true},     {"a/+/c", "a/b/c", true},   {"a/+/c", "a/b/d", false},
      {"A", "a", false},        {"#", "/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(topic_matches_filter(c.filter, c.topic), c.match) << c.filter << " " << c.topic;

  // A wildcard must fill its whole level and "#" must come last, which is why "a/b#", "a+/b" and
  // "a/#/b" are refused.
  const std::pair<std::string_view, bool> filters[] = {{"a/#", true},   {"#", true},      {"+/+", true},
                                                       {"a/b#", false}, {"a/#/b", false}, {"a+/b", false},
                                                       {"", false},     {"/", true}};
  for (const auto& [f, valid] : filters) EXPECT_EQ(is_valid_topic_filter(f), valid) << f;
  EXPECT_TRUE(is_valid_topic_name("$SYS/x"));
  EXPECT_FALSE(is_valid_topic_name("a/+"));
  EXPECT_FALSE(is_valid_topic_name(""));
}

// Fixture for the tests without sockets. add() registers a session, subscribe() and the routing
// functions put packets in its outbound queue, and drain() plays the connection's writer and
// parses them back. The callbacks record what the broker reports to the page. GoogleTest builds a
// new fixture for each test, so nothing carries over; tests that need smaller limits set them
// before the first add().
struct Switch : testing::Test {
  BrokerState state;
  int changes = 0;
  std::vector<BrokerMessage> page;

  void SetUp() override {
    state.onClientsChanged = [this] { ++changes; };
    state.onPageMessage = [this](BrokerMessage m) { page.push_back(std::move(m)); };
  }
  // The result is dereferenced unchecked, so this is for registrations that must succeed. Tests
  // that expect a refusal call register_broker_session themselves.
  Registration add(std::string id) { return *register_broker_session(state, std::move(id), "127.0.0.1"); }
  // The packet id is always 7, so every SUBACK body begins with 00 07. The outer result carries an
  // error; the inner optional holds the part of a retained replay that did not fit in the queue
  // yet.
  std::expected<std::optional<RetainedReplay>, std::string> subscribe(
      const Registration& r, std::vector<std::pair<std::string, std::uint8_t>> f) {
    return handle_subscribe(state, r.connId, SubscribeRequest{7, std::move(f)});
  }
  // The packets waiting in a session's queue.
  static std::vector<Packet> drain(const Registration& r) {
    std::string bytes;
    r.outbound->take_all(bytes);
    std::vector<Packet> out;
    // A framing error ends the loop and an empty optional means no whole packet is left. Either
    // way the caller sees it only as a smaller packet count.
    while (auto p = take_buffered_packet(bytes)) {
      if (!*p) break;
      out.push_back(**p);
    }
    std::string written;  // the batch has left: its bytes no longer count
    r.outbound->take_all(written);
    return out;
  }
};

TEST_F(Switch, SubscribeGrantsAtMostQos1AndRefusesBadFilters) {
  auto r = add("a");
  // The return codes follow the request's order: QoS 2 is lowered to 1, the two invalid filters
  // get 0x80, and "x" is granted 0. Refused filters leave no trace in the session.
  ASSERT_TRUE(subscribe(r, {{"a/#", 2}, {"a/b#", 0}, {"", 1}, {"x", 0}}));
  auto packets = drain(r);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0], (Packet{0x90, std::string("\x00\x07\x01\x80\x80\x00", 6)}));
  // The session map is read directly here, so the test itself takes the lock that guards it, after
  // its last call into the broker.
  std::shared_lock lock(state.sessions_mutex);
  const auto& subs = state.sessions.at(r.connId)->subscriptions;
  EXPECT_EQ(subs, (std::vector<std::pair<std::string, std::uint8_t>>{{"a/#", 1}, {"x", 0}}));
}

TEST_F(Switch, DeliveryQosIsTheSmallerOfMessageAndGrantOneCopyPerSession) {
  auto q0 = add("q0");
  auto q1 = add("q1");
  ASSERT_TRUE(subscribe(q0, {{"t/#", 0}}));
  ASSERT_TRUE(subscribe(q1, {{"t/#", 1}, {"t/+", 0}, {"#", 1}}));
  drain(q0), drain(q1);
  // The message has QoS 2: q0 receives it at min(2, 0) = 0 and q1 at min(2, 1) = 1. All three of
  // q1's filters match, yet it gets a single copy, at the highest matching grant.
  accept_client_publish(state, "t/x", "m", 2, false);
  auto at0 = drain(q0);
  auto at1 = drain(q1);
  ASSERT_EQ(at0.size(), 1u);
  EXPECT_EQ(at0[0], (Packet{0x30, std::string("\x00\x03t/xm", 6)}));
  ASSERT_EQ(at1.size(), 1u);
  EXPECT_EQ(at1[0], (Packet{0x32, std::string("\x00\x03t/x\x00\x01m", 8)}));
  route_publish(state, "t/x", "", 0, false);
  ASSERT_EQ(drain(q1).size(), 1u);  // empty payloads are delivered too
}

TEST_F(Switch, PacketIdsWrapFrom65535To1) {
  auto r = add("w");
  ASSERT_TRUE(subscribe(r, {{"w", 1}}));
  drain(r);
  std::uint16_t last = 0;
  // The 65535th delivery (i = 65534) carries id 65535 and the next one id 1, because 0 is not a
  // valid packet id. No PUBACK is ever given, so ids move on without one. Draining each time keeps
  // the queue below its byte limit.
  for (int i = 0; i < 65536; ++i) {
    route_publish(state, "w", "x", 1, false);
    auto p = drain(r);
    ASSERT_EQ(p.size(), 1u);
    // Topic "w" takes three bytes with its length prefix, so the big-endian packet id is in bytes
    // 3 and 4.
    last = static_cast<std::uint16_t>((static_cast<std::uint8_t>(p[0].body[3]) << 8) |
                                      static_cast<std::uint8_t>(p[0].body[4]));
    if (i == 65534) {
      ASSERT_EQ(last, 65535);
    }
  }
  EXPECT_EQ(last, 1);
}

TEST_F(Switch, RetainedMessagesAreSetReplacedDeletedAndReplayedAtTheSmallerQos) {
  route_publish(state, "r/a", "one", 1, true);
  route_publish(state, "r/a", "two", 1, true);
  route_publish(state, "r/b", "zero", 0, true);
  route_publish(state, "r/c", "gone", 1, true);
  // An empty retained payload deletes the stored message, leaving r/a with its second payload and
  // r/b.
  route_publish(state, "r/c", "", 1, true);
  EXPECT_EQ(state.retained.size(), 2u);

  auto r = add("sub");
  ASSERT_TRUE(subscribe(r, {{"r/#", 1}}));
  auto packets = drain(r);
  ASSERT_EQ(packets.size(), 3u);  // SUBACK, then the two stored topics
  std::map<std::string, Packet> replay;
  // Keyed by topic, since the test does not rely on the order of the replay. The three topic
  // characters follow the two length bytes.
  for (std::size_t i = 1; i < packets.size(); ++i) replay[packets[i].body.substr(2, 3)] = packets[i];
  // r/a was stored with QoS 1: replayed with QoS 1 and an id; r/b with QoS 0.
  EXPECT_EQ(replay["r/a"].first, 0x33);
  EXPECT_EQ(replay["r/a"].body, std::string("\x00\x03r/a\x00\x01two", 10));
  EXPECT_EQ(replay["r/b"].first, 0x31);
  EXPECT_EQ(replay["r/b"].body, std::string("\x00\x03r/bzero", 9));

  // Only the request's new filters replay; an older one does not.
  ASSERT_TRUE(subscribe(r, {{"r/b", 0}}));
  packets = drain(r);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1].first, 0x31);
}

TEST_F(Switch, AFullStoreGivesPriorityToBrisquardTopics) {
  // 2047 topics outside the prefix and one inside bring the store exactly to its limit of 2048
  // entries.
  for (int i = 0; i < 2047; ++i) route_publish(state, "other/" + std::to_string(i), "x", 0, true);
  route_publish(state, "brisquard/first", "x", 0, true);
  ASSERT_EQ(state.retained.size(), 2048u);
  auto r = add("s");
  ASSERT_TRUE(subscribe(r, {{"late", 0}}));
  drain(r);
  route_publish(state, "late", "x", 0, true);  // delivered, not stored
  EXPECT_EQ(drain(r).size(), 1u);
  route_publish(state, "brisquard/new", "x", 0, true);  // evicts an "other/" topic
  EXPECT_EQ(state.retained.size(), 2048u);
  bool late = false, fresh = false;
  std::size_t others = 0;
  state.retained.for_each([&](const std::string& t, const RetainedMessage&) {
    late |= t == "late";
    fresh |= t == "brisquard/new";
    others += t.starts_with("other/");
    return true;
  });
  EXPECT_FALSE(late);
  EXPECT_TRUE(fresh);
  // One of the 2047 was evicted to make room for "brisquard/new"; the refused "late" evicted
  // nothing.
  EXPECT_EQ(others, 2046u);
}

TEST_F(Switch, AReplayLargerThanTheQueueIsSentWholeInTurnsBesideLiveMessages) {
  state.limits.outbound_bytes = 4096;
  for (int i = 0; i < 300; ++i) route_publish(state, "many/" + std::to_string(i), std::string(100, 'p'), 1, true);
  auto r = add("s");
  auto first = subscribe(r, {{"many/#", 1}});
  ASSERT_TRUE(first);
  ASSERT_TRUE(*first);  // more than half the queue: the rest waits for room
  RetainedReplay replay = std::move(**first);
  std::set<std::string> replayed;
  int live = 0, turns = 0;
  auto take = [&] {
    // A replay turn fills the queue to at most half its 4096 bytes, which leaves the other half
    // for live messages.
    EXPECT_LE(r.outbound->counted_bytes(), 2048u);
    for (const Packet& p : drain(r)) {
      if (p.type() != 3) continue;
      const std::string topic = p.body.substr(2, (std::uint8_t(p.body[0]) << 8) | std::uint8_t(p.body[1]));
      // The retain bit tells a replayed message from a live one. The insert fails on a repeated
      // topic, so each stored message must come exactly once.
      if (p.first & 0x01) {
        EXPECT_TRUE(replayed.insert(topic).second) << topic;
      } else {
        ++live;
      }
    }
  };
  take();
  route_publish(state, "many/live", "now", 0, false);
  while (true) {
    // replay keeps the position between calls. A turn adds only what fits, so the queue has to be
    // drained before the next one can make progress.
    auto complete = continue_retained_replay(state, r.connId, replay);
    ASSERT_TRUE(complete);
    ++turns;
    take();
    if (*complete) break;
  }
  EXPECT_EQ(replayed.size(), 300u);
  EXPECT_EQ(live, 1);
  // A replayed packet is at least 112 bytes, so at most 18 fit in 2048 and 300 messages need at
  // least 17 turns, the one made by the subscribe included.
  EXPECT_GT(turns, 10);
  EXPECT_FALSE(r.outbound->closed());
}

TEST_F(Switch, AQueueThatWouldPassItsByteLimitClosesAndFreesWhileOthersGetEverything) {
  state.limits.outbound_bytes = 4096;
  auto stuck = add("stuck");
  auto reading = add("reading");
  ASSERT_TRUE(subscribe(stuck, {{"t", 0}}));
  ASSERT_TRUE(subscribe(reading, {{"t", 1}}));
  drain(reading);
  std::string batch;
  stuck.outbound->take_all(batch);  // being written: still counted
  std::size_t most = 0, delivered = 0;
  for (int i = 0; i < 20; ++i) {
    route_publish(state, "t", std::string(500, 'x'), 1, false);
    most = std::max(most, stuck.outbound->counted_bytes());
    delivered += drain(reading).size();
  }
  // The SUBACK being written counts 5 bytes and each message makes a 506-byte packet. Eight give 5
  // + 8 * 506 = 4053; a ninth would pass 4096, so the queue closes instead.
  EXPECT_LE(most, 4096u);
  EXPECT_GT(most, 4096u - 512);
  EXPECT_TRUE(stuck.outbound->overflowed());
  EXPECT_TRUE(stuck.outbound->closed());
  EXPECT_FALSE(stuck.outbound->try_send("late"));
  EXPECT_EQ(stuck.outbound->counted_bytes(), batch.size());  // what waited is freed
  EXPECT_EQ(delivered, 20u);
  EXPECT_FALSE(reading.outbound->closed());
}

TEST_F(Switch, SubscriptionsStopAtTheLimitWhileTheirGrantsCanStillChange) {
  state.limits.max_subscriptions = 3;
  auto r = add("s");
  // The invalid "c#" uses no slot, so "c" takes the third and "d" is refused. "a" is already held,
  // so its grant can still rise from 0 to 1 with the table full.
  ASSERT_TRUE(subscribe(r, {{"a", 0}, {"b", 0}, {"c#", 0}, {"c", 1}, {"d", 1}, {"a", 2}}));
  ASSERT_TRUE(subscribe(r, {{"e", 0}, {"b", 1}}));
  auto packets = drain(r);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].body, std::string("\x00\x07\x00\x00\x80\x01\x80\x01", 8));
  EXPECT_EQ(packets[1].body, std::string("\x00\x07\x80\x01", 4));
  std::shared_lock lock(state.sessions_mutex);
  EXPECT_EQ(state.sessions.at(r.connId)->subscriptions,
            (std::vector<std::pair<std::string, std::uint8_t>>{{"a", 1}, {"b", 1}, {"c", 1}}));
}

// The steps run in order on one store, each starting from what the last one left. An entry counts
// its topic plus its payload: "other/a" with 300 bytes is 307. Storing "brisquard/x" at 11 + 489 =
// 500 would give 614 + 500 = 1114, so one entry of 307 goes and 807 remain. At 11 + 990 = 1001 it
// exceeds the limit even alone; its older payload is dropped too, so that subscribers do not get a
// value already replaced.
TEST(RetainedStore, TheByteLimitEvictsOutsideThePrefixAndDropsAReplacementThatCannotFit) {
  RetainedStore store(2048, 1000);
  using O = RetainedStore::Outcome;
  struct Step {
    std::string topic;
    std::size_t payload;
    O outcome;
    std::size_t size, bytes;
  };
  const Step steps[] = {
      {"other/a", 300, O::stored, 1, 307},     {"other/b", 300, O::stored, 2, 614},
      {"other/c", 400, O::refused, 2, 614},     // outside the prefix: not stored
      {"brisquard/x", 489, O::stored, 2, 807},  // evicts other/a
      {"brisquard/x", 889, O::stored, 1, 900},  // a larger payload evicts other/b
      {"brisquard/x", 990, O::refused, 0, 0},   // cannot fit: the older payload goes too
      {"brisquard/y", 1000, O::refused, 0, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(store.store(s.topic, std::string(s.payload, 'v'), 0), s.outcome) << s.topic << " " << s.payload;
    EXPECT_EQ(store.size(), s.size) << s.topic << " " << s.payload;
    EXPECT_EQ(store.bytes(), s.bytes) << s.topic << " " << s.payload;
  }
}

TEST_F(Switch, OnlyApparatusAndScoresheetTopicsOfClientsReachThePage) {
  accept_client_publish(state, "brisquard/P1/apparatus/score", "{}", 0, false);
  accept_client_publish(state, "brisquard/P1/scoresheet/x", "\xFF", 1, false);
  accept_client_publish(state, "brisquard/P1/software/x", "{}", 0, false);
  // Only accept_client_publish feeds the page; a message routed directly does not appear there,
  // even on an apparatus topic.
  route_publish(state, "brisquard/P1/apparatus/own", "{}", 0, false);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0], (BrokerMessage{"brisquard/P1/apparatus/score", "{}", false}));
  // The invalid byte 0xFF reaches the page as U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(page[1].payload, "\xEF\xBF\xBD");
}

TEST_F(Switch, RegistrationTakesOverAClientIdEvenAtTheLimitAndRefusesOtherwise) {
  state.limits.max_sessions = 2;
  auto a = add("a");
  auto b = add("");
  EXPECT_FALSE(register_broker_session(state, "c", "ip"));
  auto again = register_broker_session(state, "a", "ip");
  ASSERT_TRUE(again);
  EXPECT_TRUE(a.kick->is_set());
  EXPECT_TRUE(a.outbound->closed());
  EXPECT_FALSE(b.kick->is_set());
  // The old connection's removal finds nothing under its own id, so a late cleanup after a
  // takeover cannot remove the session that replaced it.
  EXPECT_FALSE(remove_broker_session(state, a.connId));
  EXPECT_TRUE(remove_broker_session(state, again->connId));
  EXPECT_EQ(again->connId, 4u);  // the refused registration used up id 3
}

TEST_F(Switch, DeviceTableFollowsTrafficAndSortsByPiste) {
  auto ten = add("ten");
  auto nine = add("nine");
  auto none = add("none");
  const int before = changes;
  track_client_activity(state, ten.connId, "brisquard/10/apparatus/lights", "x");
  track_client_activity(state, nine.connId, "brisquard/9/scoresheet/connection", R"({"device":"","fw_version":"2.1"})");
  // Neither "_all" nor a software topic gives a client a piste, and the device name in a software
  // message is not taken either.
  track_client_activity(state, none.connId, "brisquard/_all/apparatus/x", "x");
  track_client_activity(state, none.connId, "brisquard/P1/software/connection", R"({"device":"d"})");
  track_client_activity(state, none.connId, std::nullopt, std::nullopt);
  EXPECT_EQ(changes - before, 2);  // the piste changes; the rest is within 10 s
  // The piste is cut to 64 characters. The firmware version is a number here, not a string, so it
  // stays unset while the device name is taken.
  track_client_activity(state, ten.connId, "brisquard/" + std::string(70, 'p') + "/apparatus/connection",
                        R"({"device":"FA-07","fw_version":7})");
  auto clients = snapshot_broker_clients(state);
  ASSERT_EQ(clients.size(), 3u);
  // An empty device name counts as none. Clients without a piste come after those that have one.
  EXPECT_EQ(clients[0].piste, "9");
  EXPECT_FALSE(clients[0].device);
  EXPECT_EQ(clients[0].fwVersion, "2.1");
  EXPECT_EQ(clients[1].piste, std::string(64, 'p'));
  EXPECT_EQ(clients[1].device, "FA-07");
  EXPECT_FALSE(clients[1].fwVersion);
  EXPECT_FALSE(clients[2].piste);
  EXPECT_EQ(clients[2].clientId, "none");

  track_client_activity(state, ten.connId, "brisquard/10/apparatus/x", "x");
  clients = snapshot_broker_clients(state);
  EXPECT_EQ(clients[0].piste, "10");  // "10" sorts before "9" byte-wise
  EXPECT_EQ(clients[1].piste, "9");
}

// The names are fully qualified, with their trailing dot, and the TXT entries are checked by
// position, so their order matters here.
TEST(BrokerAdvert, ServiceDescription) {
  auto s = broker_service(1883, {"192.168.1.2"});
  EXPECT_EQ(s.service_type, "_mqtt._tcp.local.");
  EXPECT_EQ(s.instance_name, "brisquard");
  EXPECT_EQ(s.port, 1883);
  EXPECT_EQ(s.host_name, "vanto-broker.local.");
  ASSERT_EQ(s.txt.size(), 2u);
  EXPECT_EQ(s.txt[0].first, "app");
  EXPECT_EQ(s.txt[1], (std::pair<std::string, std::string>{"protocol", "BRQ2"}));
}

}  // namespace
}  // namespace vanto::mqtt

// The broker's connection rules byte for byte, through a raw socket.
#include <gtest/gtest.h>

#include "broker_fixture.h"
#include "links/mqtt/framing.h"
#include "links/mqtt/routing.h"

namespace vanto::mqtt::testing {
namespace {

using std::chrono::milliseconds;

// Each value is cast to char one at a time because a braced list of chars would reject constants
// such as 0x90 as narrowing where char is signed. Zero bytes stay in the string, since its length
// grows with each push_back and does not depend on a terminator.
std::string b(std::initializer_list<int> bytes) {
  std::string out;
  for (int x : bytes) out.push_back(static_cast<char>(x));
  return out;
}

// The topic sits under an apparatus level, one of the two kinds of client topic the broker passes
// on to the page, so has_will can look for it in page_messages().
const std::pair<std::string, std::string> kWill{"brisquard/P1/apparatus/will", "gone"};

// The topic must match exactly, so a will sent under a numbered variant of kWill's topic is not
// found here.
bool has_will(BrokerFixture& broker) {
  for (const auto& m : broker.page_messages()) {
    if (m.topic == kWill.first) return true;
  }
  return false;
}

// Each case gets a fresh connection to the same broker, and a CONNECT that is accepted first. The
// bad bytes are therefore the only reason for the close, and the will shows that the broker counts
// it as an abnormal end.
TEST(RawSession, MalformedOrUnexpectedPacketsCloseAndPublishTheWill) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Only the fixed header is sent, with no body after it. The broker has to close on the announced
  // length alone; if it waited for the body, the case would run into its timeout.
  std::string oversize(1, '\x30');
  put_remaining_length(oversize, kMaxRemainingLength + 1);
  const Case cases[] = {
      {"PUBLISH QoS 3", b({0x36, 0x05, 0x00, 0x01, 'a', 0x00, 0x01})},
      {"PUBLISH empty topic", b({0x30, 0x02, 0x00, 0x00})},
      {"PUBLISH wildcard topic", b({0x30, 0x04, 0x00, 0x02, 'a', '#'})},
      {"PUBLISH id 0", b({0x32, 0x05, 0x00, 0x01, 'a', 0x00, 0x00})},
      {"PUBLISH topic not UTF-8", b({0x30, 0x04, 0x00, 0x02, 0xC3, 0x28})},
      {"PUBREL flags 0", b({0x60, 0x02, 0x00, 0x01})},
      {"PUBACK length 3", b({0x40, 0x03, 0x00, 0x01, 0x00})},
      {"PUBCOMP length 1", b({0x70, 0x01, 0x00})},
      {"SUBSCRIBE flags 0", b({0x80, 0x06, 0x00, 0x01, 0x00, 0x01, 'a', 0x00})},
      {"SUBSCRIBE id 0", b({0x82, 0x06, 0x00, 0x00, 0x00, 0x01, 'a', 0x00})},
      {"SUBSCRIBE QoS 0x81", b({0x82, 0x06, 0x00, 0x01, 0x00, 0x01, 'a', 0x81})},
      {"SUBSCRIBE no filter", b({0x82, 0x02, 0x00, 0x01})},
      {"UNSUBSCRIBE no filter", b({0xA2, 0x02, 0x00, 0x01})},
      {"PINGREQ with body", b({0xC0, 0x01, 0x00})},
      {"DISCONNECT with body", b({0xE0, 0x01, 0x00})},
      {"DISCONNECT flags", b({0xE1, 0x00})},
      {"second CONNECT", connect_packet("again")},
      {"CONNACK from a client", b({0x20, 0x02, 0x00, 0x00})},
      {"type 0", b({0x00, 0x00})},
      {"type 15", b({0xF0, 0x00})},
      {"remaining length of five bytes", b({0x30, 0x80, 0x80, 0x80, 0x80, 0x01})},
      {"remaining length 262145", oversize},
  };
  BrokerFixture broker;
  int n = 0;
  for (const Case& c : cases) {
    auto will = kWill;
    // The broker keeps the page messages of all cases, so each will needs its own topic:
    // ".../will0", ".../will1" and so on. With a shared topic, the first case's will would satisfy
    // every later check.
    will.first += std::to_string(n++);
    RawPeer peer(broker.port());
    peer.send(connect_packet("raw", 60, true, will));
    ASSERT_EQ(peer.read(4), kConnackAccepted) << c.name;
    peer.send(c.bytes);
    EXPECT_TRUE(peer.closed_within(milliseconds(2000))) << c.name;
    EXPECT_TRUE(BrokerFixture::eventually([&] {
      for (const auto& m : broker.page_messages()) {
        if (m.topic == will.first) return true;
      }
      return false;
    })) << c.name;
  }
}

TEST(RawSession, DisconnectEndsWithoutTheWill) {
  BrokerFixture broker;
  {
    RawPeer peer(broker.port());
    peer.send(connect_packet("polite", 60, true, kWill));
    ASSERT_EQ(peer.read(4), kConnackAccepted);
    peer.send(b({0xE0, 0x00}));
    EXPECT_TRUE(peer.closed_within(milliseconds(2000)));
  }
  EXPECT_TRUE(BrokerFixture::eventually([&] { return broker.session_count() == 0; }));
  // An absence cannot be polled for. The pause gives a will published just after the session's
  // removal time to reach the page before has_will looks.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(has_will(broker));
}

TEST(RawSession, ConnectRefusalsAndTheirConnacks) {
  // The password holds a NUL in its middle, so its length of 3 is given explicitly; built from the
  // bare literal it would be just "s". The case with password "s" then checks that the broker
  // compares all the bytes.
  BrokerFixture broker(BrokerCredentials{"u", std::string("s\0e", 3)});
  std::string level3(connect_packet("c", 60, true, {}, "u", std::string("s\0e", 3)));
  // Byte 0 is the packet type, byte 1 the remaining length (one byte while it is below 128), bytes
  // 2 to 7 the length-prefixed "MQTT", byte 8 the level and byte 9 the connect flags.
  level3[8] = 3;  // "MQTT" with protocol level 3
  std::string reserved = connect_packet("c", 60, true, {}, "u", std::string("s\0e", 3));
  // MQTT 3.1.1 requires bit 0 of the connect flags to be zero. The broker closes on it without a
  // CONNACK, hence the empty reply in the table.
  reserved[9] |= 0x01;
  struct Case {
    const char* name;
    std::string bytes;
    std::string reply;  // then closed
  };
  const Case cases[] = {
      {"level 3 with MQTT", level3, b({0x20, 0x02, 0x00, 0x01})},
      {"empty id without clean session", connect_packet("", 60, false, {}, "u", std::string("s\0e", 3)),
       b({0x20, 0x02, 0x00, 0x02})},
      {"no credentials", connect_packet("c"), b({0x20, 0x02, 0x00, 0x04})},
      {"wrong user", connect_packet("c", 60, true, {}, "v", std::string("s\0e", 3)), b({0x20, 0x02, 0x00, 0x04})},
      {"password cut at its NUL", connect_packet("c", 60, true, {}, "u", "s"), b({0x20, 0x02, 0x00, 0x04})},
      {"reserved flag", reserved, ""},
      {"PINGREQ first", b({0xC0, 0x00}), ""},
  };
  for (const Case& c : cases) {
    RawPeer peer(broker.port());
    peer.send(c.bytes);
    std::string got;
    // got collects what arrives until the close, so the comparison below also fails on extra bytes
    // after the CONNACK, or on any reply where none is expected.
    EXPECT_TRUE(peer.closed_within(milliseconds(2000), &got)) << c.name;
    EXPECT_EQ(got, c.reply) << c.name;
  }
  RawPeer good(broker.port());
  good.send(connect_packet("c", 60, true, {}, "u", std::string("s\0e", 3)));
  EXPECT_EQ(good.read(4), kConnackAccepted);
}

TEST(RawSession, AClientThatSendsNothingIsClosedAfterFiveSeconds) {
  BrokerFixture broker;
  RawPeer peer(broker.port());
  const auto start = std::chrono::steady_clock::now();
  std::string got;
  EXPECT_TRUE(peer.closed_within(milliseconds(7000), &got));
  // The clock starts once the peer exists, when the broker may already be counting; the lower
  // bound is therefore 100 ms short of five seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(4900));
  EXPECT_EQ(got, "");
}

TEST(RawSession, KeepAliveExpiryClosesASilentClientWithItsWill) {
  BrokerFixture broker;
  // Keep-alive 1 s: idle limit 1 + 0 + 5 = 6 s.
  RawPeer silent(broker.port());
  silent.send(connect_packet("silent", 1, true, kWill));
  ASSERT_EQ(silent.read(4), kConnackAccepted);
  RawPeer pinging(broker.port());
  pinging.send(connect_packet("pinging", 1));
  ASSERT_EQ(pinging.read(4), kConnackAccepted);
  RawPeer off(broker.port());
  off.send(connect_packet("off", 0));
  ASSERT_EQ(off.read(4), kConnackAccepted);
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  while (std::chrono::steady_clock::now() - start < milliseconds(8000) && !closed) {
    pinging.send(b({0xC0, 0x00}));
    EXPECT_EQ(pinging.read(2), b({0xD0, 0x00}));
    // This wait also paces the loop: the other client pings about once a second, well inside its 6
    // s limit, while the silent one runs out of time.
    closed = silent.closed_within(milliseconds(1000));
  }
  EXPECT_TRUE(closed);
  // The silent client's last packet went out before the clock started, so slightly less than 6 s
  // may be measured.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(5500));
  EXPECT_TRUE(BrokerFixture::eventually([&] { return has_will(broker); }));
  EXPECT_FALSE(pinging.closed_within(milliseconds(100)));
  // Keep-alive 0 turns the short idle limit off: this client has been silent for as long as the
  // one just closed, yet stays connected.
  EXPECT_FALSE(off.closed_within(milliseconds(100)));
}

TEST(RawSession, QoS2IsDeliveredOnceUntilReleased) {
  BrokerFixture broker;
  RawPeer peer(broker.port());
  peer.send(connect_packet("q2"));
  ASSERT_EQ(peer.read(4), kConnackAccepted);
  std::string pub = b({0x34});
  std::string body;
  put_field(body, "brisquard/P1/apparatus/x");
  put_u16(body, 5);
  body += "hit";
  put_remaining_length(pub, body.size());
  pub += body;
  const std::string pubrec = b({0x50, 0x02, 0x00, 0x05});
  // The second copy is identical and carries no DUP flag, so the broker can only recognise it by
  // packet id 5, which is still unreleased. Both copies are acknowledged, but one message reaches
  // the page.
  peer.send(pub + pub);
  EXPECT_EQ(peer.read(8), pubrec + pubrec);
  auto count = [&] { return broker.page_messages().size(); };
  EXPECT_TRUE(BrokerFixture::eventually([&] { return count() == 1; }));
  peer.send(b({0x62, 0x02, 0x00, 0x05}));
  EXPECT_EQ(peer.read(4), b({0x70, 0x02, 0x00, 0x05}));
  // PUBREL has freed id 5, so the same bytes now count as a new message and the count goes to 2.
  peer.send(pub);
  EXPECT_EQ(peer.read(4), pubrec);
  EXPECT_TRUE(BrokerFixture::eventually([&] { return count() == 2; }));
  peer.send(b({0x62, 0x02, 0x01, 0x00}));  // unknown id: still answered
  EXPECT_EQ(peer.read(4), b({0x70, 0x02, 0x01, 0x00}));
}

TEST(RawSession, ANearMaximumPacketFollowedByMoreBytesKeepsTheConnection) {
  BrokerFixture broker;
  RawPeer peer(broker.port());
  peer.send(connect_packet("big"));
  ASSERT_EQ(peer.read(4), kConnackAccepted);
  std::string body;
  put_field(body, "big/topic");
  // Padding the payload makes the remaining length exactly the largest one allowed.
  body.resize(kMaxRemainingLength, 'x');
  std::string big(1, '\x30');
  put_remaining_length(big, body.size());
  big += body;
  std::string pings;
  for (int i = 0; i < 2000; ++i) pings += b({0xC0, 0x00});
  // Packet and pings go out in one send, so the broker may read pings together with the packet's
  // end. Each 2-byte ping must still get its 2-byte answer, 4000 bytes in all.
  peer.send(big + pings);
  EXPECT_EQ(peer.read(4000, milliseconds(5000)).size(), 4000u);
  EXPECT_FALSE(peer.closed_within(milliseconds(200)));
}

TEST(RawSession, LimitsOnSessionsAndOpenConnections) {
  BrokerFixture broker({}, BrokerLimits{.max_open_connections = 4, .max_sessions = 2});
  RawPeer a(broker.port()), c(broker.port());
  a.send(connect_packet("a", 60, true, kWill));
  ASSERT_EQ(a.read(4), kConnackAccepted);
  c.send(connect_packet("c"));
  ASSERT_EQ(c.read(4), kConnackAccepted);
  {
    RawPeer third(broker.port());
    third.send(connect_packet("d"));
    EXPECT_EQ(third.read(4), b({0x20, 0x02, 0x00, 0x03}));
  }
  // The same client id takes over even at the limit; the old one leaves without its will.
  RawPeer again(broker.port());
  again.send(connect_packet("a"));
  EXPECT_EQ(again.read(4), kConnackAccepted);
  EXPECT_TRUE(a.closed_within(milliseconds(2000)));
  // Only "c" and the new "a" may be left before the next step. Two idle connections then fill the
  // limit of 4, and the fifth is the one beyond it.
  ASSERT_TRUE(BrokerFixture::eventually([&] { return broker.open_connections() == 2; }));
  RawPeer idle1(broker.port()), idle2(broker.port()), beyond(broker.port());
  std::string got;
  // Two seconds is less than the five a connection without a CONNECT is given, so this close comes
  // from the connection limit and not from that timeout.
  EXPECT_TRUE(beyond.closed_within(milliseconds(2000), &got));
  EXPECT_EQ(got, "");
  EXPECT_FALSE(has_will(broker));
}

TEST(RawSession, StopDeliversWhatIsQueuedThenClosesWithoutWills) {
  auto broker = std::make_unique<BrokerFixture>();
  RawPeer peer(broker->port());
  peer.send(connect_packet("s", 60, true, kWill));
  ASSERT_EQ(peer.read(4), kConnackAccepted);
  peer.send(subscribe_packet(1, "out", 0));
  ASSERT_EQ(peer.read(5), b({0x90, 0x03, 0x00, 0x01, 0x00}));
  // The message is queued directly from the test's thread and the stop follows at once, so it may
  // still be waiting when the broker begins to shut down.
  route_publish(broker->state(), "out", "last", 0, false);
  broker->stop().set();
  std::string got;
  EXPECT_TRUE(peer.closed_within(milliseconds(2000), &got));
  // Equality over everything received shows that the queued message came whole and that nothing
  // followed it.
  EXPECT_EQ(got, encode_publish("out", "last", false, false, 0));
  EXPECT_TRUE(BrokerFixture::eventually([&] { return broker->open_connections() == 0; }));
  EXPECT_FALSE(has_will(*broker));
}

}  // namespace
}  // namespace vanto::mqtt::testing

// The byte-level pieces: framing, the encoders, the client's decoder and the
// broker's decoders, as tables of wire bytes.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include "links/mqtt/client_packets.h"
#include "links/mqtt/framing.h"
#include "links/mqtt/packet_decoding.h"

namespace vanto::mqtt {
namespace {

// Takes ints so that values above 0x7F need no casts, and keeps zero bytes, at which a plain
// string literal would be cut short.
std::string bytes(std::initializer_list<int> b) {
  std::string out;
  for (int x : b) out.push_back(static_cast<char>(x));
  return out;
}

// Builds only the fixed header, so a case can announce a length without supplying that many bytes.
std::string with_length(std::uint8_t first, std::size_t length) {
  std::string out(1, static_cast<char>(first));
  put_remaining_length(out, length);
  return out;
}

// There are three outcomes: an error, a packet, or success with nothing in it, which means that
// more bytes are needed.
TEST(Framing, TakeBufferedPacketWaitsRefusesOrTakesOneWholePacket) {
  struct Case {
    const char* name;
    std::string buffer;
    std::optional<std::string> error;  // else: packet or nothing
    std::optional<Packet> packet;
    // The bytes that must remain in the buffer. An error or an incomplete packet takes nothing
    // out, while a whole packet takes out just its own bytes.
    std::size_t left = 0;
  };
  const std::string big_ok = with_length(0x30, kMaxRemainingLength);
  // The length holds seven bits per byte, lowest first, so a 0x01 in fourth place stands for 128 *
  // 128 * 128 = 2097152, well over the limit of 262144. Three bytes with the continue bit may
  // still become valid and wait, but a fourth one makes the length malformed. A length over the
  // limit is refused from the header alone, before any body arrives.
  const Case cases[] = {
      {"one byte", bytes({0x30}), {}, {}, 1},
      {"empty publish", bytes({0x30, 0x00}), {}, Packet{0x30, ""}, 0},
      {"three continued length bytes", bytes({0x30, 0x80, 0x80, 0x80}), {}, {}, 4},
      {"four continued length bytes", bytes({0x30, 0x80, 0x80, 0x80, 0x80}), std::string(kMalformedLength), {}, 5},
      {"2097152", bytes({0x30, 0x80, 0x80, 0x80, 0x01}), std::string(kPacketTooLarge), {}, 5},
      {"262145", with_length(0x30, kMaxRemainingLength + 1), std::string(kPacketTooLarge), {}, 4},
      {"262144 incomplete", big_ok, {}, {}, big_ok.size()},
      {"incomplete body", bytes({0xC0, 0x02, 0x01}), {}, {}, 3},
      {"packet then more", bytes({0x40, 0x02, 0x00, 0x07, 0xC0}), {}, Packet{0x40, bytes({0x00, 0x07})}, 1},
  };
  for (const Case& c : cases) {
    // The call removes what it takes, so it works on a copy of the constant case.
    std::string buffer = c.buffer;
    auto got = take_buffered_packet(buffer);
    if (c.error) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, c.packet) << c.name;
    }
    EXPECT_EQ(buffer.size(), c.left) << c.name;
  }
  // The limit itself is allowed: a body of exactly 262144 bytes comes through whole.
  std::string full = big_ok + std::string(kMaxRemainingLength, 'x');
  auto got = take_buffered_packet(full);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->body.size(), kMaxRemainingLength);
}

TEST(Framing, RemainingLengthAndPublishEncodings) {
  // For 200, the low seven bits are 72 (0x48), which with the continue bit gives 0xC8, and the
  // rest is 1. The entries sit at the points where a length needs another byte, 127 against 128
  // and 16384, and at the packet limit.
  const std::pair<std::size_t, std::string> lengths[] = {{0, bytes({0x00})},
                                                         {127, bytes({0x7F})},
                                                         {128, bytes({0x80, 0x01})},
                                                         {200, bytes({0xC8, 0x01})},
                                                         {16384, bytes({0x80, 0x80, 0x01})},
                                                         {262144, bytes({0x80, 0x80, 0x10})}};
  for (const auto& [n, wire] : lengths) {
    std::string out;
    put_remaining_length(out, n);
    EXPECT_EQ(out, wire) << n;
  }
  // 0x33 is PUBLISH (0x30) with QoS 1 (0x02) and retain (0x01). The length 6 covers the topic
  // prefix, the topic, the packet id and one byte of payload.
  EXPECT_EQ(encode_publish("a", "x", true, true, 2), bytes({0x33, 0x06, 0x00, 0x01, 0x61, 0x00, 0x02, 0x78}));
  // At QoS 0 there is no packet id on the wire, so the 9 passed in appears nowhere.
  EXPECT_EQ(encode_publish("a", "x", false, false, 9), bytes({0x30, 0x04, 0x00, 0x01, 0x61, 0x78}));
  const std::string long_topic(70000, 't');
  // A topic's length prefix has two bytes, so the topic is cut to 65535. With the prefix the
  // remaining length is 65537, which takes three bytes, so the prefix starts at offset 4.
  const std::string cut = encode_publish(long_topic, "", false, false, 0);
  EXPECT_EQ(cut.substr(4, 2), bytes({0xFF, 0xFF}));
  EXPECT_EQ(cut.size(), 1 + 3 + 2 + 65535u);
}

TEST(Framing, ReadMqttPacketReadsOneWholePacketOrSaysWhyNot) {
  namespace asio = boost::asio;
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::string sent;
    bool close_after;
    ReadResult expected;
  };
  // The extra 0x30 after PINGREQ belongs to a next packet and must not disturb this one. The same
  // half body gives a timeout while the peer stays open and "End of file" once it closes.
  const Case cases[] = {
      {"PINGREQ", bytes({0xC0, 0x00, 0x30}), false, Packet{0xC0, ""}},
      {"body", bytes({0x40, 0x02, 0x00, 0x01}), false, Packet{0x40, bytes({0x00, 0x01})}},
      {"five length bytes", bytes({0x30, 0x80, 0x80, 0x80, 0x80}), false, std::string(kMalformedLength)},
      {"262145", with_length(0x30, kMaxRemainingLength + 1), false, std::string(kPacketTooLarge)},
      {"nothing", "", false, ReadTimedOut{}},
      {"half a body", bytes({0x40, 0x02, 0x00}), false, ReadTimedOut{}},
      {"ends early", bytes({0x40, 0x02, 0x00}), true, std::string("End of file")},
  };
  for (const Case& c : cases) {
    asio::io_context io;
    asio::local::stream_protocol::socket a(io), b(io);
    // A connected pair of local sockets needs no port and no listener.
    asio::local::connect_pair(a, b);
    // Everything is sent before the reader starts. This blocking write returns because the few
    // bytes fit in the socket's buffer.
    asio::write(b, asio::buffer(c.sent));
    if (c.close_after) b.close();
    // The deadline is a fixed point in time, so the two timeout cases each take about a tenth of a
    // second.
    auto result = asio::co_spawn(io, read_mqtt_packet(a, std::chrono::steady_clock::now() + 100ms), asio::use_future);
    // Returns once the coroutine has finished, so the future is ready and get() does not block.
    io.run();
    EXPECT_EQ(result.get(), c.expected) << c.name;
  }
}

TEST(ClientPackets, FixedPacketsAndConnectFlags) {
  EXPECT_EQ(kPingreq, bytes({0xC0, 0x00}));
  EXPECT_EQ(kDisconnect, bytes({0xE0, 0x00}));
  EXPECT_EQ(encode_client_puback(0x1234), bytes({0x40, 0x02, 0x12, 0x34}));
  const std::string sub = encode_client_subscribe();
  // Two header bytes, two for the packet id, then 2 + 23 + 1 and 2 + 24 + 1 for the filters with
  // their prefix and QoS byte, 57 in all. The length byte 0x37 is the 55 after the header.
  ASSERT_EQ(sub.size(), 57u);
  EXPECT_EQ(sub.substr(0, 6), bytes({0x82, 0x37, 0x00, 0x01, 0x00, 0x17}));
  EXPECT_EQ(sub.substr(6, 23), "brisquard/+/apparatus/#");
  EXPECT_EQ(sub.substr(29, 3), bytes({0x01, 0x00, 0x18}));
  EXPECT_EQ(sub.substr(32, 24), "brisquard/+/scoresheet/#");
  EXPECT_EQ(sub.back(), '\x01');

  struct Case {
    std::optional<std::string_view> user, password;
    int flags;
    bool password_sent;
  };
  // 0x2E is will retain (0x20), will QoS 1 (0x08), will (0x04) and clean session (0x02). A user
  // name adds 0x80 and a password 0x40. A password without a user name is left out, since MQTT
  // 3.1.1 forbids that pair of flags.
  const Case cases[] = {{{}, {}, 0x2E, false}, {"u", {}, 0xAE, false}, {"u", "p", 0xEE, true}, {{}, "p", 0x2E, false}};
  for (const Case& c : cases) {
    const std::string wire = encode_client_connect("cid", c.user, c.password);
    ASSERT_EQ(wire[0], '\x10');
    // Variable header after the one-byte remaining length.
    EXPECT_EQ(wire.substr(2, 10), bytes({0x00, 0x04, 'M', 'Q', 'T', 'T', 0x04, c.flags, 0x00, 0x1E}));
    // The broker's own decoder reads the client's packet back, so the two sides are checked
    // against each other. It takes the body alone, hence the two header bytes are skipped.
    auto decoded = parse_connect(wire.substr(2));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->client_id, "cid");
    ASSERT_TRUE(decoded->will);
    EXPECT_EQ(decoded->will->topic, kClientWillTopic);
    EXPECT_EQ(decoded->will->payload, kClientWillMessage);
    EXPECT_TRUE(decoded->will->qos1 && decoded->will->retain);
    EXPECT_EQ(decoded->user_name.has_value(), c.user.has_value());
    EXPECT_EQ(decoded->password.has_value(), c.password_sent);
  }
}

TEST(ClientPackets, ParseClientPublishFailsOnTruncationAndRepairsPayload) {
  struct Case {
    int first;
    std::string body;
    std::string error;
  };
  // 0xC3 opens a two-byte UTF-8 character but 0x28 cannot continue it. In the last case the first
  // byte 0x32 means QoS 1, so two id bytes are due and only one is there.
  const Case failures[] = {
      {0x30, "", "Truncated PUBLISH packet"},
      {0x30, bytes({0x00, 0x03, 'a', 'b'}), "Truncated PUBLISH topic"},
      {0x30, bytes({0x00, 0x02, 0xC3, 0x28}), "Invalid UTF-8 in PUBLISH topic"},
      {0x32, bytes({0x00, 0x01, 'a', 0x00}), "Truncated PUBLISH packet id"},
  };
  for (const Case& c : failures) {
    auto got = parse_client_publish(static_cast<std::uint8_t>(c.first), c.body);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
  // A byte that is not UTF-8 is fatal in the topic but is replaced by U+FFFD in the payload, so
  // 0xFF comes out as EF BF BD.
  auto qos0 = parse_client_publish(0x31, bytes({0x00, 0x01, 'a', 'x', 0xFF}));
  ASSERT_TRUE(qos0);
  EXPECT_EQ(qos0->topic, "a");
  EXPECT_FALSE(qos0->packet_id);
  EXPECT_TRUE(qos0->retain);
  EXPECT_EQ(qos0->payload, "x\xEF\xBF\xBD");
  auto qos1 = parse_client_publish(0x32, bytes({0x00, 0x01, 'a', 0x00, 0x05, 'y'}));
  ASSERT_TRUE(qos1);
  EXPECT_EQ(qos1->packet_id, 5);
  EXPECT_EQ(qos1->payload, "y");
}

TEST(PacketDecoding, StringAndBinaryFields) {
  struct Case {
    std::string body;
    std::optional<std::string> value;
    std::string error;
  };
  // The first case announces five bytes and holds four. A NUL byte is valid UTF-8 but still
  // refused, and an empty string is a value, not an error.
  const Case cases[] = {
      {bytes({0x00, 0x05, 'a', 'b', 'c', 'd'}), {}, "Truncated MQTT string/binary field"},
      {bytes({0x00}), {}, "Truncated MQTT length prefix"},
      {bytes({0x00, 0x02, 0xC3, 0x28}), {}, "Invalid UTF-8 in MQTT string"},
      {bytes({0x00, 0x02, 'a', 0x00}), {}, "NUL byte in MQTT string"},
      {bytes({0x00, 0x00}), std::string(), ""},
      {bytes({0x00, 0x02, 0xC3, 0xA9, 'z'}), std::string("\xC3\xA9"), ""},
  };
  for (const Case& c : cases) {
    std::size_t cursor = 0;
    auto got = read_mqtt_string(c.body, cursor);
    if (c.value) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.value);
      // The cursor ends just past the prefix and the value, where the next field starts: at 4 in
      // the last case, which leaves the z unread.
      EXPECT_EQ(cursor, 2 + c.value->size());
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  std::size_t cursor = 0;
  // Binary fields skip the text checks, so a zero byte and 0xFF pass unchanged.
  auto binary = read_mqtt_binary(bytes({0x00, 0x02, 0x00, 0xFF}), cursor);
  ASSERT_TRUE(binary);
  EXPECT_EQ(*binary, bytes({0x00, 0xFF}));
}

TEST(PacketDecoding, SubscribeUnsubscribeAndPublishBodies) {
  struct Case {
    const char* kind;
    int first;
    std::string body;
    std::string error;  // empty: decodes
  };
  // Each error text is tied to one broken rule. An empty filter decodes in SUBSCRIBE and
  // UNSUBSCRIBE, while an empty topic in PUBLISH is refused. The requested QoS must be 0 to 2 with
  // no higher bits set, so 0x81 fails like 0x03. In PUBLISH, 0x36 has both QoS bits set, which
  // gives 3, and 0x38 has only the duplicate bit, which is accepted.
  const Case cases[] = {
      {"sub", 0x82, bytes({0x00}), "Truncated SUBSCRIBE packet"},
      {"sub", 0x82, bytes({0x00, 0x00}), "SUBSCRIBE packet id must be non-zero"},
      {"sub", 0x82, bytes({0x00, 0x01}), "SUBSCRIBE must include at least one topic filter"},
      {"sub", 0x82, bytes({0x00, 0x01, 0x00, 0x01, 'a'}), "Truncated SUBSCRIBE QoS byte"},
      {"sub", 0x82, bytes({0x00, 0x01, 0x00, 0x01, 'a', 0x81}), "Invalid SUBSCRIBE requested QoS"},
      {"sub", 0x82, bytes({0x00, 0x01, 0x00, 0x01, 'a', 0x03}), "Invalid SUBSCRIBE requested QoS"},
      {"sub", 0x82, bytes({0x00, 0x01, 0x00, 0x03, 'a'}), "Truncated MQTT string/binary field"},
      {"sub", 0x82, bytes({0x00, 0x01, 0x00, 0x01, 'a', 0x02, 0x00, 0x00, 0x00}), ""},
      {"unsub", 0xA2, bytes({0x01}), "Truncated UNSUBSCRIBE packet"},
      {"unsub", 0xA2, bytes({0x00, 0x00, 0x00, 0x01, 'a'}), "UNSUBSCRIBE packet id must be non-zero"},
      {"unsub", 0xA2, bytes({0x00, 0x09}), "UNSUBSCRIBE must include at least one topic filter"},
      {"unsub", 0xA2, bytes({0x00, 0x09, 0x00, 0x01, 'a', 0x00}), "Truncated MQTT length prefix"},
      {"unsub", 0xA2, bytes({0x00, 0x09, 0x00, 0x01, 'a', 0x00, 0x00}), ""},
      {"pub", 0x36, bytes({0x00, 0x01, 'a', 0x00, 0x01}), "Invalid PUBLISH QoS 3"},
      {"pub", 0x30, bytes({0x00, 0x00}), "Invalid PUBLISH topic name"},
      {"pub", 0x30, bytes({0x00, 0x03, 'a', '/', '+'}), "Invalid PUBLISH topic name"},
      {"pub", 0x30, bytes({0x00, 0x02, 'a', '#'}), "Invalid PUBLISH topic name"},
      {"pub", 0x32, bytes({0x00, 0x01, 'a', 0x07}), "Truncated PUBLISH packet id"},
      {"pub", 0x34, bytes({0x00, 0x01, 'a', 0x00, 0x00}), "PUBLISH packet id must be non-zero"},
      {"pub", 0x30, bytes({0x00, 0x01, 'a', 0x07}), ""},
      {"pub", 0x38, bytes({0x00, 0x04, '$', 'S', 'Y', 'S'}), ""},
  };
  for (const Case& c : cases) {
    // Stays empty when decoding works, so one comparison covers both outcomes.
    std::string error;
    if (std::string_view(c.kind) == "sub") {
      auto got = parse_subscribe(c.body);
      if (!got) error = got.error();
    } else if (std::string_view(c.kind) == "unsub") {
      auto got = parse_unsubscribe(c.body);
      if (!got) error = got.error();
    } else {
      auto got = parse_publish(static_cast<std::uint8_t>(c.first), c.body);
      if (!got) error = got.error();
    }
    EXPECT_EQ(error, c.error) << c.kind << " " << testing::PrintToString(c.body);
  }
  auto sub = parse_subscribe(bytes({0x00, 0x01, 0x00, 0x01, 'a', 0x02, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->filters.size(), 2u);
  EXPECT_EQ(sub->filters[0], (std::pair<std::string, std::uint8_t>{"a", 2}));
  EXPECT_EQ(sub->filters[1], (std::pair<std::string, std::uint8_t>{"", 0}));
  // At QoS 0 the payload starts right after the topic, so 0x07 is payload and not the first half
  // of a packet id.
  auto qos0 = parse_publish(0x30, bytes({0x00, 0x01, 'a', 0x07}));
  ASSERT_TRUE(qos0);
  EXPECT_FALSE(qos0->packet_id);
  EXPECT_EQ(qos0->payload, bytes({0x07}));
  // 0x3B is PUBLISH with the duplicate bit (0x08), QoS 1 (0x02) and retain (0x01). The body ends
  // after the id, and an empty payload is allowed.
  auto qos1 = parse_publish(0x3B, bytes({0x00, 0x01, 'a', 0x00, 0x09}));
  ASSERT_TRUE(qos1);
  EXPECT_EQ(qos1->qos, 1);
  EXPECT_TRUE(qos1->retain);
  EXPECT_EQ(qos1->packet_id, 9);
  EXPECT_EQ(qos1->payload, "");
}

// CONNECT bodies: name, level, flags, keep-alive, then the payload fields.
std::string connect_body(std::string_view name, int level, int flags, std::string payload) {
  std::string body;
  put_field(body, name);
  body.push_back(static_cast<char>(level));
  body.push_back(static_cast<char>(flags));
  // The keep-alive is the same in all bodies; the last check of this test expects the 60 back.
  put_u16(body, 60);
  return body + payload;
}

// Joins length-prefixed fields in the order given. Views carry their own length, so a field may
// hold zero bytes.
std::string fields(std::initializer_list<std::string_view> list) {
  std::string out;
  for (auto f : list) put_field(out, f);
  return out;
}

TEST(PacketDecoding, ConnectIsRefusedClosedOrAccepted) {
  const std::optional<ConnectRefusal> accepted;
  // A refusal without a return code stands for closing the connection, while 1 (protocol version)
  // and 2 (client id) are codes the client can be told.
  const ConnectRefusal close{};
  struct Case {
    const char* name;
    std::string body;
    std::optional<ConnectRefusal> refusal;
  };
  // Name and level must match as a pair: MQTT with 4 or MQIsdp with 3. The flags are checked
  // against each other: 0x1E asks for will QoS 3, 0x42 has a password without a user, and 0x22 and
  // 0x0A set will options without a will. The fields must then fill the body exactly, so a stray x
  // closes the connection, and so does a password that is announced but missing.
  const Case cases[] = {
      {"MQTT 4", connect_body("MQTT", 4, 0x02, fields({"c"})), accepted},
      {"MQIsdp 3", connect_body("MQIsdp", 3, 0x02, fields({"c"})), accepted},
      {"MQTT 3", connect_body("MQTT", 3, 0x02, fields({"c"})), ConnectRefusal{1}},
      {"MQIsdp 4", connect_body("MQIsdp", 4, 0x02, fields({"c"})), ConnectRefusal{1}},
      {"other name", connect_body("MQTX", 4, 0x02, fields({"c"})), ConnectRefusal{1}},
      {"short header", fields({"MQTT"}) + bytes({0x04, 0x02, 0x00}), close},
      {"reserved flag", connect_body("MQTT", 4, 0x03, fields({"c"})), close},
      {"will QoS 3", connect_body("MQTT", 4, 0x1E, fields({"c", "w", "m"})), close},
      {"password without user", connect_body("MQTT", 4, 0x42, fields({"c", "p"})), close},
      {"will retain without will", connect_body("MQTT", 4, 0x22, fields({"c"})), close},
      {"will QoS without will", connect_body("MQTT", 4, 0x0A, fields({"c"})), close},
      {"trailing bytes", connect_body("MQTT", 4, 0x02, fields({"c"}) + "x"), close},
      {"empty id, no clean session", connect_body("MQTT", 4, 0x00, fields({""})), ConnectRefusal{2}},
      {"empty id, clean session", connect_body("MQTT", 4, 0x02, fields({""})), accepted},
      {"will topic with wildcard", connect_body("MQTT", 4, 0x06, fields({"c", "a/#", "m"})), close},
      {"user name not UTF-8", connect_body("MQTT", 4, 0x82, fields({"c", "\xC3\x28"})), close},
      {"binary password", connect_body("MQTT", 4, 0xC2, fields({"c", "u", std::string_view("\x00\xFF", 2)})), accepted},
      {"truncated password", connect_body("MQTT", 4, 0xC2, fields({"c", "u"})), close},
  };
  for (const Case& c : cases) {
    auto got = parse_connect(c.body);
    if (c.refusal) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), *c.refusal) << c.name;
    } else {
      EXPECT_TRUE(got) << c.name;
    }
  }
  // 0xEE sets every flag except the reserved bit and the upper will QoS bit, so all five payload
  // fields are present. The password starts with a zero byte and needs an explicit length, or the
  // literal would count as empty.
  auto full = parse_connect(
      connect_body("MQTT", 4, 0xEE, fields({"id", "w/t", "bye", "u"}) + fields({std::string_view("\x00p", 2)})));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->keep_alive, 60);
  EXPECT_EQ(full->client_id, "id");
  ASSERT_TRUE(full->will);
  EXPECT_EQ(full->will->topic, "w/t");
  EXPECT_EQ(full->will->payload, "bye");
  EXPECT_TRUE(full->will->qos1);
  EXPECT_TRUE(full->will->retain);
  EXPECT_EQ(full->user_name, "u");
  EXPECT_EQ(full->password, std::string("\x00p", 2));
}

}  // namespace
}  // namespace vanto::mqtt

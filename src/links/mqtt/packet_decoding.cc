/*
 * Reads MQTT packet bodies field by field, with a cursor that moves forward over each field as it
 * is copied out. read_mqtt_binary does the bounds checks, and read_mqtt_string adds the text
 * checks on top of it. The packet parsers build on this pair and stop at the first bad field, so
 * the order of their checks decides which failure is reported. parse_connect fails with a
 * ConnectRefusal instead of a text.
 */
#include "links/mqtt/packet_decoding.h"

#include "common/utf8.h"
#include "links/mqtt/topics.h"

namespace vanto::mqtt {
namespace {

// Big-endian, as MQTT sends integers: bytes 0x01 0x2C give 300. The caller must have checked that
// at + 1 is inside `body`. The casts to unsigned keep a byte of 0x80 or more from being
// sign-extended where char is signed.
std::uint16_t u16_at(std::string_view body, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(body[at]) << 8) |
                                    static_cast<std::uint8_t>(body[at + 1]));
}

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<std::string, std::string> read_mqtt_binary(std::string_view body, std::size_t& cursor) {
  // The first test keeps the unsigned subtraction from wrapping when the cursor is already past
  // the end.
  if (cursor > body.size() || body.size() - cursor < 2) return fail("Truncated MQTT length prefix");
  const std::size_t n = u16_at(body, cursor);
  cursor += 2;
  // A length of 0 passes and gives an empty field. On failure the cursor stays just after the
  // prefix, so a caller must not read on.
  if (body.size() - cursor < n) return fail("Truncated MQTT string/binary field");
  std::string field(body.substr(cursor, n));
  cursor += n;
  return field;
}

std::expected<std::string, std::string> read_mqtt_string(std::string_view body, std::size_t& cursor) {
  auto field = read_mqtt_binary(body, cursor);
  if (!field) return field;
  if (!utf8::is_valid(*field)) return fail("Invalid UTF-8 in MQTT string");
  // NUL is valid UTF-8, so it needs a test of its own.
  if (field->find('\0') != std::string::npos) return fail("NUL byte in MQTT string");
  return field;
}

std::expected<SubscribeRequest, std::string> parse_subscribe(std::string_view body) {
  if (body.size() < 2) return fail("Truncated SUBSCRIBE packet");
  SubscribeRequest request{u16_at(body, 0), {}};
  if (request.packet_id == 0) return fail("SUBSCRIBE packet id must be non-zero");
  // Without this the loop would not run and an empty filter list would pass as a success.
  if (body.size() == 2) return fail("SUBSCRIBE must include at least one topic filter");
  std::size_t cursor = 2;
  while (cursor < body.size()) {
    auto filter = read_mqtt_string(body, cursor);
    if (!filter) return std::unexpected(filter.error());
    // A filter may end exactly at the end of the body, which leaves no byte to read here.
    if (cursor >= body.size()) return fail("Truncated SUBSCRIBE QoS byte");
    auto qos = static_cast<std::uint8_t>(body[cursor]);
    // The whole byte is compared, so a set upper bit fails too: 0x05 is refused, not read as QoS
    // 1.
    if (qos > 2) return fail("Invalid SUBSCRIBE requested QoS");
    request.filters.emplace_back(std::move(*filter), qos);
    ++cursor;
  }
  return request;
}

std::expected<UnsubscribeRequest, std::string> parse_unsubscribe(std::string_view body) {
  if (body.size() < 2) return fail("Truncated UNSUBSCRIBE packet");
  UnsubscribeRequest request{u16_at(body, 0), {}};
  if (request.packet_id == 0) return fail("UNSUBSCRIBE packet id must be non-zero");
  if (body.size() == 2) return fail("UNSUBSCRIBE must include at least one topic filter");
  std::size_t cursor = 2;
  // No QoS byte follows a filter here. Each successful read takes at least the two prefix bytes,
  // so the loop ends.
  while (cursor < body.size()) {
    auto filter = read_mqtt_string(body, cursor);
    if (!filter) return std::unexpected(filter.error());
    request.filters.push_back(std::move(*filter));
  }
  return request;
}

std::expected<PublishRequest, std::string> parse_publish(std::uint8_t first, std::string_view body) {
  PublishRequest request;
  // QoS is in bits 1 and 2, retain in bit 0: 0x3D gives QoS 2 with retain. Bit 3, the DUP flag, is
  // not looked at.
  request.qos = (first >> 1) & 0x03;
  request.retain = (first & 0x01) != 0;
  if (request.qos == 3) return fail("Invalid PUBLISH QoS 3");
  std::size_t cursor = 0;
  auto topic = read_mqtt_string(body, cursor);
  if (!topic) return std::unexpected(topic.error());
  if (!is_valid_topic_name(*topic)) return fail("Invalid PUBLISH topic name");
  request.topic = std::move(*topic);
  // A QoS 0 packet has no id, so its payload starts right after the topic.
  if (request.qos > 0) {
    if (body.size() - cursor < 2) return fail("Truncated PUBLISH packet id");
    request.packet_id = u16_at(body, cursor);
    if (*request.packet_id == 0) return fail("PUBLISH packet id must be non-zero");
    cursor += 2;
  }
  // The payload has no length prefix: it is whatever remains, possibly nothing.
  request.payload.assign(body.substr(cursor));
  return request;
}

std::expected<ConnectRequest, ConnectRefusal> parse_connect(std::string_view body) {
  // A refusal without a code, for malformed packets; only the two cases below that name a code
  // differ.
  const auto close = std::unexpected(ConnectRefusal{});
  std::size_t cursor = 0;
  auto name = read_mqtt_string(body, cursor);
  if (!name) return close;
  // Four bytes: protocol level, flags and the two of the keep-alive.
  if (body.size() - cursor < 4) return close;
  ConnectRequest request;
  request.protocol_level = static_cast<std::uint8_t>(body[cursor]);
  const auto flags = static_cast<std::uint8_t>(body[cursor + 1]);
  request.keep_alive = u16_at(body, cursor + 2);
  cursor += 4;
  const bool level_ok =
      (*name == "MQTT" && request.protocol_level == 4) || (*name == "MQIsdp" && request.protocol_level == 3);
  // Tested before the flags, so a client of another protocol version gets its return code whatever
  // its flags hold.
  if (!level_ok) return std::unexpected(ConnectRefusal{kConnackBadProtocol});

  const bool reserved = flags & 0x01;
  request.clean_session = flags & 0x02;
  const bool will_flag = flags & 0x04;
  // For example, flags 0xC2 mean user name, password and clean session, with no will and a will
  // QoS of 0.
  const std::uint8_t will_qos = (flags >> 3) & 0x03;
  const bool will_retain = flags & 0x20;
  const bool password_flag = flags & 0x40;
  const bool user_flag = flags & 0x80;
  if (reserved || will_qos == 3 || (password_flag && !user_flag)) return close;
  // Will settings without a will are malformed: 0x08 alone claims will QoS 1 and is closed.
  if (!will_flag && (will_qos != 0 || will_retain)) return close;

  // The remaining fields carry no tags. Only their fixed order (client id, will topic, will
  // message, user name, password) and the flags tell them apart, so these reads must not be
  // reordered.
  auto client_id = read_mqtt_string(body, cursor);
  if (!client_id) return close;
  if (client_id->empty() && !request.clean_session) return std::unexpected(ConnectRefusal{kConnackBadClientId});
  request.client_id = std::move(*client_id);

  if (will_flag) {
    auto topic = read_mqtt_string(body, cursor);
    if (!topic || !is_valid_topic_name(*topic)) return close;
    auto message = read_mqtt_binary(body, cursor);
    if (!message) return close;
    request.will = Will{std::move(*topic), std::move(*message), will_qos != 0, will_retain};
  }
  if (user_flag) {
    auto user = read_mqtt_string(body, cursor);
    if (!user) return close;
    request.user_name = std::move(*user);
  }
  if (password_flag) {
    // Binary data: a password need not be text.
    auto password = read_mqtt_binary(body, cursor);
    if (!password) return close;
    request.password = std::move(*password);
  }
  // Bytes left over mean that the flags and the fields disagree.
  if (cursor != body.size()) return close;
  return request;
}

}  // namespace vanto::mqtt

/*
 * Builds the byte strings the client link sends and decodes the PUBLISH bodies it receives.
 * CONNECT and SUBSCRIBE are assembled body first, because the remaining length in front depends on
 * the body's size. The parser gets a body already cut out of its frame. Nothing here keeps state
 * between calls.
 */
#include "links/mqtt/client_packets.h"

#include "common/utf8.h"
#include "links/mqtt/framing.h"

namespace vanto::mqtt {

std::string encode_client_puback(std::uint16_t packet_id) {
  std::string out{"\x40\x02", 2};
  put_u16(out, packet_id);
  return out;
}

std::string encode_client_subscribe() {
  std::string body;
  put_u16(body, 1);
  put_field(body, "brisquard/+/apparatus/#");
  body.push_back('\x01');
  put_field(body, "brisquard/+/scoresheet/#");
  body.push_back('\x01');
  // Type 8 with flag bits 0010, which the protocol fixes for SUBSCRIBE; a broker must close the
  // connection on other flags.
  std::string out(1, '\x82');
  put_remaining_length(out, body.size());
  return out + body;
}

std::string encode_client_connect(std::string_view client_id, std::optional<std::string_view> user_name,
                                  std::optional<std::string_view> password) {
  // With a user name and password the flags become 0x2E | 0x80 | 0x40 = 0xEE.
  std::uint8_t flags = 0x2E;  // clean session, will with QoS 1, will retained
  // MQTT 3.1.1 forbids the password flag without the user-name flag.
  const bool send_password = password && user_name;
  if (user_name) flags |= 0x80;
  if (send_password) flags |= 0x40;
  std::string body;
  put_field(body, "MQTT");
  body.push_back('\x04');
  body.push_back(static_cast<char>(flags));
  put_u16(body, 30);
  // The protocol fixes this order of payload fields, and the flags above must announce exactly the
  // optional ones written.
  put_field(body, client_id);
  put_field(body, kClientWillTopic);
  put_field(body, kClientWillMessage);
  if (user_name) put_field(body, *user_name);
  if (send_password) put_field(body, *password);
  std::string out(1, '\x10');
  put_remaining_length(out, body.size());
  return out + body;
}

std::expected<ClientPublish, std::string> parse_client_publish(std::uint8_t first, std::string_view body) {
  const int qos = (first >> 1) & 0x03;
  ClientPublish publish;
  publish.retain = (first & 0x01) != 0;
  if (body.size() < 2) return std::unexpected(std::string("Truncated PUBLISH packet"));
  const std::size_t length = (static_cast<std::uint8_t>(body[0]) << 8) | static_cast<std::uint8_t>(body[1]);
  if (body.size() < length + 2) return std::unexpected(std::string("Truncated PUBLISH topic"));
  publish.topic.assign(body.substr(2, length));
  if (!utf8::is_valid(publish.topic)) return std::unexpected(std::string("Invalid UTF-8 in PUBLISH topic"));
  std::size_t cursor = length + 2;
  // QoS 0 carries no packet id; reading one would swallow two payload bytes.
  if (qos != 0) {
    if (body.size() < length + 4) return std::unexpected(std::string("Truncated PUBLISH packet id"));
    publish.packet_id = static_cast<std::uint16_t>((static_cast<std::uint8_t>(body[cursor]) << 8) |
                                                   static_cast<std::uint8_t>(body[cursor + 1]));
    cursor += 2;
  }
  // The cursor may equal the body's size, which gives an empty payload.
  publish.payload = utf8::repair(body.substr(cursor));
  return publish;
}

}  // namespace vanto::mqtt

// The broker's decoders of the packets clients send: each turns a body (the
// bytes after the fixed header) into a checked value or fails with one fixed
// text, returning nothing partial. The session acts on a packet only once it
// decoded whole; it closes the connection on any failure and drops the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanto::mqtt {

// A length-prefixed field at `cursor`; the cursor moves past it.
std::expected<std::string, std::string> read_mqtt_binary(std::string_view body, std::size_t& cursor);
// The same, checked as UTF-8 without NUL.
std::expected<std::string, std::string> read_mqtt_string(std::string_view body, std::size_t& cursor);

struct SubscribeRequest {
  std::uint16_t packet_id = 0;                                // non-zero
  std::vector<std::pair<std::string, std::uint8_t>> filters;  // (filter, requested QoS 0..2), packet order
};
std::expected<SubscribeRequest, std::string> parse_subscribe(std::string_view body);

struct UnsubscribeRequest {
  std::uint16_t packet_id = 0;       // non-zero
  std::vector<std::string> filters;  // packet order, at least one
};
std::expected<UnsubscribeRequest, std::string> parse_unsubscribe(std::string_view body);

struct PublishRequest {
  std::uint8_t qos = 0;  // 0..2
  bool retain = false;
  std::string topic;                       // valid topic name ('$' topics included)
  std::optional<std::uint16_t> packet_id;  // non-zero, present for QoS 1 and 2
  std::string payload;
};
std::expected<PublishRequest, std::string> parse_publish(std::uint8_t first, std::string_view body);

struct Will {
  std::string topic;
  std::string payload;
  bool qos1 = false;  // the will's QoS was 1 or 2
  bool retain = false;
};

struct ConnectRequest {
  std::uint8_t protocol_level = 4;  // 4 ("MQTT") or 3 ("MQIsdp")
  bool clean_session = false;
  std::uint16_t keep_alive = 0;  // seconds; 0 turns the idle limit off
  std::string client_id;         // may be empty (with clean session)
  std::optional<Will> will;
  std::optional<std::string> user_name;
  std::optional<std::string> password;  // binary data
};

// Why a CONNECT is refused: with a CONNACK return code, or closed unanswered.
struct ConnectRefusal {
  std::optional<std::uint8_t> connack_code;
  friend bool operator==(const ConnectRefusal&, const ConnectRefusal&) = default;
};
inline constexpr std::uint8_t kConnackBadProtocol = 1;
inline constexpr std::uint8_t kConnackBadClientId = 2;
inline constexpr std::uint8_t kConnackUnavailable = 3;
inline constexpr std::uint8_t kConnackNotAuthorised = 4;

// Decodes a CONNECT body front to back; the credentials are checked later.
std::expected<ConnectRequest, ConnectRefusal> parse_connect(std::string_view body);

}  // namespace vanto::mqtt

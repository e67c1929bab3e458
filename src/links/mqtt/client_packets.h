// The packets only the BRQ2 client link sends or decodes: its CONNECT with
// the software's will, its one SUBSCRIBE, the fixed control packets, and the
// decoding of a PUBLISH the remote broker delivers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vanto::mqtt {

inline constexpr std::string_view kPingreq{"\xC0\x00", 2};
inline constexpr std::string_view kDisconnect{"\xE0\x00", 2};
// The will the client leaves with the remote broker.
inline constexpr std::string_view kClientWillTopic = "brisquard/vanto/software/connection";
inline constexpr std::string_view kClientWillMessage = R"({"online":false})";

std::string encode_client_puback(std::uint16_t packet_id);
// SUBSCRIBE id 1 to the apparatus and score-sheet topics, both QoS 1.
std::string encode_client_subscribe();
// CONNECT 3.1.1, clean session, keep-alive 30 s, the will above (QoS 1,
// retained). A password is sent only together with a user name.
std::string encode_client_connect(std::string_view client_id, std::optional<std::string_view> user_name,
                                  std::optional<std::string_view> password);

struct ClientPublish {
  std::string topic;
  std::optional<std::uint16_t> packet_id;  // for QoS 1 and 2
  std::string payload;                     // as text, invalid UTF-8 replaced by U+FFFD
  bool retain = false;
};
std::expected<ClientPublish, std::string> parse_client_publish(std::uint8_t first, std::string_view body);

}  // namespace vanto::mqtt

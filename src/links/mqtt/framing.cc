/*
 * Finds and takes out whole packets in a receive buffer, and writes the wire's field forms.
 * find_frame only measures; take_buffered_packet relies on its offsets to cut the packet out. The
 * writers append to the caller's string, and encode_publish combines them.
 */
#include "links/mqtt/framing.h"

#include <algorithm>

namespace vanto::mqtt {

std::expected<std::optional<Frame>, std::string> find_frame(std::string_view buffer) {
  const std::size_t n = buffer.size();
  if (n < 2) return std::optional<Frame>();
  std::size_t length = 0;
  std::size_t length_bytes = 0;
  bool complete = false;
  // At most four length bytes, and no more than have arrived after the first byte.
  const std::size_t examined = std::min<std::size_t>(n - 1, 4);
  for (std::size_t k = 0; k < examined; ++k) {
    auto b = static_cast<std::uint8_t>(buffer[1 + k]);
    // The lowest seven bits come first: C1 02 gives 65 + 2 * 128 = 321.
    length += std::size_t(b & 0x7F) << (7 * k);
    ++length_bytes;
    if ((b & 0x80) == 0) {
      complete = true;
      break;
    }
  }
  if (!complete) {
    // Below five bytes the length may still be arriving; from five on, all four length bytes asked
    // for another.
    if (n < 5) return std::optional<Frame>();
    return std::unexpected(std::string(kMalformedLength));
  }
  // Tested before the body is complete, so an oversized packet is refused without buffering it.
  if (length > kMaxRemainingLength) return std::unexpected(std::string(kPacketTooLarge));
  const Frame frame{1 + length_bytes, 1 + length_bytes + length};
  if (n < frame.total) return std::optional<Frame>();
  return frame;
}

std::expected<std::optional<Packet>, std::string> take_buffered_packet(std::string& buffer) {
  auto frame = find_frame(buffer);
  if (!frame) return std::unexpected(std::move(frame.error()));
  if (!*frame) return std::optional<Packet>();
  // Copied before the erase, since the frame's offsets refer to the unshortened buffer.
  Packet packet{static_cast<std::uint8_t>(buffer[0]),
                buffer.substr((*frame)->header, (*frame)->total - (*frame)->header)};
  buffer.erase(0, (*frame)->total);
  return std::optional<Packet>(std::move(packet));
}

void put_remaining_length(std::string& out, std::size_t n) {
  // Runs at least once, so 0 is written as one byte 00; 321 becomes C1 02.
  do {
    auto b = static_cast<char>(n & 0x7F);
    n >>= 7;
    if (n > 0) b = static_cast<char>(b | 0x80);
    out.push_back(b);
  } while (n > 0);
}

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xFF));
}

void put_field(std::string& out, std::string_view bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 65535);
  put_u16(out, static_cast<std::uint16_t>(n));
  out.append(bytes.substr(0, n));
}

std::string encode_publish(std::string_view topic, std::string_view payload, bool qos1, bool retain,
                           std::uint16_t packet_id) {
  // The same cap as in put_field; otherwise the remaining length would disagree with the bytes
  // written.
  const std::size_t topic_len = std::min<std::size_t>(topic.size(), 65535);
  const std::size_t body = 2 + topic_len + (qos1 ? 2 : 0) + payload.size();
  std::string out;
  // One type byte and up to four length bytes precede the body.
  out.reserve(5 + body);
  out.push_back(static_cast<char>(0x30 | (qos1 ? 0x02 : 0) | (retain ? 0x01 : 0)));
  put_remaining_length(out, body);
  put_field(out, topic);
  if (qos1) put_u16(out, packet_id);
  out.append(payload);
  return out;
}

}  // namespace vanto::mqtt

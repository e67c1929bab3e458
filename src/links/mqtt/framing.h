// MQTT 3.1.1 framing shared by the embedded broker and the client link: the
// fixed header (type and flags in one byte, then the remaining length as a
// variable-length integer of 1 to 4 bytes), whole packets read from a stream
// or taken out of a receive buffer, and the writers of the wire's field
// forms (u16, length-prefixed strings and binary, PUBLISH). Multi-byte
// integers are big-endian.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vanto::mqtt {

// Larger remaining lengths are refused by both readers.
inline constexpr std::size_t kMaxRemainingLength = 262144;

inline constexpr std::string_view kMalformedLength = "Malformed MQTT remaining length";
inline constexpr std::string_view kPacketTooLarge = "MQTT packet exceeds maximum allowed size";

// One whole packet: its first byte and the bytes after the remaining length.
struct Packet {
  std::uint8_t first = 0;
  std::string body;

  std::uint8_t type() const { return first >> 4; }
  std::uint8_t flags() const { return first & 0x0F; }
  friend bool operator==(const Packet&, const Packet&) = default;
};

// The deadline of read_mqtt_packet passed first.
struct ReadTimedOut {
  friend bool operator==(const ReadTimedOut&, const ReadTimedOut&) = default;
};

// A packet, or the read error's text, or the time-out.
using ReadResult = std::variant<Packet, std::string, ReadTimedOut>;

// Where the first whole packet of `buffer` lies: its header's length and its
// total length. Nothing yet while it is incomplete.
struct Frame {
  std::size_t header = 0;  // first byte and remaining-length bytes
  std::size_t total = 0;   // header and body
};
std::expected<std::optional<Frame>, std::string> find_frame(std::string_view buffer);

// Takes the first whole packet out of `buffer` and moves what follows it to
// the front. Nothing yet while the packet is incomplete; a framing error
// (bad or oversized remaining length) leaves the buffer as it was.
std::expected<std::optional<Packet>, std::string> take_buffered_packet(std::string& buffer);

// Appends the remaining length `n` (< 2^28) as a variable-length integer.
void put_remaining_length(std::string& out, std::size_t n);
void put_u16(std::string& out, std::uint16_t v);
// A u16 length (capped at 65535) and the bytes, cut to that length.
void put_field(std::string& out, std::string_view bytes);

// PUBLISH with QoS 0 (no packet id) or 1. The topic is cut to 65535 bytes.
// No size check: callers keep payloads far below the framing limit.
std::string encode_publish(std::string_view topic, std::string_view payload, bool qos1, bool retain,
                           std::uint16_t packet_id);

namespace detail {

// Runs `deadline` against a sequence of reads: when it passes, the read in
// progress is cancelled and every later one fails at once. The timer's
// handler holds only this shared state, never the stream, so it may safely
// run after the reader has gone.
struct ReadDeadline {
  boost::asio::cancellation_signal signal;
  bool passed = false;
};

template <class Stream>
boost::asio::awaitable<std::optional<std::string>> read_exact(Stream& stream, std::string& into, std::size_t n,
                                                              ReadDeadline& deadline) {
  namespace asio = boost::asio;
  into.resize(n);
  if (deadline.passed) co_return std::string("timed out");
  auto [ec, got] = co_await asio::async_read(
      stream, asio::buffer(into.data(), n),
      asio::bind_cancellation_slot(deadline.signal.slot(), asio::as_tuple(asio::use_awaitable)));
  if (ec) co_return ec.message();
  co_return std::nullopt;
}

}  // namespace detail

// Reads one whole packet from `stream` (any Asio stream socket, used from
// its own executor), racing `deadline` on the monotonic clock. After a
// time-out the stream's position is undefined (the caller closes it).
template <class Stream>
boost::asio::awaitable<ReadResult> read_mqtt_packet(Stream& stream, std::chrono::steady_clock::time_point deadline) {
  namespace asio = boost::asio;
  auto state = std::make_shared<detail::ReadDeadline>();
  asio::steady_timer timer(stream.get_executor(), deadline);
  timer.async_wait([state](boost::system::error_code ec) {
    if (ec) return;
    state->passed = true;
    state->signal.emit(asio::cancellation_type::terminal);
  });
  struct CancelOnExit {
    asio::steady_timer& timer;
    ~CancelOnExit() { timer.cancel(); }
  } cancel_on_exit{timer};

  Packet packet;
  std::string byte;
  auto fail = [&](std::string text) -> ReadResult {
    if (state->passed) return ReadTimedOut{};
    return text;
  };
  if (auto e = co_await detail::read_exact(stream, byte, 1, *state)) co_return fail(*e);
  packet.first = static_cast<std::uint8_t>(byte[0]);
  std::size_t length = 0;
  for (int k = 0;; ++k) {
    if (auto e = co_await detail::read_exact(stream, byte, 1, *state)) co_return fail(*e);
    auto b = static_cast<std::uint8_t>(byte[0]);
    length += std::size_t(b & 0x7F) << (7 * k);
    if ((b & 0x80) == 0) break;
    if (k == 3) co_return std::string(kMalformedLength);
  }
  if (length > kMaxRemainingLength) co_return std::string(kPacketTooLarge);
  if (length > 0) {
    if (auto e = co_await detail::read_exact(stream, packet.body, length, *state)) co_return fail(*e);
  }
  co_return packet;
}

}  // namespace vanto::mqtt

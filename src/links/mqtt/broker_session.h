// The embedded broker's connections: the accept loop and the whole life of
// one connection (CONNECT and its checks, registration, the packet loop,
// the close with its will). One task per connection, on a strand of its own;
// inside it a reader (packets in), a writer (the outbound queue out, batched
// into one write) and the idle watchdog share the strand and need no lock.
// While a SUBSCRIBE's retained replay is still being sent, the reader takes
// no further packet, so one client holds at most one replay; the writer
// sends the rest as the queue empties. A session ends when its queue
// overflows (the client does not read), after the idle limit, and on the
// rules below.
//
// A packet is acted on only once it is whole and decoded (packet_decoding.h);
// anything malformed, unexpected or out of order closes the connection
// unanswered, and the will is published unless the client said DISCONNECT,
// was taken over by a newer connection with its client id, or the broker
// stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "links/mqtt/broker_state.h"
#include "links/mqtt/packet_decoding.h"

namespace vanto::mqtt {

using OpenConnectionCount = std::atomic<std::size_t>;

inline constexpr auto kConnectTimeout = std::chrono::seconds(5);
inline constexpr auto kWriteTimeout = std::chrono::seconds(5);
inline constexpr auto kStopDrain = std::chrono::milliseconds(200);
inline constexpr std::size_t kReadChunk = 4096;
// What may stay in a receive buffer once its whole packets are taken out.
inline constexpr std::size_t kReceiveBufferCap = 262160;

// Writes all of `bytes`; false on an I/O error or when `timeout` passes
// first (the stream's state is then unknown: close it).
boost::asio::awaitable<bool> write_with_timeout(boost::asio::ip::tcp::socket& stream, std::string_view bytes,
                                                std::chrono::steady_clock::duration timeout = kWriteTimeout);

// "Could not start async MQTT listener: <error>".
std::string async_listener_error(std::string_view error);

// Whether CONNECT's user name and password admit the client: everyone when
// no credentials are configured; otherwise both must equal the configured
// ones (an absent password counts as empty), compared in constant time.
bool broker_admits(const BrokerState& state, const ConnectRequest& connect);

// Idle limit for a keep-alive of k > 0 seconds: k + k/2 + 5. A session's
// own limit is this, at most limits.max_idle, which is also the limit of a
// client asking for keep-alive 0.
std::chrono::seconds idle_limit(std::uint16_t keep_alive);

// Accepts connections on `listener` until `stop` is set, then closes it. At
// most limits.max_open_connections are open at a time; a newcomer beyond
// that is closed unanswered. Starts itself on a strand of `executor`;
// `ended`, when given, is set once the loop has closed the listener.
void spawn_broker_accept_loop(boost::asio::any_io_executor executor, boost::asio::ip::tcp::acceptor listener,
                              std::shared_ptr<BrokerSignal> stop, std::shared_ptr<OpenConnectionCount> open,
                              std::shared_ptr<BrokerState> state, std::shared_ptr<BrokerSignal> ended = nullptr);

// The whole life of one connection; `stream`'s executor must be a strand.
// Decrements `open` when it ends, however it ends.
boost::asio::awaitable<void> run_broker_session(boost::asio::ip::tcp::socket stream, std::string ip,
                                                std::shared_ptr<BrokerState> state, std::shared_ptr<BrokerSignal> stop,
                                                std::shared_ptr<OpenConnectionCount> open);

}  // namespace vanto::mqtt

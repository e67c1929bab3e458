// The body of a server-sent event reply: events from its source, a
// keep-alive comment whenever nothing was written for the interval, until
// the source ends, the client goes, a write fails or the server stops.
//
// Runs on its connection's strand: the writer, the pump that awaits the
// source and the watcher that notices the client leaving are three
// coroutines on that strand, so the flags below need no lock.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "local_server/http/response.h"
#include "local_server/http/server_limits.h"

namespace vanto::http {

class EventStreamSession : public std::enable_shared_from_this<EventStreamSession> {
 public:
  // `stream` belongs to `owner` (the connection), which this session keeps
  // alive; the reply head has been written. With `chunked` every write is an
  // HTTP/1.1 chunk and a clean end writes the last chunk; without it (an
  // HTTP/1.0 client) the end is the connection's close.
  EventStreamSession(std::shared_ptr<void> owner, boost::beast::tcp_stream& stream, EventSource events,
                     const ServerLimits& limits, bool chunked);

  // Returns once the stream has ended; the caller then closes the connection.
  boost::asio::awaitable<void> run();
  // Ends the stream soon (the server stops). On the connection's strand.
  void end();

 private:
  boost::asio::awaitable<void> pump(std::shared_ptr<EventStreamSession> self);
  boost::asio::awaitable<void> watch_client(std::shared_ptr<EventStreamSession> self);
  boost::asio::awaitable<bool> write(std::string_view text);
  bool ended() const { return client_gone_ || stopping_ || write_failed_ || (source_done_ && !pending_); }

  std::shared_ptr<void> owner_;
  boost::beast::tcp_stream& stream_;
  EventSource events_;
  const ServerLimits& limits_;
  bool chunked_;

  boost::asio::steady_timer wake_;  // the writer sleeps on it; cancel() wakes it
  boost::asio::steady_timer room_;  // the pump waits on it for the pending event to go out
  boost::asio::cancellation_signal pump_cancel_;
  std::optional<std::string> pending_;  // the next event's text, at most one: the source buffers the rest
  bool source_done_ = false;
  bool client_gone_ = false;
  bool write_failed_ = false;
  bool stopping_ = false;
};

}  // namespace vanto::http

// One accepted socket: read a request, hand it to the handler, write the
// reply, loop; or, when the handler answers with an event stream, serve that
// stream until it ends. The connection's coroutine holds it alive through
// shared_from_this, so nothing of it outlives the socket by accident.
//
// Before the handler runs, a request's framing is checked: a
// Transfer-Encoding other than "chunked" alone is answered 501 and an
// HTTP/1.1 request without Host 400, and the connection ends (the rest of
// its bytes are no request one can trust). Its body must find room in the
// server's body budget, and an event stream a place among the server's
// streams (503 otherwise; see server_limits.h).
#pragma once

#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "local_server/http/connection_table.h"
#include "local_server/http/handler.h"
#include "local_server/http/server_limits.h"

namespace vanto::http {

class EventStreamSession;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `socket`'s executor must be a strand of its own: everything the
  // connection does runs there. `on_end` is called once, on that strand,
  // when the connection has closed.
  // `slot` is this connection's place in `table`, which it marks while it
  // waits for a request and where it holds its body room and stream.
  Connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<const RequestHandler> handler,
             const ServerLimits& limits, std::shared_ptr<ConnectionTable> table,
             std::shared_ptr<ConnectionTable::Slot> slot, std::function<void()> on_end);

  ~Connection();  // calls `on_end` if the task ended without it (the runtime was torn down)

  void start();
  // Asks for a graceful end, from any thread: a request whose header is
  // still being waited for is dropped, one being handled gets its reply
  // (with "connection: close"), an event stream ends.
  void stop();
  // Ends the connection, from any thread, if it still waits for a request
  // (idle, its header or its body); tells the table when it no longer does.
  void end_if_waiting();

 private:
  // Where the connection is, so that stop() and end_if_waiting() know what
  // they may cut short.
  enum class Phase { waiting, reading_body, handling, streaming };

  boost::asio::awaitable<void> run(std::shared_ptr<Connection> self);
  boost::asio::awaitable<void> serve_stream(Response& response, unsigned version);
  // False when the write failed. With `head_only` the body is left out.
  boost::asio::awaitable<bool> write_reply(Response& response, bool head_only);
  // Ends the connection; with `linger`, unread request bytes are drained first.
  boost::asio::awaitable<void> finish(bool linger);
  // Room for a body of `bytes` in the server's budget, waiting a moment for
  // the room of the connections asked to make it.
  boost::asio::awaitable<bool> reserve_body_room(std::size_t bytes);
  void mark_waiting(bool waiting);

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  boost::asio::ip::tcp::endpoint remote_;
  std::shared_ptr<const RequestHandler> handler_;
  const ServerLimits& limits_;  // owned by the serve task, which outlives every connection
  std::shared_ptr<ConnectionTable> table_;
  std::shared_ptr<ConnectionTable::Slot> slot_;
  std::function<void()> on_end_;

  Phase phase_ = Phase::waiting;
  bool stopping_ = false;
  std::shared_ptr<EventStreamSession> stream_session_;  // while streaming
};

}  // namespace vanto::http

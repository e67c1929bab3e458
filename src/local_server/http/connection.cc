#include "local_server/http/connection.h"

#include <array>
#include <exception>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include "local_server/http/event_stream.h"

namespace vanto::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::as_tuple;
using asio::use_awaitable;

namespace {

constexpr std::size_t kReadChunk = 4096;
// After a reply that left part of the request unread, the rest is drained
// for this long before closing, so the client reads the reply instead of a
// connection reset.
constexpr std::chrono::milliseconds kLingerTime{1000};

bool is_http_parse_error(const beast::error_code& ec) {
  return ec.category() == bh::make_error_code(bh::error::bad_method).category() && ec != bh::error::end_of_stream &&
         ec != bh::error::partial_message;
}

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, std::shared_ptr<const RequestHandler> handler,
                       const ServerLimits& limits, std::function<void()> on_end)
    : stream_(std::move(socket)), handler_(std::move(handler)), limits_(limits), on_end_(std::move(on_end)) {
  beast::error_code ec;
  remote_ = stream_.socket().remote_endpoint(ec);
}

Connection::~Connection() {
  if (on_end_) on_end_();
}

void Connection::start() { asio::co_spawn(stream_.get_executor(), run(shared_from_this()), asio::detached); }

void Connection::stop() {
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    self->stopping_ = true;
    if (self->phase_ == Phase::waiting) self->stream_.cancel();
    if (self->stream_session_) self->stream_session_->end();
  });
}

asio::awaitable<void> Connection::run(std::shared_ptr<Connection> /*keeps this alive*/) {
  bool first = true;
  bool linger = false;
  while (!stopping_) {
    phase_ = Phase::waiting;
    // A kept-alive connection may idle; once a request begins, its header
    // must arrive within the header deadline. A new connection is there to
    // send a request, so the header deadline runs from the accept.
    if (!first && buffer_.size() == 0) {
      stream_.expires_after(limits_.idle_deadline);
      auto [ec, n] = co_await stream_.async_read_some(buffer_.prepare(kReadChunk), as_tuple(use_awaitable));
      if (ec) break;
      buffer_.commit(n);
    }
    first = false;

    bh::request_parser<bh::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits_.header_limit));
    parser.body_limit(boost::none);  // the declared length is checked below, before any body is read
    stream_.expires_after(limits_.header_deadline);
    auto [hec, hn] = co_await bh::async_read_header(stream_, buffer_, parser, as_tuple(use_awaitable));
    if (hec) {
      Response refusal;
      if (hec == bh::error::header_limit) {
        refusal = plain_text(bh::status::request_header_fields_too_large, "Request header fields too large");
      } else if (is_http_parse_error(hec)) {
        refusal = plain_text(bh::status::bad_request, "Malformed HTTP request");
      } else {
        break;  // the client went, was too slow, or the server stops
      }
      refusal.reply.keep_alive(false);
      phase_ = Phase::handling;
      co_await write_reply(refusal, false);
      linger = true;
      break;
    }
    phase_ = Phase::handling;  // from here on the request is in flight and gets its reply

    // The body is read before the handler runs; one that cannot be read
    // whole is marked for the body readers, and the connection ends after
    // the reply because the rest of the stream is not a request.
    Request request;
    bool reusable = true;
    const auto& head = parser.get();
    if (auto length = parser.content_length(); length && *length > limits_.body_limit) {
      request.body_status = BodyStatus::too_large;
      reusable = false;
    } else if (!parser.is_done()) {
      parser.body_limit(limits_.body_limit);
      stream_.expires_after(limits_.write_deadline);
      if (head.version() >= 11 && beast::iequals(head[bh::field::expect], "100-continue")) {
        bh::response<bh::empty_body> go_on{bh::status::continue_, head.version()};
        auto [cec, cn] = co_await bh::async_write(stream_, go_on, as_tuple(use_awaitable));
        if (cec) break;
      }
      stream_.expires_after(limits_.body_deadline);
      auto [bec, bn] = co_await bh::async_read(stream_, buffer_, parser, as_tuple(use_awaitable));
      if (bec == bh::error::body_limit) {
        request.body_status = BodyStatus::too_large;
        reusable = false;
      } else if (is_http_parse_error(bec)) {
        request.body_status = BodyStatus::unreadable;
        request.body_error = bec.message();
        reusable = false;
      } else if (bec) {
        break;  // the client went or was too slow: nobody to answer
      }
    }
    stream_.expires_never();
    request.message = parser.release();
    if (request.body_status != BodyStatus::complete) request.message.body().clear();
    request.remote = remote_;
    const unsigned version = request.message.version();
    const bool client_keeps_alive = request.message.keep_alive();
    const bool is_head = request.message.method() == bh::verb::head;

    Response response;
    bool failed = false;
    try {
      auto pending = (*handler_)(request);
      response = co_await std::move(pending);
    } catch (...) {
      failed = true;
    }
    if (failed) response = plain_text(bh::status::internal_server_error, "Internal server error");

    if (response.is_event_stream()) {
      co_await serve_stream(response, version);
      break;
    }
    response.reply.version(version);
    const bool keep = client_keeps_alive && reusable && !stopping_;
    response.reply.keep_alive(keep);
    if (!co_await write_reply(response, is_head) || !keep) {
      linger = !reusable;
      break;
    }
  }
  co_await finish(linger);
  if (on_end_) std::exchange(on_end_, nullptr)();
}

asio::awaitable<bool> Connection::write_reply(Response& response, bool head_only) {
  response.reply.prepare_payload();
  stream_.expires_after(limits_.write_deadline);
  boost::system::error_code ec;
  if (head_only) {
    // The answer to HEAD carries the length of the body it does not send.
    bh::response_serializer<bh::string_body> serializer(response.reply);
    std::tie(ec, std::ignore) = co_await bh::async_write_header(stream_, serializer, as_tuple(use_awaitable));
  } else {
    std::tie(ec, std::ignore) = co_await bh::async_write(stream_, response.reply, as_tuple(use_awaitable));
  }
  stream_.expires_never();
  co_return !ec;
}

asio::awaitable<void> Connection::serve_stream(Response& response, unsigned version) {
  auto& head = response.reply;
  head.version(version);
  head.keep_alive(false);  // the connection ends with the stream
  const bool chunked = version >= 11;
  if (chunked) head.chunked(true);
  head.body().clear();

  bh::response_serializer<bh::string_body> serializer(head);
  stream_.expires_after(limits_.write_deadline);
  auto [ec, n] = co_await bh::async_write_header(stream_, serializer, as_tuple(use_awaitable));
  stream_.expires_never();
  if (ec) co_return;

  phase_ = Phase::streaming;
  stream_session_ =
      std::make_shared<EventStreamSession>(shared_from_this(), stream_, std::move(response.events), limits_, chunked);
  // The session holds this connection: let it go when the stream ends, and
  // also when this task is destroyed unfinished (its runtime torn down).
  struct Release {
    std::shared_ptr<EventStreamSession>& session;
    ~Release() { session.reset(); }
  } release{stream_session_};
  if (stopping_) stream_session_->end();
  co_await stream_session_->run();
}

asio::awaitable<void> Connection::finish(bool linger) {
  beast::error_code ec;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (linger && !ec) {
    std::array<char, kReadChunk> sink;
    stream_.expires_after(kLingerTime);
    while (true) {
      auto [rec, n] = co_await stream_.async_read_some(asio::buffer(sink), as_tuple(use_awaitable));
      if (rec) break;
    }
  }
  stream_.close();
}

}  // namespace vanto::http

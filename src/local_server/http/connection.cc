#include "local_server/http/connection.h"

#include <array>
#include <exception>
#include <optional>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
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

// A body that finds no room in the budget waits this long, looking again
// at each step, for the connections asked to end to give theirs back.
constexpr std::chrono::milliseconds kBodyRoomWait{1000};
constexpr std::chrono::milliseconds kBodyRoomStep{10};

bool is_http_parse_error(const beast::error_code& ec) {
  return ec.category() == bh::make_error_code(bh::error::bad_method).category() && ec != bh::error::end_of_stream &&
         ec != bh::error::partial_message;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The refusal of a request whose framing cannot be trusted: any transfer
// coding but "chunked" alone (the body's end would be guessed, and the rest
// read as another request), or HTTP/1.1 without Host.
std::optional<Response> framing_refusal(const bh::request_parser<bh::string_body>::value_type& head) {
  bool any_coding = false;
  std::size_t chunked = 0, codings = 0;
  for (auto [it, end] = head.equal_range(bh::field::transfer_encoding); it != end; ++it) {
    any_coding = true;
    std::string_view list(it->value().data(), it->value().size());
    while (true) {
      const std::size_t comma = list.find(',');
      const std::string_view coding = trimmed(list.substr(0, comma));
      if (!coding.empty()) {
        ++codings;
        if (beast::iequals(coding, "chunked")) ++chunked;
      }
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  if (any_coding && !(codings == 1 && chunked == 1)) {
    return plain_text(bh::status::not_implemented, "Transfer-Encoding not supported");
  }
  if (head.version() >= 11 && head.find(bh::field::host) == head.end()) {
    return plain_text(bh::status::bad_request, "Missing Host header");
  }
  return std::nullopt;
}

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket, std::shared_ptr<const RequestHandler> handler,
                       const ServerLimits& limits, std::shared_ptr<ConnectionTable> table,
                       std::shared_ptr<ConnectionTable::Slot> slot, std::function<void()> on_end)
    : stream_(std::move(socket)),
      handler_(std::move(handler)),
      limits_(limits),
      table_(std::move(table)),
      slot_(std::move(slot)),
      on_end_(std::move(on_end)) {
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

void Connection::end_if_waiting() {
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    if (self->phase_ == Phase::waiting || self->phase_ == Phase::reading_body) {
      // Shut, not only cancelled: a read of a header or body is several
      // reads, and the one after a cancelled gap would wait on.
      self->stopping_ = true;
      beast::error_code ec;
      self->stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ec);
      self->stream_.cancel();
    } else {
      self->table_->end_declined(*self->slot_);
    }
  });
}

void Connection::mark_waiting(bool waiting) {
  slot_->waiting_since.store(waiting ? waiting_mark() : 0, std::memory_order_relaxed);
}

asio::awaitable<bool> Connection::reserve_body_room(std::size_t bytes) {
  if (table_->reserve_body(*slot_, bytes)) co_return true;
  asio::steady_timer step(stream_.get_executor());
  for (auto waited = std::chrono::milliseconds(0); waited < kBodyRoomWait && !stopping_; waited += kBodyRoomStep) {
    step.expires_after(kBodyRoomStep);
    co_await step.async_wait(as_tuple(use_awaitable));
    if (!stopping_ && table_->reserve_body(*slot_, bytes)) co_return true;
  }
  table_->give_up_body(*slot_);
  co_return false;
}

asio::awaitable<void> Connection::run(std::shared_ptr<Connection> /*keeps this alive*/) {
  bool first = true;
  bool linger = false;
  while (!stopping_) {
    phase_ = Phase::waiting;
    if (!first) mark_waiting(true);  // a new connection waits from its admission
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
    std::optional<Response> refusal;
    if (hec == bh::error::header_limit) {
      refusal = plain_text(bh::status::request_header_fields_too_large, "Request header fields too large");
    } else if (is_http_parse_error(hec)) {
      refusal = plain_text(bh::status::bad_request, "Malformed HTTP request");
    } else if (hec) {
      break;  // the client went, was too slow, was asked to make room, or the server stops
    } else {
      refusal = framing_refusal(parser.get());
    }
    if (refusal) {
      refusal->reply.keep_alive(false);
      phase_ = Phase::handling;
      mark_waiting(false);
      co_await write_reply(*refusal, false);
      linger = true;
      break;
    }

    // The body is read before the handler runs; one that cannot be read
    // whole is marked for the body readers, and the connection ends after
    // the reply because the rest of the stream is not a request. Its room
    // in the budget is held until the request is done with.
    struct BodyRoom {
      ConnectionTable& table;
      ConnectionTable::Slot& slot;
      ~BodyRoom() { table.release_body(slot); }
    } body_room{*table_, *slot_};
    Request request;
    bool reusable = true;
    const auto& head = parser.get();
    if (auto length = parser.content_length(); length && *length > limits_.body_limit) {
      request.body_status = BodyStatus::too_large;
      reusable = false;
    } else if (!parser.is_done()) {
      phase_ = Phase::reading_body;
      const std::size_t room = parser.content_length().value_or(limits_.body_limit);
      if (!co_await reserve_body_room(room)) {
        if (stopping_) break;
        Response busy = plain_text(bh::status::service_unavailable, "Server busy; try again");
        busy.reply.set(bh::field::retry_after, "1");
        busy.reply.keep_alive(false);
        phase_ = Phase::handling;
        mark_waiting(false);
        co_await write_reply(busy, false);
        linger = true;
        break;
      }
      parser.body_limit(room);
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
        break;  // the client went, was too slow or was asked to make room: nobody to answer
      }
    }
    phase_ = Phase::handling;  // from here on the request is in flight and gets its reply
    mark_waiting(false);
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

    if (response.is_event_stream() && !table_->open_stream(*slot_)) {
      response = plain_text(bh::status::service_unavailable, "Too many event streams");
      response.reply.set(bh::field::retry_after, "10");
      reusable = false;
    }
    if (response.is_event_stream()) {
      co_await serve_stream(response, version);
      table_->close_stream(*slot_);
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

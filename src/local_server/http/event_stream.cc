#include "local_server/http/event_stream.h"

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>

namespace vanto::http {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

EventStreamSession::EventStreamSession(std::shared_ptr<void> owner, boost::beast::tcp_stream& stream,
                                       EventSource events, const ServerLimits& limits, bool chunked)
    : owner_(std::move(owner)),
      stream_(stream),
      events_(std::move(events)),
      limits_(limits),
      chunked_(chunked),
      wake_(stream.get_executor()),
      room_(stream.get_executor()) {}

void EventStreamSession::end() {
  stopping_ = true;
  wake_.cancel();
}

asio::awaitable<void> EventStreamSession::run() {
  auto self = shared_from_this();
  asio::co_spawn(stream_.get_executor(), watch_client(self), asio::detached);
  asio::co_spawn(stream_.get_executor(), pump(self), asio::bind_cancellation_slot(pump_cancel_.slot(), asio::detached));

  Clock::time_point last_write = Clock::now();
  while (!ended()) {
    if (pending_) {
      std::string text = std::move(*pending_);
      pending_.reset();
      room_.cancel();
      if (!co_await write(text)) break;
      last_write = Clock::now();
      continue;
    }
    // Nothing to send: sleep until the keep-alive is due or something wakes us.
    Clock::time_point due = last_write + limits_.keep_alive_interval;
    wake_.expires_at(due);
    co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
    if (!ended() && !pending_ && Clock::now() >= due) {
      if (!co_await write(kSseKeepAlive)) break;
      last_write = Clock::now();
    }
  }

  // The source may be waiting for a message that never comes; its
  // subscription (and what it holds) must go now.
  pump_cancel_.emit(asio::cancellation_type::terminal);
  room_.cancel();
  if (chunked_ && !client_gone_ && !write_failed_) {
    stream_.expires_after(limits_.write_deadline);
    co_await asio::async_write(stream_, boost::beast::http::make_chunk_last(), asio::as_tuple(asio::use_awaitable));
  }
  stream_.expires_never();
}

asio::awaitable<bool> EventStreamSession::write(std::string_view text) {
  stream_.expires_after(limits_.write_deadline);
  boost::system::error_code ec;
  if (chunked_) {
    std::tie(ec, std::ignore) = co_await asio::async_write(stream_, boost::beast::http::make_chunk(asio::buffer(text)),
                                                           asio::as_tuple(asio::use_awaitable));
  } else {
    std::tie(ec, std::ignore) =
        co_await asio::async_write(stream_, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  }
  stream_.expires_never();
  if (ec) write_failed_ = true;
  co_return !ec;
}

asio::awaitable<void> EventStreamSession::pump(std::shared_ptr<EventStreamSession> /*keeps this alive*/) {
  while (!ended()) {
    std::optional<SseEvent> event;
    bool failed = false;
    try {
      auto next = events_();
      event = co_await std::move(next);
    } catch (...) {
      failed = true;  // a source that throws has ended, like one that says so
    }
    if (failed || !event) {
      source_done_ = true;
      wake_.cancel();
      co_return;
    }
    pending_ = sse_event_text(*event);
    wake_.cancel();
    // One event at a time: while the client is slow, later messages wait in
    // the source, which decides what a laggard loses.
    while (pending_ && !ended()) {
      room_.expires_at(Clock::time_point::max());
      co_await room_.async_wait(asio::as_tuple(asio::use_awaitable));
      if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
    }
  }
}

asio::awaitable<void> EventStreamSession::watch_client(std::shared_ptr<EventStreamSession> /*keeps this alive*/) {
  // A stream's client sends nothing more; what it does send is dropped. The
  // read ends when the client closes, or when the connection is closed.
  std::array<char, 512> sink;
  while (true) {
    auto [ec, n] = co_await stream_.socket().async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    if (ec) break;
  }
  client_gone_ = true;
  wake_.cancel();
}

}  // namespace vanto::http

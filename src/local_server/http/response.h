// What a handler answers: a complete reply, or the head of a server-sent
// event stream together with the source of its events.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vanto::http {

namespace bh = boost::beast::http;

// One server-sent event: written as "event: NAME", one "data: " line per
// line of `data`, and an empty line.
struct SseEvent {
  std::string event;
  std::string data;
};

// The events of one stream. The connection awaits it again after each event
// it wrote; nothing ends the stream. Its awaiting is cancelled (terminal
// cancellation) when the stream ends for another reason (the client went,
// a write failed, the server stops), so it must answer cancellation.
using EventSource = std::function<boost::asio::awaitable<std::optional<SseEvent>>()>;

struct Response {
  // The reply; for an event stream its status and header fields (the body
  // is not sent).
  bh::response<bh::string_body> reply;
  // Set for an event stream.
  EventSource events;

  bool is_event_stream() const { return static_cast<bool>(events); }
};

// A reply with a body of `content_type`.
Response text_reply(bh::status status, std::string_view content_type, std::string body);
// "text/plain; charset=utf-8".
Response plain_text(bh::status status, std::string body);
// "application/json"; `json` is the compact JSON text.
Response json_reply(bh::status status, std::string json);
// No body at all.
Response empty_reply(bh::status status);
// A 200 event stream with "content-type" "text/event-stream" and
// "cache-control" "no-cache".
Response event_stream(EventSource events);

// The SSE text of one event.
std::string sse_event_text(const SseEvent& e);
// The keep-alive comment.
inline constexpr std::string_view kSseKeepAlive = ": ping\n\n";

}  // namespace vanto::http

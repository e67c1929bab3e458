/*
 * Builds the Response values that handlers return and the text form of a stream's events. Complete
 * replies with a body go through text_reply; event_stream instead sets only the head and stores
 * the source, whose presence is what makes is_event_stream true.
 */
#include "local_server/http/response.h"

#include <boost/beast/http/field.hpp>

namespace vanto::http {

Response text_reply(bh::status status, std::string_view content_type, std::string body) {
  Response r;
  r.reply.result(status);
  r.reply.set(bh::field::content_type, content_type);
  r.reply.body() = std::move(body);
  return r;
}

Response plain_text(bh::status status, std::string body) {
  return text_reply(status, "text/plain; charset=utf-8", std::move(body));
}

Response json_reply(bh::status status, std::string json) {
  return text_reply(status, "application/json", std::move(json));
}

Response empty_reply(bh::status status) {
  Response r;
  r.reply.result(status);
  return r;
}

Response event_stream(EventSource events) {
  Response r;
  r.reply.result(bh::status::ok);
  r.reply.set(bh::field::content_type, "text/event-stream");
  r.reply.set(bh::field::cache_control, "no-cache");
  r.events = std::move(events);
  return r;
}

std::string sse_event_text(const SseEvent& e) {
  std::string out;
  // The 16 is the exact overhead for one-line data: "event: " 7, "data: " 6 and three line breaks.
  out.reserve(e.event.size() + e.data.size() + 16);
  out += "event: ";
  out += e.event;
  out += '\n';
  // A line break inside the data would end the field; each line gets its own.
  std::string_view data = e.data;
  // The break comes after the write, so empty data still gets one "data: " line, and "a\n" gives
  // two, the second empty.
  while (true) {
    std::size_t nl = data.find('\n');
    out += "data: ";
    out += data.substr(0, nl);
    out += '\n';
    if (nl == std::string_view::npos) break;
    data.remove_prefix(nl + 1);
  }
  out += '\n';
  return out;
}

}  // namespace vanto::http

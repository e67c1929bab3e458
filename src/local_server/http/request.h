// One HTTP request as a handler sees it: the parsed message, whether its
// body could be read whole, the connection's remote address and the path
// parameters the router found.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace vanto::http {

namespace bh = boost::beast::http;

// Whether the body in `message` is the whole body the client sent. The
// connection reads a body before the handler runs, but a handler that does
// not look at the body ignores a refused one; the body readers
// (json_body.h, multipart.h) turn the refusal into their reply.
enum class BodyStatus {
  complete,
  too_large,   // longer than the body limit; not read (message body empty)
  unreadable,  // malformed framing (a bad chunk); `body_error` says why
};

struct Request {
  bh::request<bh::string_body> message;
  BodyStatus body_status = BodyStatus::complete;
  std::string body_error;  // set when unreadable
  // The connection's peer; the unspecified address (0.0.0.0 port 0) when
  // the system could not tell it.
  boost::asio::ip::tcp::endpoint remote;
  // Set by the router: name and percent-decoded value of each `{name}`
  // segment of the matched route, in path order.
  std::vector<std::pair<std::string, std::string>> params;

  // The target before any "?", as sent (not decoded).
  std::string_view path() const;
  // The target after the first "?", or empty.
  std::string_view query() const;
  // The value of path parameter `name`, or nullptr.
  const std::string* param(std::string_view name) const;
};

}  // namespace vanto::http

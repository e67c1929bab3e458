/*
 * Adds CORS headers to replies for pages whose origin is accepted and answers preflight requests
 * itself. check_origin_and_cors wraps the next handler, and for each request cors_layer first
 * settles the origin through allowed_origin, then either replies 204 or awaits the wrapped handler
 * and decorates its reply. The decision is purely textual: the header value is lower-cased,
 * matched against the webview origins, then split into scheme, host and port, and the host is
 * compared with loopback, mDNS and private IPv4 forms. No name is resolved and no state is kept
 * between requests.
 */
#include "local_server/origin_layer.h"

#include <algorithm>
#include <memory>

#include <boost/beast/http/field.hpp>

#include "config/asset_store.h"

namespace vanto {

namespace {

namespace bh = http::bh;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The three origins the program's own windows load their pages under,
// from the asset scheme's name.
bool is_webview_origin(std::string_view lower) {
  const std::string_view app = kAppOrigin;  // "<scheme>://localhost"
  const std::string_view scheme = app.substr(0, app.find("://"));
  const std::string host = std::string(scheme) + ".localhost";
  return lower == app || lower == "http://" + host || lower == "https://" + host;
}

// A port after a colon: digits, one leading "+" allowed, at most 65535.
bool is_valid_port(std::string_view p) {
  if (p.starts_with('+')) p.remove_prefix(1);
  if (p.empty() || !std::all_of(p.begin(), p.end(), is_digit)) return false;
  // Leading zeros are dropped so that the length can stand for magnitude: "00080" becomes "80".
  // When the port is all zeros the search returns npos, which std::min turns into the full size,
  // leaving an empty text that passes.
  p.remove_prefix(std::min(p.find_first_not_of('0'), p.size()));
  // With equal lengths, text order is numeric order, so "65535" passes and "65536" does not,
  // without converting a number that could overflow.
  return p.size() < 5 || (p.size() == 5 && p <= "65535");
}

// A dotted quad of decimal octets in a private IPv4 network.
bool is_private_ipv4(std::string_view host) {
  int octets[4];
  int n = 0;
  std::size_t i = 0;
  while (n < 4) {
    std::size_t j = i;
    while (j < host.size() && is_digit(host[j])) ++j;
    // At most three digits are taken per octet, so v stays at 999 or below before the range check.
    // A leading zero does not mean octal: "010" reads as 10.
    if (j == i || j - i > 3) return false;
    int v = 0;
    for (std::size_t k = i; k < j; ++k) v = v * 10 + (host[k] - '0');
    if (v > 255) return false;
    octets[n++] = v;
    if (n == 4) {
      // The fourth octet must end the host, so "10.0.0.1.example" is refused although it starts
      // like a private address.
      if (j != host.size()) return false;
      break;
    }
    if (j >= host.size() || host[j] != '.') return false;
    i = j + 1;
  }
  return octets[0] == 10 || (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31) ||
         (octets[0] == 192 && octets[1] == 168);
}

bool is_allowed_host(std::string_view host, bool bracketed) {
  // Text comparison only: the long spelling of the IPv6 loopback address does not match.
  if (bracketed) return host == "::1";
  return host == "localhost" || host == "127.0.0.1" || is_mdns_host_name(host) || is_private_ipv4(host);
}

// The handler comes in as a shared_ptr by value, so the coroutine frame keeps it alive across
// suspension. The request is only referenced and must outlive the awaitable.
boost::asio::awaitable<http::Response> cors_layer(std::shared_ptr<const http::RequestHandler> inner,
                                                  http::Request& request) {
  // Taken before the inner handler runs, because that handler receives the request as mutable.
  const std::optional<std::string> origin = allowed_origin(request);
  if (request.message.method() == bh::verb::options) {
    http::Response r = http::empty_reply(bh::status::no_content);
    if (origin) apply_cors_headers(r, *origin);
    co_return r;
  }
  http::Response r = co_await (*inner)(request);
  if (origin) apply_cors_headers(r, *origin);
  co_return r;
}

}  // namespace

bool is_mdns_host_name(std::string_view host) noexcept {
  constexpr std::string_view kSuffix = ".local";
  // Seven bytes is ".local" plus a label of one character.
  if (host.size() < 7 || !host.ends_with(kSuffix)) return false;
  std::string_view labels = host.substr(0, host.size() - kSuffix.size());
  while (true) {
    const std::size_t dot = labels.find('.');
    const std::string_view label = labels.substr(0, dot);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return is_alnum(c) || c == '-'; })) return false;
    if (dot == std::string_view::npos) return true;
    // Steps past the dot. For "a..local" the labels are "a." and the next round sees an empty
    // label, which is refused.
    labels.remove_prefix(dot + 1);
  }
}

bool is_allowed_origin(std::string_view origin) {
  const std::string lower = ascii_lower(origin);
  // Tested before the scheme check, since the app's own scheme is neither http nor https and would
  // be turned away there.
  if (is_webview_origin(lower)) return true;
  std::string_view authority = lower;
  if (authority.starts_with("http://")) {
    authority.remove_prefix(7);
  } else if (authority.starts_with("https://")) {
    authority.remove_prefix(8);
  } else {
    return false;
  }
  if (authority.empty() || authority.find_first_of(" \t#/?@\\") != std::string_view::npos) return false;

  std::string_view host;
  std::optional<std::string_view> port;
  bool bracketed = false;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:8080" the closing bracket is at index 4, giving host "::1" and leaving ":8080" as
    // the rest.
    host = authority.substr(1, close - 1);
    bracketed = true;
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  // A colon with nothing after it yields a present but empty port, which fails here; a missing
  // port is fine.
  if (port && !is_valid_port(*port)) return false;
  return is_allowed_host(host, bracketed);
}

std::optional<std::string> allowed_origin(const http::Request& request) {
  auto it = request.message.find(bh::field::origin);
  if (it == request.message.end()) return std::nullopt;
  const std::string_view value(it->value().data(), it->value().size());
  const bool text = std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
  if (value.empty() || !text || !is_allowed_origin(value)) return std::nullopt;
  // Returns the value with its original case, not the lower-cased form used for matching, because
  // the browser compares the echoed origin with its own.
  return std::string(value);
}

void apply_cors_headers(http::Response& response, std::string_view origin) {
  auto& reply = response.reply;
  reply.set(bh::field::access_control_allow_origin, origin);
  reply.set(bh::field::vary, "Origin");
  reply.set(bh::field::access_control_allow_headers, "authorization, content-type");
  reply.set(bh::field::access_control_allow_methods, "GET, POST, OPTIONS");
}

http::RequestHandler check_origin_and_cors(http::RequestHandler inner) {
  auto shared = std::make_shared<const http::RequestHandler>(std::move(inner));
  return [shared](http::Request& request) { return cors_layer(shared, request); };
}

}  // namespace vanto

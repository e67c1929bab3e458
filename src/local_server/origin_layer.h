// The layer every LAN route and the web application pass first: which
// browser pages may call the server from another origin (the program's own
// webview, loopback, private IPv4 networks and mDNS names), the CORS
// headers that tell them so, and the answer to every preflight.
//
// An origin that is not allowed is still served; its replies only lack the
// CORS headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "local_server/http/handler.h"
#include "local_server/http/response.h"

namespace vanto {

// One or more dot-separated labels of ASCII letters, digits and "-" (none
// empty, none beginning or ending with "-"), then ".local"; 7 bytes at least.
bool is_mdns_host_name(std::string_view host) noexcept;

// Whether a browser page of `origin` (the header's value as sent) may read
// the server's replies.
bool is_allowed_origin(std::string_view origin);

// The request's `origin` header when it is usable header text and allowed.
std::optional<std::string> allowed_origin(const http::Request& request);

// access-control-allow-origin (the origin as sent), vary "Origin",
// access-control-allow-headers and -methods; each replaces its namesake.
void apply_cors_headers(http::Response& response, std::string_view origin);

// Wraps `inner`: OPTIONS on any path is answered 204 here (never reaching a
// route or a session gate); every other reply gets the CORS headers when
// the origin is allowed.
http::RequestHandler check_origin_and_cors(http::RequestHandler inner);

}  // namespace vanto

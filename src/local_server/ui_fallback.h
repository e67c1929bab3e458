// The web application for browsers on the LAN: every request that matches
// no API route lands here. Paths under "api/" answer 404 {"problem":"Not
// found"}; files of the embedded bundle are served from memory (never from
// the file system), fingerprinted ones under "_app/immutable/" cached for a
// year and all others revalidated; client-side routes of the application
// fall back to its "index.html".
#pragma once

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "config/asset_store.h"
#include "local_server/http/request.h"
#include "local_server/http/response.h"
#include "local_server/lan_server_state.h"

namespace vanto {

// The asset store's lookup for the LAN: its fallbacks (trailing "/",
// percent-decoding, path + ".html", path + "/index.html", "index.html"),
// the bytes and MIME type, and no content security policy.
std::optional<UiAsset> serve_ui_asset(const AssetStore& store, std::string_view path);

// The reply for a request path (without its query); method, headers and
// body play no part.
http::Response ui_fallback_reply(const AssetResolver& assets, std::string_view path);

boost::asio::awaitable<http::Response> handle_ui_fallback(LanServerState& state, const http::Request& request);

}  // namespace vanto

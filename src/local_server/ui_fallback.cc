#include "local_server/ui_fallback.h"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/beast/http/field.hpp>

#include "common/percent.h"
#include "local_server/lan_replies.h"

namespace vanto {

namespace {

namespace bh = http::bh;

constexpr std::string_view kImmutablePrefix = "_app/immutable/";

bool is_header_value(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

}  // namespace

std::optional<UiAsset> serve_ui_asset(const AssetStore& store, std::string_view path) {
  // The lookup of the program's windows: the same normalisation and the
  // same fallbacks. Only the bytes as packed go out: no policy, no nonces.
  const AppAssetLookup lookup = app_asset_lookup(path);
  const auto& candidates = lookup.keys;
  const auto records = store.iterate();  // sorted by key bytes
  for (const std::string& key : candidates) {
    auto it = std::lower_bound(records.begin(), records.end(), key,
                               [](const AssetRecord& r, const std::string& k) { return r.key < k; });
    if (it == records.end() || it->key != key) continue;
    AssetResponse r = serve_lan_asset(store, key);  // the file itself, with its MIME type
    if (r.status != 200) return std::nullopt;
    return UiAsset{std::move(r.body), std::move(r.mime_type)};
  }
  return std::nullopt;
}

http::Response ui_fallback_reply(const AssetResolver& assets, std::string_view path) {
  path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
  // Tested as the asset store will read it: "/%61pi/..." is an API path too.
  std::string decoded = percent_decode(path);
  std::string_view plain = decoded;
  plain.remove_prefix(std::min(plain.find_first_not_of('/'), plain.size()));
  if (plain.starts_with("api/")) return problem_reply(bh::status::not_found, "Not found");

  for (std::string_view candidate : lan_asset_candidates(path)) {
    std::optional<UiAsset> asset = assets ? assets(candidate) : std::nullopt;
    if (!asset) continue;
    http::Response r;
    r.reply.result(bh::status::ok);
    r.reply.set(bh::field::content_type,
                is_header_value(asset->mime_type) ? std::string_view(asset->mime_type) : "application/octet-stream");
    r.reply.set(bh::field::cache_control,
                candidate.starts_with(kImmutablePrefix) ? "public, max-age=31536000, immutable" : "no-cache");
    r.reply.body() = std::move(asset->bytes);
    return r;
  }
  return http::plain_text(bh::status::not_found, "Local server UI bundle not found (build @vanto/desktop first)");
}

boost::asio::awaitable<http::Response> handle_ui_fallback(LanServerState& state, const http::Request& request) {
  co_return ui_fallback_reply(state.assets, request.path());
}

}  // namespace vanto

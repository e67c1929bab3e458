// The embedded web application: an immutable table of Brotli-compressed
// files that asset-packer generates from the web build at build time, and
// how those files are answered to the program's own windows (with the
// content security policy) and to browsers on the LAN.
//
// Nothing is read from disk at run time and nothing is cached: every get
// decompresses the whole file into a fresh buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vanto {

// One packed file; views into read-only data generated with the table.
struct AssetRecord {
  std::string_view key;     // the URL path with a leading "/": "/index.html"
  std::string_view brotli;  // the file as one plain Brotli stream
  std::size_t size;         // length of the decompressed file
};

// The inline-script hashes of one HTML page.
struct PageHashes {
  std::string_view html_key;
  std::span<const std::string_view> hashes;  // "'sha256-…'", in the page's order
};

// The generated table. Lookup is a perfect hash: the key's hash under
// `seed` picks a displacement pair by g, the pair places the key in a slot,
// the slot names the entry, and the entry's key is compared before use.
struct AssetTable {
  std::span<const AssetRecord> entries;             // sorted by key bytes; this is the table order
  std::uint64_t seed;                               // hash key the displacements were found for
  std::span<const std::uint32_t> displacements;     // (d1, d2) pairs; at least one pair
  std::span<const std::uint32_t> slots;             // slot -> entry index; as many as entries
  std::span<const std::string_view> script_hashes;  // one per ".js" entry, in table order
  std::span<const PageHashes> page_hashes;          // sorted by html_key; pages without inline scripts left out
};

// The three values the perfect hash is built from; shared by asset-packer
// and the lookup so the two always agree.
struct AssetKeyHash {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};
AssetKeyHash hash_asset_key(std::string_view key, std::uint64_t seed) noexcept;
// The slot of a key for a displacement pair, among `slot_count` (> 0) slots.
std::size_t asset_slot(const AssetKeyHash& h, std::uint32_t d1, std::uint32_t d2, std::size_t slot_count) noexcept;

// The table compiled into the program. Declared here, defined by the source
// that asset-packer generates (library vanto_assets, or a test's fixture).
const AssetTable& packed_assets();

// Read-only, so any thread may use it at any time.
class AssetStore {
 public:
  // `table` must outlive the store; generated tables are static data.
  explicit AssetStore(const AssetTable& table) noexcept : table_(&table) {}
  AssetStore(const AssetTable&&) = delete;

  // The decompressed bytes, or nothing when the key is absent or its
  // stream does not decode to exactly the recorded size.
  std::optional<std::string> get(std::string_view key) const;
  // Every record in table order.
  std::span<const AssetRecord> iterate() const noexcept { return table_->entries; }
  // The global script hashes followed by the page's own; just the global
  // ones for a key that has no inline scripts.
  std::vector<std::string_view> policy_hashes(std::string_view html_key) const;

 private:
  const AssetRecord* find(std::string_view key) const noexcept;

  const AssetTable* table_;
};

// A content security policy as a directive map: directives in the order
// they are rendered, each with its sources in order.
struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct CspPolicy {
  std::vector<CspDirective> directives;

  // The sources of a directive, or nullptr when the policy lacks it.
  const std::vector<std::string>* find(std::string_view name) const noexcept;
  // The sources of a directive, appended empty when missing.
  std::vector<std::string>& sources(std::string_view name);
  // "name src src; name src": the header value.
  std::string render() const;
};

// Placeholders the web build writes where a page's script and style
// elements take a nonce; every occurrence becomes its own fresh number.
inline constexpr std::string_view kScriptNonceToken = "__VANTO_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceToken = "__VANTO_STYLE_NONCE__";

// The origin of pages the program's windows load from the asset scheme.
inline constexpr std::string_view kAppOrigin = "vanto://localhost";

// One HTTP answer. Content-Type is `mime_type`; `headers` holds the others.
struct AssetResponse {
  int status = 200;
  std::string body;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of a header (exact name), or nullptr.
  const std::string* header(std::string_view name) const noexcept;
};

// How a request of the program's windows is looked up: one trailing "/"
// dropped, percent-decoded (invalid UTF-8 becomes U+FFFD), an empty path
// taken as "index.html"; then the keys tried in order: the path, path +
// ".html", path + "/index.html" and "/index.html".
struct AppAssetLookup {
  std::string path;  // normalised, without its leading "/"
  std::array<std::string, 4> keys;
};
AppAssetLookup app_asset_lookup(std::string_view url_path);

// A request of the program's own windows. `url_path` is the URL's path
// without query or fragment. Drops one trailing "/", percent-decodes
// (invalid UTF-8 becomes U+FFFD), takes an empty path as "index.html",
// then tries the path, path + ".html", path + "/index.html" and
// "index.html". HTML pages get fresh nonces in place of the tokens and a
// Content-Security-Policy header: `policy` with the page's nonces and
// hashes added to script-src and style-src. Every answer found carries
// Access-Control-Allow-Origin: kAppOrigin; when nothing is found the
// answer is 500 with the error as plain text.
AssetResponse serve_app_asset(const AssetStore& store, std::string_view url_path, const CspPolicy& policy);

// The names a LAN browser's path (its leading "/" dropped) is looked up
// under, in order: "index.html" for an empty path, the path alone when it
// has a ".", else the path and then "index.html". Views of `path` or of
// static text.
std::vector<std::string_view> lan_asset_candidates(std::string_view path);

// A request of a LAN browser (`path` without the query). Leading "/" are
// dropped; "api/…" answers 404 {"problem":"Not found"}; otherwise the path
// (and for a path without a "." then "index.html"; for an empty path only
// "index.html") is looked up as it is. Cache-Control is
// "public, max-age=31536000, immutable" for a file found under
// "_app/immutable/" and "no-cache" for every other; no policy header.
// When nothing is found: 404 with a plain-text message.
AssetResponse serve_lan_asset(const AssetStore& store, std::string_view path);

}  // namespace vanto

/*
 * Finds packed files by URL path, decompresses them and wraps them as HTTP answers. Both serving
 * functions turn the request path into candidate keys, ask AssetStore::get for them in order and
 * take the first hit; get relies on find, which hashes the key to a single table entry and
 * compares the stored key. HTML pages for the program's windows also get nonces and a policy
 * header, while LAN answers get a cache rule instead. The table is never written to, and each
 * answer owns its body.
 */
#include "config/asset_store.h"

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "common/percent.h"
#include "common/utf8.h"

namespace vanto {
namespace {

// Assembles the value byte by byte, so it is the same on any host byte order: 78 56 34 12 gives
// 0x12345678. Widening before the shift keeps the top byte out of the sign bit of an int.
std::uint32_t load_le32(const unsigned char* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool ends_with_html(std::string_view key) { return key.ends_with(".html"); }

// The text after the last "." of the last path segment, lower-cased.
std::string extension_of(std::string_view key) {
  // Cutting at the last slash first keeps a dot in a directory name from counting: "/v1.2/readme"
  // has no extension, while "/a/x.tar.GZ" gives "gz".
  const std::size_t slash = key.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

// The magic strings are written as sv literals, which keep embedded zero bytes in their length;
// plain C strings would be cut at the first one.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view mime;
};

using namespace std::string_view_literals;

// Binary formats with distinctive magic numbers only: text formats are left
// to the extension, so a script or stylesheet is never taken for something else.
constexpr Signature kSignatures[] = {
    {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    {0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {8, "WEBP"sv, "image/webp"},  // after "RIFF" and a length
    {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    {4, "ftypavif"sv, "image/avif"},
    {0, "wOF2"sv, "font/woff2"},
    {0, "wOFF"sv, "font/woff"},
    {0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    {0, "OTTO"sv, "font/otf"},
    {0, "%PDF-"sv, "application/pdf"},
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "\x1F\x8B"sv, "application/gzip"},
    {0,
     "\x00"
     "asm"sv,
     "application/wasm"},
    {0, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    {0, "OggS"sv, "audio/ogg"},
};

// Extensions are stored in lower case without the dot, the form extension_of returns, because they
// are compared exactly.
struct Extension {
  std::string_view ext;
  std::string_view mime;
};

constexpr Extension kExtensions[] = {
    {"avif", "image/avif"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"map", "application/json"},
    {"mjs", "text/javascript"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"ogg", "audio/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
};

// Content wins over the name: PNG bytes under "/logo.jpg" are reported as image/png. The extension
// decides only when no signature matches, and an unknown or absent one gives
// application/octet-stream.
std::string_view mime_type_for(std::string_view key, std::string_view bytes) {
  const std::string ext = extension_of(key);
  // An SVG is text that may begin like any XML document; only its name says what it is.
  if (ext != "svg") {
    for (const Signature& s : kSignatures) {
      // The size test has to come first, since substr throws when the offset lies past the end.
      // WEBP at offset 8 needs at least 12 bytes.
      if (bytes.size() >= s.offset + s.magic.size() && bytes.substr(s.offset, s.magic.size()) == s.magic) {
        return s.mime;
      }
    }
  }
  for (const Extension& e : kExtensions) {
    if (e.ext == ext) return e.mime;
  }
  return "application/octet-stream";
}

std::uint64_t random_u64() {
  // sodium_init returns 1 when the library was already set up, so any value from 0 counts as
  // success. The static runs it once, even with concurrent first callers.
  static const bool ready = sodium_init() >= 0;
  assert(ready);
  (void)ready;
  std::uint64_t n;
  randombytes_buf(&n, sizeof n);
  return n;
}

// Replaces every occurrence of `token` by a fresh number, collecting the numbers.
void fill_nonces(std::string& text, std::string_view token, std::vector<std::string>& nonces) {
  // The token must not be empty, because find would then match at every step and the loop would
  // never end.
  std::size_t pos = 0;
  while ((pos = text.find(token, pos)) != std::string::npos) {
    std::string nonce = std::to_string(random_u64());
    text.replace(pos, token.size(), nonce);
    // Continuing after the inserted number keeps the search from scanning it again.
    pos += nonce.size();
    nonces.push_back(std::move(nonce));
  }
}

void add_page_sources(CspPolicy& policy, std::string_view directive, const std::vector<std::string>& nonces,
                      const std::vector<std::string_view>& hashes) {
  // Returning early leaves the directive untouched, or absent. Otherwise sources() would append an
  // empty one.
  if (nonces.empty() && hashes.empty()) return;
  std::vector<std::string>& sources = policy.sources(directive);
  // A directive that was just created has no sources, and it replaces default-src for its kind of
  // resource, so the page's own origin must be admitted explicitly.
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.insert(sources.begin(), "'self'");
  for (const std::string& n : nonces) sources.push_back("'nonce-" + n + "'");
  for (std::string_view h : hashes) sources.emplace_back(h);
}

AssetResponse text_response(int status, std::string body, std::string mime_type) {
  AssetResponse r;
  r.status = status;
  r.body = std::move(body);
  r.mime_type = std::move(mime_type);
  return r;
}

}  // namespace

AssetKeyHash hash_asset_key(std::string_view key, std::uint64_t seed) noexcept {
  unsigned char k[crypto_shorthash_siphashx24_KEYBYTES] = {};
  // The seed fills the first 8 key bytes, lowest byte first, and the rest stay zero. Packer and
  // lookup must agree on this layout and on which output bytes form g, f1 and f2, or the
  // displacements no longer fit.
  for (int i = 0; i < 8; ++i) k[i] = static_cast<unsigned char>(seed >> (8 * i));
  unsigned char out[crypto_shorthash_siphashx24_BYTES];
  crypto_shorthash_siphashx24(out, reinterpret_cast<const unsigned char*>(key.data()), key.size(), k);
  return AssetKeyHash{load_le32(out), load_le32(out + 4), load_le32(out + 8)};
}

std::size_t asset_slot(const AssetKeyHash& h, std::uint32_t d1, std::uint32_t d2, std::size_t slot_count) noexcept {
  assert(slot_count > 0);
  // d1 and d2 are below the slot count, so 64 bits never overflow.
  const std::uint64_t v = std::uint64_t{d2} + std::uint64_t{h.f1} * d1 + h.f2;
  // For f1 = 5, f2 = 7, d1 = 2, d2 = 1 and 4 slots, v is 1 + 10 + 7 = 18, which gives slot 2.
  return static_cast<std::size_t>(v % slot_count);
}

const AssetRecord* AssetStore::find(std::string_view key) const noexcept {
  const AssetTable& t = *table_;
  // This also protects the two modulo operations below from a zero divisor.
  if (t.entries.empty() || t.displacements.size() < 2) return nullptr;
  assert(t.slots.size() == t.entries.size());
  const AssetKeyHash h = hash_asset_key(key, t.seed);
  const std::size_t pair = h.g % (t.displacements.size() / 2);
  const std::size_t slot = asset_slot(h, t.displacements[2 * pair], t.displacements[2 * pair + 1], t.slots.size());
  const std::uint32_t index = t.slots[slot];
  if (index >= t.entries.size()) return nullptr;
  const AssetRecord& r = t.entries[index];
  // Any text hashes to some slot, so an absent key lands on an unrelated entry; only this
  // comparison tells the two apart.
  return r.key == key ? &r : nullptr;
}

std::optional<std::string> AssetStore::get(std::string_view key) const {
  const AssetRecord* r = find(key);
  if (!r) return std::nullopt;
  // One spare byte, so that a stream longer than recorded shows up as not finished.
  std::string out(r->size + 1, '\0');
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> dec(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!dec) return std::nullopt;
  std::size_t in_left = r->brotli.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(r->brotli.data());
  std::size_t out_left = out.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  const BrotliDecoderResult res =
      BrotliDecoderDecompressStream(dec.get(), &in_left, &in, &out_left, &next_out, nullptr);
  // For a recorded size of 100 the buffer holds 101 bytes and a correct stream leaves exactly 1. A
  // shorter one leaves more, a longer one leaves 0 or asks for more room, and trailing input shows
  // in in_left.
  if (res != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0 || out_left != 1) return std::nullopt;
  out.resize(r->size);
  return out;
}

std::vector<std::string_view> AssetStore::policy_hashes(std::string_view html_key) const {
  const AssetTable& t = *table_;
  std::vector<std::string_view> out(t.script_hashes.begin(), t.script_hashes.end());
  // The binary search depends on page_hashes being sorted by html_key. The returned views point
  // into the table, not into the store.
  const auto page = std::lower_bound(t.page_hashes.begin(), t.page_hashes.end(), html_key,
                                     [](const PageHashes& p, std::string_view k) { return p.html_key < k; });
  if (page != t.page_hashes.end() && page->html_key == html_key) {
    out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  }
  return out;
}

const std::vector<std::string>* CspPolicy::find(std::string_view name) const noexcept {
  for (const CspDirective& d : directives) {
    if (d.name == name) return &d.sources;
  }
  return nullptr;
}

std::vector<std::string>& CspPolicy::sources(std::string_view name) {
  for (CspDirective& d : directives) {
    if (d.name == name) return d.sources;
  }
  // Appending may move the directives, so a reference returned by an earlier call must not be used
  // after this one.
  return directives.emplace_back(CspDirective{std::string(name), {}}).sources;
}

std::string CspPolicy::render() const {
  std::string out;
  for (const CspDirective& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

const std::string* AssetResponse::header(std::string_view name) const noexcept {
  for (const auto& [k, v] : headers) {
    if (k == name) return &v;
  }
  return nullptr;
}

AppAssetLookup app_asset_lookup(std::string_view url_path) {
  std::string_view raw = url_path;
  // The slash is dropped before decoding, so an encoded "%2F" at the end stays part of the path.
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = utf8::repair(percent_decode(raw));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // "/docs/" gives "/docs", "/docs.html", "/docs/index.html" and "/index.html". The keys must be
  // built before path is moved from in the return statement.
  std::array<std::string, 4> keys{"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  return {std::move(path), std::move(keys)};
}

AssetResponse serve_app_asset(const AssetStore& store, std::string_view url_path, const CspPolicy& policy) {
  const AppAssetLookup lookup = app_asset_lookup(url_path);
  const std::string& path = lookup.path;
  std::optional<std::string> bytes;
  std::string_view key;
  for (const std::string& c : lookup.keys) {
    if ((bytes = store.get(c))) {
      // A view into lookup.keys, valid because lookup lives until the function returns.
      key = c;
      break;
    }
  }
  // As "/index.html" is the last key tried, an unknown path normally gets the start page; this
  // answer needs that page to be unavailable too.
  if (!bytes) return text_response(500, "Asset not found: /" + path, "text/plain");

  AssetResponse r;
  r.status = 200;
  r.body = std::move(*bytes);
  if (ends_with_html(key)) {
    std::vector<std::string> script_nonces;
    std::vector<std::string> style_nonces;
    fill_nonces(r.body, kScriptNonceToken, script_nonces);
    fill_nonces(r.body, kStyleNonceToken, style_nonces);
    // Working on a copy keeps one page's nonces out of the next answer. The tokens are filled
    // first because the header has to list the very numbers written into the body.
    CspPolicy page = policy;
    add_page_sources(page, "script-src", script_nonces, store.policy_hashes(key));
    add_page_sources(page, "style-src", style_nonces, {});
    r.headers.emplace_back("Content-Security-Policy", page.render());
  }
  r.mime_type = std::string(mime_type_for(key, r.body));
  r.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  return r;
}

std::vector<std::string_view> lan_asset_candidates(std::string_view path) {
  if (path.empty()) return {"index.html"};
  // A dot anywhere in the path counts as a file name, so a missing "app.js" ends in 404 instead of
  // receiving the HTML start page, while "view/3" falls back to it.
  if (path.find('.') != std::string_view::npos) return {path};
  return {path, "index.html"};
}

AssetResponse serve_lan_asset(const AssetStore& store, std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.starts_with("api/")) return text_response(404, R"({"problem":"Not found"})", "application/json");

  // The cache rule looks at the candidate that was found, not at the requested path, so a fallback
  // to "index.html" is never marked immutable.
  for (std::string_view c : lan_asset_candidates(path)) {
    const std::string key = "/" + std::string(c);
    std::optional<std::string> bytes = store.get(key);
    if (!bytes) continue;
    AssetResponse r;
    r.status = 200;
    // The type must be determined before the bytes are moved into the body on the next line.
    r.mime_type = std::string(mime_type_for(key, *bytes));
    r.body = std::move(*bytes);
    // Immutable names carry a content hash, so browsers may keep them; everything else is revalidated.
    r.headers.emplace_back("Cache-Control",
                           c.starts_with("_app/immutable/") ? "public, max-age=31536000, immutable" : "no-cache");
    return r;
  }
  return text_response(404, "Local server UI bundle not found (build @vanto/desktop first)",
                       "text/plain; charset=utf-8");
}

}  // namespace vanto

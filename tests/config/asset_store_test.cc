/*
 * Checks the packed web assets from raw lookup up to finished responses, against the fixture
 * directory they were built from. The first group of tests reads the store directly: exact keys,
 * streams that fail to decode, and the script hashes kept for each page. The second group serves
 * the same files in two ways. serve_app_asset resolves a URL to a file, fills in nonces and sends
 * a matching content security policy with HTML; serve_lan_asset returns the files unaltered, with
 * cache headers and no policy. Expected hashes are computed here from the fixture text,
 * independently of the store.
 */
#include "config/asset_store.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using testing::read_all;

// The packed table under test must come from this same directory, because the tests compare the
// two byte for byte.
const fs::path kFixture = VANTO_WEB_FIXTURE_DIR;

// rel must not begin with a slash: joining an absolute path would discard kFixture.
std::string fixture(std::string_view rel) { return read_all(kFixture / rel); }

// Builds a policy source such as 'sha256-…' with its single quotes, which are part of the syntax.
std::string sha256_source(std::string_view text) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The libsodium macro counts the terminating zero, so b64 can be used as a C string below.
  char b64[sodium_base64_ENCODED_LEN(sizeof d, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The text between the end of `open` and the next `close`.
std::string between(const std::string& page, std::string_view open, std::string_view close) {
  // Both markers must occur in the page, since the results of find are used unchecked.
  const std::size_t start = page.find(open) + open.size();
  return page.substr(start, page.find(close, start) - start);
}

// Every nonce="…" attribute value of a served page, in order.
std::vector<std::string> nonce_attributes(const std::string& body) {
  // The custom raw-string delimiter is needed because the pattern itself contains a parenthesis
  // followed by a quote, which would end a plain raw string.
  static const std::regex re(R"re(nonce="([^"]*)")re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// Splits a rendered policy into directive name and source list: "object-src 'none'; base-uri
// 'self'" gives two entries, object-src with 'none' and base-uri with 'self'. A repeated name
// would keep its last value.
std::map<std::string, std::string> directives_of(const std::string& header) {
  std::map<std::string, std::string> out;
  std::size_t pos = 0;
  while (pos <= header.size()) {
    std::size_t end = header.find("; ", pos);
    if (end == std::string::npos) end = header.size();
    const std::string d = header.substr(pos, end - pos);
    const std::size_t space = d.find(' ');
    // A directive without sources has no space; substr then takes the whole text as the name, and
    // the value is empty.
    out[d.substr(0, space)] = space == std::string::npos ? "" : d.substr(space + 1);
    // Steps over the two characters of the separator. After the last directive this lands beyond
    // the end and stops the loop.
    pos = end + 2;
  }
  return out;
}

// Puts sources into the form directives_of() returns, one space between neighbours, so the two can
// be compared.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

// The .js files of the fixture, in key order, as policy sources.
std::vector<std::string> global_script_hashes() {
  return {sha256_source(fixture("_app/immutable/chunks/app.Dk2mPq9z.js")),
          sha256_source(fixture("_app/immutable/entry/start.F3QWEOXv.js"))};
}

// A table of one entry: one displacement pair, one slot.
AssetTable single_entry_table(const AssetRecord& r) {
  // Static, so that the arrays outlive the table returned from here.
  static constexpr std::uint32_t kPair[] = {0, 0};
  static constexpr std::uint32_t kSlot[] = {0};
  // The span points at r itself, so r must live as long as the table and a store that reads from
  // it.
  return AssetTable{std::span(&r, 1), 0, kPair, kSlot, {}, {}};
}

// Google Test constructs this anew for each test, so a test that alters its store or policy cannot
// affect another. The aliases below give the tests two suite names over the same fixture.
class AssetStoreTest : public ::testing::Test {
 protected:
  AssetStore store{packed_assets()};
  CspPolicy policy = build_app_config().security_policy;
};

using AssetStoreTable = AssetStoreTest;
using AssetServe = AssetStoreTest;

TEST_F(AssetStoreTable, EveryFileIsFoundByItsKeyAndRoundTripsExactly) {
  std::vector<std::string> keys;
  for (const auto& e : fs::recursive_directory_iterator(kFixture)) {
    if (!e.is_regular_file()) continue;
    // generic_string() uses forward slashes on every platform, as the keys do.
    const std::string key = "/" + e.path().lexically_relative(kFixture).generic_string();
    keys.push_back(key);
    const std::optional<std::string> bytes = store.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_all(e.path())) << key;
  }
  // Directory iteration has no defined order, whereas the table is expected to be sorted by key.
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> table_keys;
  for (const AssetRecord& r : store.iterate()) table_keys.emplace_back(r.key);
  // The loop above shows that no file is missing from the table; comparing the whole lists also
  // rules out extra entries.
  EXPECT_EQ(table_keys, keys) << "all files, in key order";

  // Raw lookup is exact: it adds no leading slash, ignores no trailing one, respects case and
  // substitutes no default page. Those conveniences belong to the serve functions.
  for (std::string_view absent : {"", "/", "index.html", "/index.htm", "/index.html/", "/INDEX.HTML", "/nope"}) {
    EXPECT_FALSE(store.get(absent)) << absent;
  }
}

TEST_F(AssetStoreTable, StreamsThatDoNotDecodeAreNotFound) {
  const AssetRecord& real = packed_assets().entries[0];
  // Looks up a single record through a table of its own, so a failure can come from nothing but
  // that record.
  const auto one = [](const AssetRecord& r) {
    const AssetTable t = single_entry_table(r);
    return AssetStore(t).get(r.key);
  };
  EXPECT_EQ(one(real), store.get(real.key)) << "a hand-made table of one entry works";
  // 19 is the length of the text itself, so the refusal must come from decoding and not from a
  // size that differs.
  EXPECT_FALSE(one({real.key, "not a brotli stream", 19}));
  EXPECT_FALSE(one({real.key, real.brotli, real.size + 1})) << "shorter than recorded";
  // Guards the subtraction below, which would wrap around for an empty file.
  ASSERT_GT(real.size, 0u);
  EXPECT_FALSE(one({real.key, real.brotli, real.size - 1})) << "longer than recorded";
  EXPECT_FALSE(one({real.key, real.brotli.substr(0, real.brotli.size() / 2), real.size})) << "cut short";
}

TEST_F(AssetStoreTable, PolicyHashesAreTheScriptFilesThenThePagesInlineScripts) {
  const std::vector<std::string> globals = global_script_hashes();
  const std::string index = fixture("index.html");
  const std::string splash = fixture("splash.html");
  std::vector<std::string> index_hashes = globals;
  // The hash covers the text between the tags and not the tag, so it stays right when the nonce
  // token in the attribute is replaced at serving time.
  index_hashes.push_back(sha256_source(between(index, "<script nonce=\"__VANTO_SCRIPT_NONCE__\">", "</script>")));
  std::vector<std::string> splash_hashes = globals;
  // The splash page writes its tags in capitals, so its script is found only if tag names are
  // matched without regard to case.
  splash_hashes.push_back(sha256_source(between(splash, "<SCRIPT>", "</SCRIPT>")));

  const auto as_strings = [](const std::vector<std::string_view>& v) {
    return std::vector<std::string>(v.begin(), v.end());
  };
  EXPECT_EQ(as_strings(store.policy_hashes("/index.html")), index_hashes);
  EXPECT_EQ(as_strings(store.policy_hashes("/splash.html")), splash_hashes);
  EXPECT_EQ(as_strings(store.policy_hashes("/help/index.html")), globals) << "a page without inline scripts";
  // An unknown page gets the hashes of the script files alone instead of an empty list.
  EXPECT_EQ(as_strings(store.policy_hashes("/nope.html")), globals);
  // 32 hash bytes encode to 44 characters; the opening quote with "sha256-" adds 8 and the closing
  // quote 1, which makes 53.
  for (const std::string& h : index_hashes) EXPECT_EQ(h.size(), 53u) << h;
}

// A page with every nonce attribute, a served number or a token, made alike.
std::string masked(const std::string& page) {
  // The fixture holds tokens and the served page holds decimal numbers. Both turn into nonce="#",
  // so the rest of the page can be compared exactly.
  static const std::regex nonce(R"re(nonce="([0-9]+|__VANTO_[A-Z]+_NONCE__)")re");
  return std::regex_replace(page, nonce, "nonce=\"#\"");
}

TEST_F(AssetServe, LookupOrderAndMimeTypes) {
  struct Case {
    std::string_view url;
    std::string file;  // in the fixture
    std::string_view mime;
  };
  // The cases fix the order of the search: the decoded path itself, then with ".html", then with
  // "/index.html", and last the shell page. "/help" therefore gives help.html although
  // help/index.html exists, and "/guide" falls through to guide/index.html. A missing leading
  // slash, a trailing slash and a stray percent sign are tolerated. A font signature in the
  // content outranks the extension, as mislabelled.txt shows.
  const Case cases[] = {
      {"/", "index.html", "text/html"},
      {"", "index.html", "text/html"},
      {"/index.html", "index.html", "text/html"},
      {"/competitions/c1/pools", "index.html", "text/html"},  // a route of the page's router
      {"/splash", "splash.html", "text/html"},
      {"/splash.html/", "splash.html", "text/html"},
      {"/splash%2Ehtml", "splash.html", "text/html"},
      {"splash.html", "splash.html", "text/html"},
      {"/help", "help.html", "text/html"},  // before help/index.html
      {"/help/", "help.html", "text/html"},
      {"/guide", "guide/index.html", "text/html"},
      {"/guide/", "guide/index.html", "text/html"},
      {"/help/index", "help/index.html", "text/html"},
      {"/100%", "index.html", "text/html"},
      {"/names/caf%C3%A9.txt", "names/café.txt", "text/plain"},
      {"/names/caf%E9.txt", "names/caf\xEF\xBF\xBD.txt", "text/plain"},  // invalid UTF-8 becomes U+FFFD
      {"/_app/version.json", "_app/version.json", "application/json"},
      {"/_app/immutable/entry/start.F3QWEOXv.js", "_app/immutable/entry/start.F3QWEOXv.js", "text/javascript"},
      {"/_app/immutable/assets/app.C3xVq2Lr.css", "_app/immutable/assets/app.C3xVq2Lr.css", "text/css"},
      {"/_app/immutable/assets/xx.svg", "_app/immutable/assets/xx.svg", "image/svg+xml"},
      {"/_app/immutable/assets/latin.B7kq1.woff2", "_app/immutable/assets/latin.B7kq1.woff2", "font/woff2"},
      {"/_app/immutable/assets/font-latin-ext", "_app/immutable/assets/font-latin-ext", "font/woff2"},  // by signature
      {"/_app/immutable/assets/mislabelled.txt", "_app/immutable/assets/mislabelled.txt", "font/woff2"},
      {"/_app/immutable/assets/blob.dat", "_app/immutable/assets/blob.dat", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    const AssetResponse r = serve_app_asset(store, c.url, policy);
    const std::string file = fixture(c.file);
    EXPECT_EQ(r.status, 200) << c.url;
    EXPECT_EQ(masked(r.body), masked(file)) << c.url << " serves " << c.file;
    EXPECT_EQ(r.mime_type, c.mime) << c.url;
    // Fatal on failure, because the next line dereferences the header.
    ASSERT_TRUE(r.header("Access-Control-Allow-Origin")) << c.url;
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), "vanto://localhost");
    EXPECT_EQ(r.header("Content-Security-Policy") != nullptr, c.mime == "text/html")
        << c.url << ": the policy goes with HTML pages only";
  }
  EXPECT_EQ(serve_app_asset(store, "/_app/version.json", policy).body, R"({"version":"1796845136879"})");
}

TEST_F(AssetServe, IndexPolicyHasItsNoncesThenTheScriptHashes) {
  const AssetResponse r = serve_app_asset(store, "/competitions/c1", policy);
  const std::vector<std::string> nonces = nonce_attributes(r.body);
  ASSERT_EQ(nonces.size(), 2u);
  EXPECT_NE(nonces[0], nonces[1]) << "a new number for each occurrence";
  for (const std::string& n : nonces) {
    // The round trip through a number rejects leading zeros, signs and trailing letters, and
    // stoull throws when the value is out of range.
    EXPECT_EQ(n, std::to_string(std::stoull(n))) << "an unsigned 64-bit decimal";
  }
  EXPECT_EQ(r.body.find("__VANTO_"), std::string::npos);

  // The sources keep a fixed order: those of the configured policy, the nonces in page order, then
  // the hashes.
  std::vector<std::string> script_src = {"'self'", "'unsafe-inline'", "'nonce-" + nonces[0] + "'",
                                         "'nonce-" + nonces[1] + "'"};
  for (std::string_view h : store.policy_hashes("/index.html")) script_src.emplace_back(h);
  // Changing one directive in a copy and comparing the whole rendered header shows that the other
  // directives were left alone.
  CspPolicy expected = policy;
  expected.sources("script-src") = script_src;
  ASSERT_TRUE(r.header("Content-Security-Policy"));
  EXPECT_EQ(*r.header("Content-Security-Policy"), expected.render()) << "style-src and the rest unchanged";
  EXPECT_EQ(script_src.size(), 4u + 3u) << "two script files and the boot script";
}

TEST_F(AssetServe, SplashStyleNonceMatchesItsPageAndChangesPerLoad) {
  std::set<std::string> seen;
  for (int load = 0; load < 3; ++load) {
    const AssetResponse r = serve_app_asset(store, "/splash", policy);
    const std::vector<std::string> nonces = nonce_attributes(r.body);
    ASSERT_EQ(nonces.size(), 1u);
    const auto d = directives_of(*r.header("Content-Security-Policy"));
    // The page has one nonce, on a style element, so it belongs in style-src; script-src below
    // gains hashes and no nonce.
    EXPECT_EQ(d.at("style-src"), "'self' 'unsafe-inline' 'nonce-" + nonces[0] + "'");
    std::vector<std::string> script_src = {"'self'", "'unsafe-inline'"};
    for (std::string_view h : store.policy_hashes("/splash.html")) script_src.emplace_back(h);
    EXPECT_EQ(d.at("script-src"), joined(script_src)) << "hashes but no nonce";
    // A set drops repeats, so three entries at the end mean three different nonces.
    seen.insert(nonces[0]);
  }
  EXPECT_EQ(seen.size(), 3u) << "a fresh number on every load";
}

TEST_F(AssetServe, NoncesAndHashesBringSelfIntoTheirDirective) {
  // This policy has a style-src without 'self' and no script-src at all. Serving must put 'self'
  // in front of the first and create the second, which gives three directives, while default-src
  // stays as it is.
  const CspPolicy bare{{{"default-src", {"'none'"}}, {"style-src", {"'unsafe-inline'"}}}};
  const auto d = directives_of(*serve_app_asset(store, "/splash.html", bare).header("Content-Security-Policy"));
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d.at("default-src"), "'none'");
  EXPECT_TRUE(d.at("style-src").starts_with("'self' 'unsafe-inline' 'nonce-")) << d.at("style-src");
  EXPECT_TRUE(d.at("script-src").starts_with("'self' 'sha256-")) << d.at("script-src");

  // Even an empty policy yields a header, holding just the script-src that the hashes require.
  const CspPolicy none{};
  EXPECT_EQ(*serve_app_asset(store, "/help", none).header("Content-Security-Policy"),
            "script-src 'self' " + joined(global_script_hashes()));
}

TEST_F(AssetServe, WithoutAnyPageTheAnswerIs500) {
  // The lowest key in the table. The assertion makes sure it is not the shell page, or the
  // fallback would succeed.
  const AssetRecord& css = store.iterate()[0];
  ASSERT_NE(css.key, "/index.html");
  const AssetTable t = single_entry_table(css);
  const AssetResponse r = serve_app_asset(AssetStore(t), "/pistes", policy);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.mime_type, "text/plain");
  EXPECT_EQ(r.body, "Asset not found: /pistes");
  EXPECT_FALSE(r.header("Content-Security-Policy"));
  // The same table still serves its one file, so the 500 above comes from the missing shell page
  // and not from a broken table.
  EXPECT_EQ(serve_app_asset(AssetStore(t), css.key, policy).status, 200);
}

TEST_F(AssetServe, LanLookupAndCacheHeaders) {
  struct Case {
    std::string_view path;
    std::string_view file;  // empty: not served
    std::string_view cache;
  };
  // A found file under _app/immutable/ may be cached for 31536000 seconds, which is 365 days; the
  // other served paths must be revalidated. A missing name with an extension, like gone.js, is a
  // 404, while one without an extension is taken for a page route and gets index.html.
  const Case cases[] = {
      {"/", "index.html", "no-cache"},
      {"", "index.html", "no-cache"},
      {"/pistes/abc", "index.html", "no-cache"},
      {"/api", "index.html", "no-cache"},  // too short to be under api/
      {"/help/index.html", "help/index.html", "no-cache"},
      {"/splash.html", "splash.html", "no-cache"},
      {"/_app/version.json", "_app/version.json", "no-cache"},
      {"/_app/immutable/entry/start.F3QWEOXv.js", "_app/immutable/entry/start.F3QWEOXv.js",
       "public, max-age=31536000, immutable"},
      {"//_app/immutable/assets/app.C3xVq2Lr.css", "_app/immutable/assets/app.C3xVq2Lr.css",
       "public, max-age=31536000, immutable"},
      {"/_app/immutable/assets/font-latin-ext", "_app/immutable/assets/font-latin-ext",
       "public, max-age=31536000, immutable"},
      // The shell page standing in for a missing name is never kept as that name.
      {"/_app/immutable/chunks/gone", "index.html", "no-cache"},
      {"/_app/immutable/chunks/gone.js", "", ""},
      {"/favicon.png", "", ""},
  };
  for (const Case& c : cases) {
    const AssetResponse r = serve_lan_asset(store, c.path);
    EXPECT_FALSE(r.header("Content-Security-Policy")) << c.path;
    if (c.file.empty()) {
      EXPECT_EQ(r.status, 404) << c.path;
      EXPECT_EQ(r.body, "Local server UI bundle not found (build @vanto/desktop first)");
      EXPECT_EQ(r.mime_type, "text/plain; charset=utf-8");
      // The checks below concern served files, and a 404 case has no fixture file to compare with.
      continue;
    }
    EXPECT_EQ(r.status, 200) << c.path;
    // Compared without masking: this route sends the page as stored, nonce tokens included.
    EXPECT_EQ(r.body, fixture(c.file)) << c.path << " serves " << c.file;
    ASSERT_TRUE(r.header("Cache-Control")) << c.path;
    EXPECT_EQ(*r.header("Cache-Control"), c.cache) << c.path;
  }
  EXPECT_EQ(serve_lan_asset(store, "/_app/immutable/assets/app.C3xVq2Lr.css").mime_type, "text/css");
  EXPECT_EQ(serve_lan_asset(store, "/").mime_type, "text/html");

  // Paths under api/ get a JSON answer and not the shell page, whether they start with no slash,
  // one or two.
  for (std::string_view api : {"/api/lan/unknown", "//api/x", "api/"}) {
    const AssetResponse r = serve_lan_asset(store, api);
    EXPECT_EQ(r.status, 404) << api;
    EXPECT_EQ(r.body, R"({"problem":"Not found"})");
    EXPECT_EQ(r.mime_type, "application/json");
  }
}

}  // namespace
}  // namespace vanto

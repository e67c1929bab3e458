// The admission gates, the origin layer and the web application, on a real
// server on 127.0.0.1 driven by libcurl. The two API routes here are the
// smallest ones that use each gate as the LAN routes do.
#include <gtest/gtest.h>

#include "config/asset_store.h"
#include "local_server/admission.h"
#include "local_server/http/http_test_support.h"
#include "local_server/http/router.h"
#include "local_server/lan_replies.h"
#include "local_server/origin_layer.h"
#include "local_server/ui_fallback.h"
#include "support/vault_fixture.h"

namespace vanto {
namespace {

using http::testing::request;
using http::testing::TestServer;
namespace bh = http::bh;

// Parentheses matter here: they give 64 copies of one letter, where braces would give a
// two-character string. Each token uses its own letter, so no two sessions can be mistaken for
// each other.
const std::string kOrganizer(64, 'a');
const std::string kDesk(64, 'b');
const std::string kRevoked(64, 'c');
const std::string kReferee(64, 'd');

// The peer id comes from the role alone, so the revoked and the live organizer share one and
// differ only in token and flag. Both times start at 09:00:00Z, which lets a test tell a session
// that was seen from one that was not.
Session session(std::string token, Role role, bool revoked = false) {
  Session s;
  s.token = std::move(token);
  s.peerId = "p" + std::string(1, role_letter(role));
  s.role = role;
  s.label = std::string(role_display_name(role));
  s.devicePrefix = "acct.x";
  s.createdAt = s.lastSeenAt = "2026-03-14T09:00:00Z";
  s.revoked = revoked;
  return s;
}

// GET /api/competitions/{id}: organizer session, then the hosted id.
asio::awaitable<http::Response> organizer_route(LanServerState& state, const http::Request& request) {
  // The gate yields either the caller or a finished refusal, which goes out unchanged. It runs
  // before the id is compared, so someone without a session gets 401 for any id and cannot learn
  // which competition is hosted.
  auto caller = require_session(state, request, {Role::organizer});
  if (!caller) co_return std::move(caller.error());
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  co_return http::json_reply(bh::status::ok, R"({"ok":true})");
}

// GET /api/lan/competitions/{id}/pistes: the hosted id first, then display access.
asio::awaitable<http::Response> pistes_route(LanServerState& state, const http::Request& request) {
  // The reverse of the organizer route: an id that is not hosted is answered as gone before the
  // query or any session is read.
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  auto token = extract_token_query(request);
  // A query that cannot be read is refused here, before display access is considered, so it gets
  // its 400 even when the display is public.
  if (!token) co_return std::move(token.error());
  if (auto ok = check_display_access(*state.vault, request, *token); !ok) co_return std::move(ok.error());
  co_return http::json_reply(bh::status::ok, R"({"pistes":[]})");
}

// The tests and the server share one state object, so a change made through the vault lock shows
// in the next request's answer.
class LanHttp : public testing::VaultTest {
 protected:
  LanHttp() {
    state_ = std::make_shared<LanServerState>();
    state_->competitionId = "c1";
    state_->vault = open("c1");
    {
      // The block ends the lock before the server is started, so no request has to compete with
      // the set-up for the vault.
      auto c = state_->vault->lock();
      // The order counts: ARefusedRoleStillCountsAsSeen finds sessions by index, 0 being the
      // revoked organizer and 2 the desk.
      c->sessions.sessions = {session(kRevoked, Role::organizer, true), session(kOrganizer, Role::organizer),
                              session(kDesk, Role::desk), session(kReferee, Role::referee)};
      // Off, so that the pistes route asks for a token. DisplayAccess switches it on for its last
      // two requests.
      c->sessions.displayPublic = false;
    }
    // The resolver owns its asset store through the capture, so the bundle lives as long as the
    // resolver held in the state.
    state_->assets = [store = AssetStore(packed_assets())](std::string_view path) {
      return serve_ui_asset(store, path);
    };
    http::Router<LanServerState> router(state_);
    // Whatever neither pattern matches goes to the fallback, which serves the web application or
    // the JSON 404.
    router.route(bh::verb::get, "/api/competitions/{id}", organizer_route)
        .route(bh::verb::get, "/api/lan/competitions/{id}/pistes", pistes_route)
        .fallback(handle_ui_fallback);
    // The origin layer wraps the finished router, so it sees each request first. That is how it
    // can answer a preflight for a path that has no route, and add its headers to a refusal made
    // further in.
    server_ = std::make_unique<TestServer>(check_origin_and_cors(std::move(router).build()));
  }

  std::string url(std::string_view path) const { return server_->url(path); }

  std::shared_ptr<LanServerState> state_;
  // Declared after the state, so it is destroyed first and the fixture still holds the state while
  // the server goes down.
  std::unique_ptr<TestServer> server_;
};

std::string problem(std::string_view text) { return R"({"problem":")" + std::string(text) + R"("})"; }

TEST_F(LanHttp, SessionGateRefusals) {
  struct Case {
    std::vector<std::string> headers;
    std::string path;
    long status;
    std::string body;
  };
  const std::string sign_in = problem("Sign in to the local server first");
  const std::string expired = problem("Session expired or revoked");
  // The two 401 texts mark two stages. "Sign in" means no bearer token was found, which includes
  // the all-capitals scheme; "expired" means one was found but matches no live session. With two
  // spaces after the scheme, the second stays part of the token, so even the organizer's own token
  // fails to match.
  const Case cases[] = {
      {{}, "/api/competitions/c1", 401, sign_in},
      {{"Authorization: Basic " + kOrganizer}, "/api/competitions/c1", 401, sign_in},
      {{"Authorization: BEARER " + kOrganizer}, "/api/competitions/c1", 401, sign_in},
      {{"Authorization: Bearer  " + kOrganizer}, "/api/competitions/c1", 401, expired},
      {{"Authorization: Bearer nope"}, "/api/competitions/c1", 401, expired},
      {{"Authorization: Bearer "}, "/api/competitions/c1", 401, expired},  // an empty token
      {{"Authorization: Bearer " + kRevoked}, "/api/competitions/c1", 401, expired},
      {{"Authorization: Bearer " + kDesk}, "/api/competitions/c1", 403, problem("Not permitted for this role")},
      {{"Authorization: Bearer " + kOrganizer}, "/api/competitions/c1", 200, R"({"ok":true})"},
      {{"Authorization: bearer " + kOrganizer}, "/api/competitions/c1", 200, R"({"ok":true})"},
      // Another competition: gone, but only once the session is checked.
      {{"Authorization: Bearer " + kOrganizer}, "/api/competitions/c2", 404, R"({"gone":true})"},
      {{}, "/api/competitions/c2", 401, sign_in},
  };
  for (const Case& c : cases) {
    auto r = request("GET", url(c.path), c.headers);
    EXPECT_EQ(r.status, c.status) << c.path << " " << (c.headers.empty() ? "" : c.headers[0]);
    EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_EQ(r.header("content-type"), "application/json");
  }
}

TEST_F(LanHttp, ARefusedRoleStillCountsAsSeen) {
  // This is 10:26:53Z on the day the sessions were made, so a session that is seen moves on from
  // 09:00:00Z by an amount the test can name.
  set_clock(1773484013);  // an hour later
  auto r = request("GET", url("/api/competitions/c1"), {"Authorization: Bearer " + kDesk});
  EXPECT_EQ(r.status, 403);
  // Locked only once the reply is in, because the gate needs the same vault to record the visit.
  auto c = state_->vault->lock();
  EXPECT_EQ(c->sessions.sessions[2].lastSeenAt, "2026-03-14T10:26:53Z");
  EXPECT_EQ(c->sessions.sessions[0].lastSeenAt, "2026-03-14T09:00:00Z") << "revoked sessions are never seen";
}

TEST_F(LanHttp, DisplayAccess) {
  struct Case {
    std::vector<std::string> headers;
    std::string query;
    long status;
    std::string body;
  };
  const std::string ok = R"({"pistes":[]})";
  // A header with another scheme counts as no token, so the query is used instead. A valid bearer
  // token is enough even beside a wrong one in the query. The doubled field is the one refusal
  // with a plain text body, not a JSON problem.
  const Case cases[] = {
      {{}, "", 401, problem("Display code required")},
      {{"Authorization: Bearer nope"}, "", 401, problem("Invalid display session")},
      {{}, "?token=" + kRevoked, 401, problem("Invalid display session")},
      {{}, "?token=", 401, problem("Invalid display session")},
      {{}, "?token=" + kReferee, 200, ok},  // any role's session
      {{"Authorization: Basic xyz"}, "?token=" + kDesk, 200, ok},
      {{"Authorization: Bearer " + kDesk}, "?token=wrong", 200, ok},
      {{}, "?token=a&token=b", 400, "Failed to deserialize query string: duplicate field `token`"},
  };
  for (const Case& c : cases) {
    auto r = request("GET", url("/api/lan/competitions/c1/pistes" + c.query), c.headers);
    EXPECT_EQ(r.status, c.status) << c.query;
    EXPECT_EQ(r.body, c.body) << c.query;
  }
  // Another competition is gone before any token is looked at.
  EXPECT_EQ(request("GET", url("/api/lan/competitions/c2/pistes")).body, R"({"gone":true})");

  // The lock is a temporary that ends with this statement, so the requests below can take it. With
  // the display public, even an unknown token is let through.
  state_->vault->lock()->sessions.displayPublic = true;
  EXPECT_EQ(request("GET", url("/api/lan/competitions/c1/pistes")).status, 200);
  EXPECT_EQ(request("GET", url("/api/lan/competitions/c1/pistes"), {"Authorization: Bearer nope"}).status, 200);
}

TEST_F(LanHttp, PreflightsAndCorsHeadersByOrigin) {
  struct Case {
    const char* origin;  // nullptr: no origin header
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:5173", true},
      {"HTTP://LocalHost:5173", true},
      {"http://192.168.1.20", true},
      {"https://hall.local", true},
      {"vanto://localhost", true},
      {"http://172.32.0.1", false},
      {"null", false},
      {"http://localhost/", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> headers;
    if (c.origin) headers.push_back(std::string("Origin: ") + c.origin);
    // A preflight never reaches a route, so no session is asked for.
    auto pre = request("OPTIONS", url("/api/competitions/c1"), headers);
    // A preflight gets 204 whether its origin is allowed or not; only the missing headers tell the
    // browser to hold back the real request.
    EXPECT_EQ(pre.status, 204) << (c.origin ? c.origin : "none");
    EXPECT_EQ(pre.body, "");
    auto get = request("GET", url("/api/competitions/c1"), headers);
    EXPECT_EQ(get.status, 401) << "served whatever the origin";
    for (const auto& r : {pre, get}) {
      if (c.allowed) {
        EXPECT_EQ(r.header("access-control-allow-origin"), c.origin);
        // The reply differs by origin, so a cache must not hand one origin's copy to another.
        EXPECT_EQ(r.header("vary"), "Origin");
        EXPECT_EQ(r.header("access-control-allow-headers"), "authorization, content-type");
        EXPECT_EQ(r.header("access-control-allow-methods"), "GET, POST, OPTIONS");
      } else {
        EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u) << (c.origin ? c.origin : "none");
        EXPECT_EQ(r.headers.count("vary"), 0u);
      }
      EXPECT_EQ(r.headers.count("access-control-allow-credentials"), 0u);
      EXPECT_EQ(r.headers.count("access-control-max-age"), 0u);
    }
  }
  EXPECT_EQ(request("OPTIONS", url("/no/such/thing"), {"Origin: http://10.1.2.3"}).status, 204);
}

TEST_F(LanHttp, TheWebApplicationFromTheEmbeddedBundle) {
  struct Case {
    std::string method;
    std::string path;
    long status;
    std::string content_type;
    std::string cache;    // "" where the reply carries none
    std::string same_as;  // the bundle file whose bytes the body holds; "" to compare `body`
    std::string body = {};
  };
  const std::string immutable = "public, max-age=31536000, immutable";
  // Paths are decoded and leading slashes dropped before the API prefix is looked for: "/%2Fapi/x"
  // becomes "//api/x" and gets the JSON 404. "/api" with nothing below it is an ordinary page
  // path, and unknown page paths get index.html with 200 so that the application can route them
  // itself.
  const Case cases[] = {
      {"GET", "/", 200, "text/html", "no-cache", "/index.html"},
      {"GET", "/pistes/abc", 200, "text/html", "no-cache", "/index.html"},
      {"GET", "/pistes/abc?x=1", 200, "text/html", "no-cache", "/index.html"},
      {"GET", "/help", 200, "text/html", "no-cache", "/help.html"},
      {"GET", "/api", 200, "text/html", "no-cache", "/index.html"},
      {"POST", "/pistes/abc", 200, "text/html", "no-cache", "/index.html"},
      {"GET", "/_app/immutable/chunks/app.Dk2mPq9z.js", 200, "", immutable, "/_app/immutable/chunks/app.Dk2mPq9z.js"},
      {"GET", "/_app/version.json", 200, "application/json", "no-cache", "/_app/version.json"},
      {"GET", "/api/x", 404, "application/json", "", "", problem("Not found")},
      {"GET", "//api/x", 404, "application/json", "", "", problem("Not found")},
      {"GET", "/api/lan/unknown", 404, "application/json", "", "", problem("Not found")},
      {"GET", "/%61pi/competitions", 404, "application/json", "", "", problem("Not found")},
      {"GET", "/%2Fapi/x", 404, "application/json", "", "", problem("Not found")},
      {"GET", "/%61pi", 200, "text/html", "no-cache", "/index.html"},
  };
  // A second store over the same packed bundle gives the expected bytes without asking the server
  // under test.
  const AssetStore store(packed_assets());
  for (const Case& c : cases) {
    auto r = request(c.method, url(c.path));
    EXPECT_EQ(r.status, c.status) << c.path;
    if (!c.content_type.empty()) {
      EXPECT_TRUE(r.header("content-type").starts_with(c.content_type)) << c.path;
    }
    EXPECT_EQ(r.header("cache-control"), c.cache) << c.path;
    if (!c.same_as.empty()) {
      // If the bundle lacks the file, the comparison fails on the word "missing" instead of
      // reading an empty optional.
      EXPECT_EQ(r.body, store.get(c.same_as).value_or("missing")) << c.path;
    } else {
      EXPECT_EQ(r.body, c.body) << c.path;
    }
    EXPECT_EQ(r.headers.count("content-security-policy"), 0u) << c.path;
  }
}

TEST(UiFallback, WithoutABundleTheFallbackSaysSo) {
  const AssetResolver none = [](std::string_view) { return std::optional<UiAsset>(); };
  http::Response r = ui_fallback_reply(none, "/pistes/abc");
  EXPECT_EQ(r.reply.result(), bh::status::not_found);
  EXPECT_EQ(r.reply.body(), "Local server UI bundle not found (build @vanto/desktop first)");
  EXPECT_EQ(r.reply[bh::field::content_type], "text/plain; charset=utf-8");

  // A line break inside a content type would begin a header of its own, so such a type is replaced
  // whole by the generic one.
  const AssetResolver odd = [](std::string_view) { return std::optional<UiAsset>(UiAsset{"x", "text/plain\r\nX: y"}); };
  EXPECT_EQ(ui_fallback_reply(odd, "/a.txt").reply[bh::field::content_type], "application/octet-stream");
}

}  // namespace
}  // namespace vanto

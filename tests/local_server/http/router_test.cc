/*
 * Checks how a request finds its handler: the path matcher and the query parser are called
 * directly on strings, then whole route tables run behind a real TestServer and are driven with
 * libcurl. hall_routes builds a table whose handlers echo what they were given, so a reply's body
 * shows which route ran and with which parameters. The handlers share one Hall, which the Router
 * takes as a shared_ptr. build() consumes the router, so routes and fallback have to be registered
 * before it.
 */
#include "local_server/http/router.h"

#include <gtest/gtest.h>

#include "http_test_support.h"
#include "local_server/http/query.h"

namespace vanto::http {
namespace {

using namespace testing;

TEST(RouteMatching, LiteralSegmentsAndOneSegmentParameters) {
  using Params = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* pattern;
    const char* path;
    // Empty Params mean a match without parameters; nullopt means no match.
    std::optional<Params> want;
  };
  // A parameter takes exactly one non-empty segment. The path is split while still percent-encoded
  // and the value decoded afterwards, so `e%2F2` stays one segment and gives `e/2`.
  const Case cases[] = {
      {"/api/lan/info", "/api/lan/info", Params{}},
      {"/api/lan/info", "/api/lan/info/", std::nullopt},
      {"/api/lan/info", "//api/lan/info", std::nullopt},
      {"/api/lan/info", "/api/lan", std::nullopt},
      {"/api/competitions/{id}", "/api/competitions/c-1", Params{{"id", "c-1"}}},
      {"/api/competitions/{id}", "/api/competitions/", std::nullopt},
      {"/api/competitions/{id}", "/api/competitions/a/b", std::nullopt},
      {"/api/competitions/{id}/events/{event}", "/api/competitions/c%201/events/e%2F2",
       Params{{"id", "c 1"}, {"event", "e/2"}}},
      {"/referee/{id}/log", "/referee/x/log", Params{{"id", "x"}}},
      {"/", "/", Params{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RouteTable::match(c.pattern, c.path), c.want) << c.pattern << " against " << c.path;
  }
}

TEST(QueryParsing, FormDecodingInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The empty piece between the two `&` is dropped, and `x` without `=` gets an empty value. Each
  // piece splits at its first `=`, so `y` holds `1=2`. A `+` is a space while `%2B` is a plus, and
  // the lone byte FF, which is not UTF-8, becomes U+FFFD.
  EXPECT_EQ(parse_query("token=a%2Bb+c&x&&y=1=2&%E2%82%AC=%FF"),
            (Pairs{{"token", "a+b c"}, {"x", ""}, {"y", "1=2"}, {"\xE2\x82\xAC", "\xEF\xBF\xBD"}}));
  EXPECT_EQ(parse_query(""), Pairs{});
}

struct Hall {
  std::string name = "Hall A";
};

asio::awaitable<Response> echo_params(Hall& hall, const Request& req) {
  std::string out = hall.name + " " + std::string(bh::to_string(req.message.method()));
  for (auto& [k, v] : req.params) out += " " + k + "=" + v;
  out += " from " + req.remote.address().to_string();
  co_return plain_text(bh::status::ok, out);
}

asio::awaitable<Response> token_of(Hall&, const Request& req) {
  auto token = query_param(req, "token");
  // Three outcomes: a repeated parameter gives an error that is already the response to send, an
  // absent one an empty optional, and a present one its decoded value.
  if (!token) co_return std::move(token.error());
  co_return plain_text(bh::status::ok, token->value_or("(none)"));
}

asio::awaitable<Response> fallback(Hall&, const Request& req) {
  co_return plain_text(bh::status::ok, "app for " + std::string(req.path()));
}

RequestHandler hall_routes(bool with_fallback) {
  Router<Hall> router(std::make_shared<Hall>());
  router.route(bh::verb::get, "/api/competitions/{id}", echo_params)
      .route(bh::verb::post, "/api/competitions/{id}", echo_params)
      .route(bh::verb::get, "/api/competitions/{id}/events/{event}", echo_params)
      .route(bh::verb::get, "/api/lan/stream", token_of);
  if (with_fallback) router.fallback(fallback);
  return std::move(router).build();
}

TEST(Router, RoutesByMethodAndPathWithParametersAndRemoteAddress) {
  TestServer server(hall_routes(true));
  struct Case {
    const char* method;
    const char* path;
    long status;
    const char* body;
  };
  // A path whose pattern is registered for other methods gets 405 even though a fallback exists;
  // the fallback takes paths that match no pattern, whatever the method.
  const Case cases[] = {
      {"GET", "/api/competitions/c1", 200, "Hall A GET id=c1 from 127.0.0.1"},
      {"POST", "/api/competitions/c1", 200, "Hall A POST id=c1 from 127.0.0.1"},
      {"GET", "/api/competitions/c1/events/e%209", 200, "Hall A GET id=c1 event=e 9 from 127.0.0.1"},
      {"DELETE", "/api/competitions/c1", 405, ""},
      {"GET", "/api/competitions/c1/other", 200, "app for /api/competitions/c1/other"},
      {"POST", "/pistes/abc?x=1", 200, "app for /pistes/abc"},
      {"GET", "/api/lan/stream?token=ab%20c&other=1", 200, "ab c"},
      {"GET", "/api/lan/stream", 200, "(none)"},
      {"GET", "/api/lan/stream?token=a&token=b", 400, "Failed to deserialize query string: duplicate field `token`"},
  };
  for (const Case& c : cases) {
    Reply r = request(c.method, server.url(c.path));
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.path;
  }
  Reply wrong_method = request("PUT", server.url("/api/competitions/c1"));
  EXPECT_EQ(wrong_method.header("allow"), "GET, POST");
}

TEST(Router, WithoutFallbackAnUnknownPathIs404) {
  TestServer server(hall_routes(false));
  EXPECT_EQ(request("GET", server.url("/nothing")).status, 404);
}

TEST(Router, AHandlerThatThrowsGets500AndTheServerGoesOn) {
  Router<Hall> router(std::make_shared<Hall>());
  router.route(bh::verb::get, "/boom", [](Hall&, const Request&) -> asio::awaitable<Response> {
    throw std::runtime_error("boom");
    // Unreachable, but it makes the lambda a coroutine, so the exception leaves while the handler
    // is awaited and not from the call that creates it.
    co_return empty_reply(bh::status::ok);
  });
  router.fallback(fallback);
  TestServer server(std::move(router).build());
  EXPECT_EQ(request("GET", server.url("/boom")).status, 500);
  EXPECT_EQ(request("GET", server.url("/")).body, "app for /");
}

}  // namespace
}  // namespace vanto::http

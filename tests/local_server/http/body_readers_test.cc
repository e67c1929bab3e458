/*
 * Sends JSON and multipart bodies to a small router on a real loopback server and checks the
 * status and text of the answers. The two reading handlers write what they read into a plain-text
 * reply, so a test sees from outside what reached them; a third handler never looks at the body.
 * Requests go through libcurl, or through a raw socket where the framing itself must be wrong. The
 * last two tests need no server and call the multipart functions directly. A test that needs a
 * server starts its own, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include "common/json/record.h"
#include "http_test_support.h"
#include "local_server/http/json_body.h"
#include "local_server/http/multipart.h"
#include "local_server/http/router.h"

namespace vanto::http {
namespace {

using namespace testing;

// Both members are required and after is unsigned: leaving it out or sending -1 is valid JSON that
// does not fit, hence 422 and not 400.
struct Exchange {
  std::uint64_t after = 0;
  std::vector<std::string> entries;
};

VANTO_JSON_RECORD(Exchange, (after, entries))

struct NoState {};

// The body is read before anything else, as on the LAN routes; the session
// check would come after it.
asio::awaitable<Response> exchange(NoState&, const Request& req) {
  // A refused body comes back as the error, which is sent as the reply unchanged; the handler adds
  // no status or text of its own.
  auto body = read_json_body<Exchange>(req);
  if (!body) co_return std::move(body.error());
  co_return plain_text(bh::status::ok, "after " + std::to_string(body->after) + ", " +
                                           std::to_string(body->entries.size()) + " entries");
}

asio::awaitable<Response> form(NoState&, const Request& req) {
  auto parts = read_multipart(req);
  if (!parts) co_return std::move(parts.error());
  std::string out;
  // The fields arrive in a map, so the text is in name order whatever order the parts were sent
  // in.
  for (auto& [name, value] : form_fields(*parts)) out += name + "=" + value + ";";
  co_return plain_text(bh::status::ok, out);
}

// Also the fallback, so a path with no route, such as /app, lands here. It shows that the size
// limit belongs to reading a body and not to receiving a request.
asio::awaitable<Response> ignores_body(NoState&, const Request&) { co_return plain_text(bh::status::ok, "fine"); }

RequestHandler body_routes() {
  Router<NoState> router(std::make_shared<NoState>());
  router.route(bh::verb::post, "/log", exchange).route(bh::verb::post, "/form", form).fallback(ignores_body);
  return std::move(router).build();
}

const std::string kJson = "Content-Type: application/json";

TEST(JsonBody, RefusalsArePlainTextWithTheirStatus) {
  TestServer server(body_routes());
  struct Case {
    std::vector<std::string> headers;
    std::string body;
    long status;
    std::string starts_with;
  };
  // The order of the checks shows in the statuses: 415 for the type before the text is parsed, 400
  // for text that is not JSON (an empty body too), 422 for JSON of the wrong shape. A "+json" type
  // with parameters passes. "Content-Type:" with nothing after it makes libcurl leave the header
  // out, so that case tests a request with no type.
  const Case cases[] = {
      {{kJson}, R"({"after": 3, "entries": ["a", "b"]})", 200, "after 3, 2 entries"},
      {{"Content-Type: application/vnd.thing+json; charset=utf-8"}, R"({"after":1,"entries":[]})", 200, "after 1"},
      {{"Content-Type: text/plain"},
       R"({"after":1,"entries":[]})",
       415,
       "Expected request with `Content-Type: application/json`"},
      {{"Content-Type:"}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {{kJson}, R"({"after": 1, "entries": [)", 400, "Failed to parse the request body as JSON: "},
      {{kJson}, "", 400, "Failed to parse the request body as JSON: "},
      {{kJson}, R"({"after": -1, "entries": []})", 422, "Failed to deserialize the JSON body into the target type: "},
      {{kJson},
       R"({"entries": []})",
       422,
       "Failed to deserialize the JSON body into the target type: missing field `after`"},
      {{kJson, "Transfer-Encoding: chunked"}, "", 400, "Failed to parse the request body as JSON"},
  };
  for (const Case& c : cases) {
    Reply r = request("POST", server.url("/log"), c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    // Compared by its beginning because the parser's own detail can follow the fixed words.
    EXPECT_TRUE(r.body.starts_with(c.starts_with)) << r.body;
    if (c.status != 200) {
      EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8");
    }
  }
}

TEST(JsonBody, TheTwoMebibyteLimit) {
  TestServer server(body_routes());
  const std::size_t limit = 2 * 1024 * 1024;
  // Pads a single entry with "x" so that the whole body is exactly n bytes. The frame takes 23 + 3
  // bytes, so n = 100 gives 74 of them; an n below 26 would wrap around in the unsigned
  // subtraction.
  auto body_of_size = [](std::size_t n) {
    std::string prefix = R"({"after":0,"entries":[")", suffix = R"("]})";
    return prefix + std::string(n - prefix.size() - suffix.size(), 'x') + suffix;
  };
  // The limit is inclusive: 2097152 bytes are read, and one more is refused.
  EXPECT_EQ(request("POST", server.url("/log"), {kJson}, body_of_size(limit)).body, "after 0, 1 entries");

  Reply over = request("POST", server.url("/log"), {kJson}, body_of_size(limit + 1));
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");

  // Without a declared length the limit holds while the chunks arrive.
  Reply chunked = request("POST", server.url("/log"), {kJson, "Transfer-Encoding: chunked"}, body_of_size(limit + 1));
  EXPECT_EQ(chunked.status, 413);
  EXPECT_EQ(chunked.body, "Failed to buffer the request body: length limit exceeded");

  // The content type is tested first; a route that reads no body is served.
  EXPECT_EQ(request("POST", server.url("/log"), {"Content-Type: text/plain"}, body_of_size(limit + 1)).status, 415);
  EXPECT_EQ(request("POST", server.url("/app"), {kJson}, body_of_size(limit + 1)).body, "fine");
  // And the server goes on serving.
  EXPECT_EQ(request("POST", server.url("/log"), {kJson}, body_of_size(100)).status, 200);
}

TEST(JsonBody, BrokenChunkFramingIsABufferRefusal) {
  TestServer server(body_routes());
  RawClient raw(server.port());
  // Sent by hand because libcurl would frame the chunks correctly. "zz" is no hexadecimal chunk
  // size, so the failure comes while the body is being collected, before any JSON is parsed.
  raw.send(
      "POST /log HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
      "zz\r\n{}\r\n0\r\n\r\n");
  std::string reply = raw.read(2s, "buffer the request body");
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400")) << reply;
  EXPECT_NE(reply.find("Failed to buffer the request body: "), std::string::npos) << reply;
}

TEST(MultipartBody, FieldsAsCurlSendsThem) {
  TestServer server(body_routes());
  // The weapon literal is split before its last "e" because "e" is a hex digit: written together,
  // the compiler would read it as part of the escape \xA9.
  Reply r = post_form(server.url("/form"), {{"action", "add"},
                                            {"category", "  U20 "},
                                            {"action", "rename"},
                                            {"weapon",
                                             "\xC3\xA9p\xC3\xA9"
                                             "e"},
                                            {"file", "line one\r\n--not a boundary\r\n", "notes.txt"}});
  EXPECT_EQ(r.status, 200);
  // Of the two action fields the later one wins, the spaces around U20 stay, and a line that
  // starts with two dashes is data as long as the boundary does not follow them. The part with a
  // file name is listed like the others.
  EXPECT_EQ(r.body,
            "action=rename;category=  U20 ;file=line one\r\n--not a boundary\r\n;weapon=\xC3\xA9p\xC3\xA9"
            "e;");
}

TEST(MultipartBody, RefusalsBeforeAndWhileReading) {
  TestServer server(body_routes());
  const std::string form_type = "Content-Type: multipart/form-data; boundary=XyZ";
  const std::string whole = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--XyZ--\r\n";
  struct Case {
    std::vector<std::string> headers;
    std::string body;
    long status;
    std::string text;
  };
  // A wrong type and a multipart type without a boundary give the same refusal. The first cut
  // removes 9 bytes, which is exactly "--XyZ--" and its line end, so field a is complete but the
  // body is not closed.
  const Case cases[] = {
      {{form_type}, whole, 200, "a=1;"},
      {{kJson}, "{}", 400, "Invalid `boundary` for `multipart/form-data` request"},
      {{"Content-Type: multipart/form-data"}, whole, 400, "Invalid `boundary` for `multipart/form-data` request"},
      {{"Content-Type: application/x-www-form-urlencoded"},
       "a=1",
       400,
       "Invalid `boundary` for `multipart/form-data` request"},
      // Cut short: the fields read so far are not handed on.
      {{form_type},
       whole.substr(0, whole.size() - 9),
       400,
       "Failed to read the multipart body: the body ends before its closing boundary"},
      {{form_type},
       "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n",
       400,
       "Failed to read the multipart body: the body ends inside a part's headers"},
      {{form_type}, "no boundary here", 400, "Failed to read the multipart body: the body has no boundary"},
      {{form_type},
       std::string(2 * 1024 * 1024 + 1, 'x'),
       413,
       "Failed to buffer the request body: length limit exceeded"},
  };
  for (const Case& c : cases) {
    Reply r = request("POST", server.url("/form"), c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.body, c.text);
  }
}

TEST(MultipartBody, FieldTextFollowsThePartsCharset) {
  auto part = [](std::string name, std::string data, std::optional<std::string> type = std::nullopt) {
    FormPart p;
    p.name = std::move(name);
    p.data = std::move(data);
    p.content_type = std::move(type);
    return p;
  };
  // The byte E9 is é in ISO-8859-1 but broken UTF-8 when it stands at the end. So "latin" is
  // converted to C3 A9, while the same bytes without a charset are dropped. A byte above 127 under
  // us-ascii and a charset that is not handled drop their field too, even when the text is a plain
  // "x".
  std::vector<FormPart> parts = {
      part("plain", "caf\xC3\xA9"),
      part("bad_utf8", "caf\xE9"),
      part("latin", "caf\xE9", "text/plain; charset=ISO-8859-1"),
      part("ascii_bad", "caf\xC3\xA9", "text/plain; charset=us-ascii"),
      part("unknown", "x", "text/plain; charset=koi8-r"),
      FormPart{},  // no name
  };
  auto fields = form_fields(parts);
  EXPECT_EQ(fields, (std::map<std::string, std::string>{{"latin", "caf\xC3\xA9"}, {"plain", "caf\xC3\xA9"}}));
}

TEST(MultipartBody, PreambleEpilogueAndEmptyParts) {
  // The first part has no headers, so a blank line follows its boundary at once; the second has
  // headers and no data. Text before the first boundary and after the closing one belongs to no
  // part.
  auto parts = parse_multipart(
      "preamble\r\n--b\r\n\r\nnameless\r\n--b\r\nContent-Disposition: form-data; name=\"x\"; "
      "filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\n\r\n--b--epilogue",
      "b");
  // These two stop the test on failure, since the lines below index into the list.
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_FALSE((*parts)[0].name);
  EXPECT_EQ((*parts)[0].data, "nameless");
  EXPECT_EQ((*parts)[1].name, "x");
  EXPECT_EQ((*parts)[1].filename, "a.txt");
  EXPECT_EQ((*parts)[1].data, "");
}

}  // namespace
}  // namespace vanto::http

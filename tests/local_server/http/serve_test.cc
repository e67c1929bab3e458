/*
 * Exercises the listener and the connection loop over real sockets: graceful stop, the header and
 * idle deadlines, header size, malformed input and pipelining. Most tests start a TestServer on
 * slow_routes, where /slow holds a request open and any other path answers at once, and watch from
 * a RawClient or libcurl what is sent and when the connection closes. Timing checks pair a lower
 * bound with a wider upper one, so a loaded machine does not fail them.
 */
#include <gtest/gtest.h>
#include <boost/asio/steady_timer.hpp>
#include <future>

#include "http_test_support.h"
#include "local_server/http/listener.h"
#include "local_server/http/router.h"

namespace vanto::http {
namespace {

using namespace testing;

struct Slow {
  // A promise can be fulfilled once, so each Slow is good for a single request to /slow; a second
  // set_value would throw inside the handler.
  std::promise<void> started;
  std::chrono::milliseconds delay{400};
};

RequestHandler slow_routes(std::shared_ptr<Slow> slow) {
  Router<Slow> router(slow);
  router.route(bh::verb::get, "/slow", [](Slow& s, const Request&) -> asio::awaitable<Response> {
    // Signalled before the timer starts: a test that waits on the future knows the request is
    // inside its handler, with the delay still ahead.
    s.started.set_value();
    asio::steady_timer timer(co_await asio::this_coro::executor, s.delay);
    co_await timer.async_wait(asio::use_awaitable);
    co_return plain_text(bh::status::ok, "finished");
  });
  router.fallback(
      [](Slow&, const Request&) -> asio::awaitable<Response> { co_return plain_text(bh::status::ok, "quick"); });
  return std::move(router).build();
}

// Short enough for a test to wait out. The idle deadline is twice the header deadline, so a test
// can tell which of the two closed a connection.
ServerLimits short_deadlines() {
  ServerLimits limits;
  limits.header_deadline = 300ms;
  limits.idle_deadline = 600ms;
  limits.body_deadline = 300ms;
  return limits;
}

TEST(Listener, ABoundPortGivesThePortTextWithTheSystemsReason) {
  Runtime rt(1, 1);
  // Port 0 lets the system choose a free port. `first` stays in scope and keeps it bound, which is
  // what makes the second call fail.
  auto first = open_listener(rt.executor(), 0, {127, 0, 0, 1});
  ASSERT_TRUE(first) << first.error();
  EXPECT_NE(first->port, 0);
  auto second = open_listener(rt.executor(), first->port, {127, 0, 0, 1});
  ASSERT_FALSE(second);
  const std::string p = std::to_string(first->port);
  EXPECT_EQ(second.error(), "Port " + p +
                                " is already in use (Address already in use). Close the other program using port " + p +
                                " and try again.");
}

TEST(Serve, GracefulStopFinishesTheRequestInFlightAndAcceptsNoMore) {
  auto slow = std::make_shared<Slow>();
  auto started = slow->started.get_future();
  TestServer server(slow_routes(slow), short_deadlines());
  RawClient idle(server.port());  // kept alive, between requests
  idle.send("GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_NE(idle.read(2s, "quick").find("quick"), std::string::npos);

  auto in_flight = std::async(std::launch::async, [&] { return request("GET", server.url("/slow")); });
  // Stopping before the handler has begun would not test a request in flight, so the stop waits
  // for the signal from /slow.
  ASSERT_EQ(started.wait_for(3s), std::future_status::ready);
  server.stop();

  EXPECT_TRUE(idle.closed_within(1s));  // nothing in flight there: closed at once
  Reply r = in_flight.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "finished");
  // The reply tells the client not to reuse the connection, since the server is going away.
  EXPECT_EQ(r.header("connection"), "close");
  EXPECT_TRUE(server.wait_finished(2s));
  EXPECT_NE(request("GET", server.url("/x")).error, "");  // nobody listens any more
}

TEST(Serve, ASilentClientIsDroppedAfterTheHeaderDeadlineWhileOthersAreServed) {
  auto slow = std::make_shared<Slow>();
  TestServer server(slow_routes(slow), short_deadlines());
  RawClient silent(server.port());
  RawClient half(server.port());
  half.send("GET /x HTTP/1.1\r\nHost: a\r\n");  // never finishes its header
  auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(request("GET", server.url("/x")).body, "quick");
  EXPECT_TRUE(silent.closed_within(2s));
  EXPECT_TRUE(half.closed_within(2s));
  auto waited = std::chrono::steady_clock::now() - began;
  // The clock started after both clients had connected, so a little under the full 300 ms is
  // accepted.
  EXPECT_GE(waited, 250ms);
}

TEST(Serve, ASlowDripOfHeaderBytesDoesNotExtendTheDeadline) {
  auto slow = std::make_shared<Slow>();
  TestServer server(slow_routes(slow), short_deadlines());
  RawClient drip(server.port());
  // Sent one byte every 30 ms, this header takes well over a second, against a deadline of 300 ms
  // counted for the header as a whole.
  const std::string header = "GET /x HTTP/1.1\r\nHost: a\r\nX-Pad: aaaaaaaaaaaaaaaaaaaa\r\n\r\n";
  bool cut = false;
  for (char c : header) {
    if (!drip.send(std::string_view(&c, 1))) {
      cut = true;
      break;
    }
    std::this_thread::sleep_for(30ms);
  }
  // A send can still succeed just after the server has closed, because the socket learns of it
  // later; the loop may therefore finish uncut, and the close is then looked for by reading.
  EXPECT_TRUE(cut || drip.closed_within(500ms));
}

TEST(Serve, AnIdleKeptAliveConnectionIsClosedAfterTheIdleDeadline) {
  auto slow = std::make_shared<Slow>();
  TestServer server(slow_routes(slow), short_deadlines());
  RawClient client(server.port());
  client.send("GET /x HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_NE(client.read(2s, "quick").find("quick"), std::string::npos);
  // Within the idle deadline a second request is still served...
  std::this_thread::sleep_for(150ms);
  client.send("GET /y HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_NE(client.read(2s, "quick").find("quick"), std::string::npos);
  // ...then silence closes it.
  auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.closed_within(2s));
  // The wait starts once the reply has been read, a little after the server began to count, hence
  // a bound well under the 600 ms idle deadline. It also rules out the 300 ms header deadline as
  // the cause.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
}

TEST(Serve, AnOversizedHeaderIsRefusedWith431) {
  auto slow = std::make_shared<Slow>();
  ServerLimits limits;
  // The limit lies between the two requests: 2000 bytes of padding go past 1024, while 500 leave
  // room for the headers libcurl adds.
  limits.header_limit = 1024;
  TestServer server(slow_routes(slow), limits);
  Reply big = request("GET", server.url("/x"), {"X-Pad: " + std::string(2000, 'a')});
  EXPECT_EQ(big.status, 431);
  EXPECT_EQ(request("GET", server.url("/x"), {"X-Pad: " + std::string(500, 'a')}).body, "quick");
}

TEST(Serve, GarbageIsABadRequest) {
  auto slow = std::make_shared<Slow>();
  TestServer server(slow_routes(slow), short_deadlines());
  RawClient client(server.port());
  client.send("HELLO THERE\r\n\r\n");
  EXPECT_TRUE(client.read(2s).starts_with("HTTP/1.1 400"));
}

TEST(Serve, PipelinedRequestsAreAnsweredInOrderAndHeadGetsNoBody) {
  auto slow = std::make_shared<Slow>();
  TestServer server(slow_routes(slow), short_deadlines());
  RawClient client(server.port());
  client.send(
      "HEAD /a HTTP/1.1\r\nHost: a\r\n\r\nGET /b HTTP/1.1\r\nHost: a\r\n\r\n"
      "GET /c HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  std::string got = client.read(2s);
  // The HEAD reply announces the five bytes a GET would carry but sends none, so the next reply
  // follows its blank line directly. The whole text is compared, which fixes the order of the
  // headers too. The third request asks for the close, and that ends the read before its timeout.
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 5\r\n\r\n";
  const std::string closing =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: 5\r\n\r\n";
  EXPECT_EQ(got, reply + reply + "quick" + closing + "quick");
  EXPECT_TRUE(client.closed_within(1s));
}

}  // namespace
}  // namespace vanto::http

/*
 * Checks the server's event streams: how an event is written, when keep-alive comments appear, how
 * a stream ends and when it lets go of its source. A streaming test makes a Runtime, a Feed whose
 * channel runs on it, a TestServer with the routes below and a StreamClient that records what
 * arrives. Data put into the channel by the test is pulled by the stream's source and read back as
 * text from the client. The Runtime is declared first so that it is destroyed last, after the
 * channel users.
 */
#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "http_test_support.h"
#include "local_server/http/router.h"

namespace vanto::http {
namespace {

using namespace testing;
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

// Stands in for the run's broadcast channel: the test sends "log" data; a
// closed channel ends the stream. `alive` shows whether a stream still holds
// its source.
struct Feed {
  // The channel buffers 16 messages. The tests use try_send, which does not wait for a reader and
  // fails when the buffer is full, so a test must not run further ahead than that.
  explicit Feed(asio::any_io_executor exec) : channel(std::make_shared<Channel>(exec, 16)) {}
  std::shared_ptr<Channel> channel;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
};

RequestHandler stream_routes(std::shared_ptr<Feed> feed) {
  Router<Feed> router(feed);
  router.route(bh::verb::get, "/stream", [](Feed& f, const Request&) -> asio::awaitable<Response> {
    // The source copies both pointers, not a reference to the Feed. That keeps the channel usable
    // for as long as the stream lives and lets the use count of alive tell whether the source
    // still exists.
    co_return event_stream([channel = f.channel, alive = f.alive]() -> asio::awaitable<std::optional<SseEvent>> {
      // as_tuple delivers a closed channel as an error code instead of an exception, so closing is
      // a normal end and not the failure that /throws tests.
      auto [ec, data] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return std::nullopt;
      co_return SseEvent{"log", data};
    });
  });
  router.route(bh::verb::get, "/throws", [](Feed&, const Request&) -> asio::awaitable<Response> {
    co_return event_stream([]() -> asio::awaitable<std::optional<SseEvent>> {
      throw std::runtime_error("lost the channel");
      // Not reached, but it makes the lambda a coroutine, so that the throw happens when the
      // source is awaited and not when it is called.
      co_return std::nullopt;
    });
  });
  return std::move(router).build();
}

// Polls every 5 ms, for conditions that change on the server's threads and give no signal to wait
// on. The condition is tested once before the deadline is looked at.
template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = 3s) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct StreamTest : ::testing::Test {
  ServerLimits fast_keep_alive() {
    ServerLimits limits;
    limits.keep_alive_interval = 60ms;
    return limits;
  }
};

TEST(EventText, OneDataLinePerLine) {
  EXPECT_EQ(sse_event_text({"log", R"({"position":12})"}), "event: log\ndata: {\"position\":12}\n\n");
  EXPECT_EQ(sse_event_text({"note", "a\nb"}), "event: note\ndata: a\ndata: b\n\n");
  EXPECT_EQ(kSseKeepAlive, ": ping\n\n");
}

TEST_F(StreamTest, KeepAliveCommentsWhileIdleAndEventsAsTheyCome) {
  Runtime rt(1, 1);
  auto feed = std::make_shared<Feed>(rt.executor());
  TestServer server(stream_routes(feed), fast_keep_alive());
  Reply head = request("HEAD", server.url("/stream"));  // any method but GET is refused
  EXPECT_EQ(head.status, 405);

  StreamClient client(server.url("/stream"));
  ASSERT_TRUE(client.wait_for(": ping\n\n", 2));
  feed->channel->try_send(boost::system::error_code{}, R"({"position":12})");
  feed->channel->try_send(boost::system::error_code{}, R"({"position":13})");
  ASSERT_TRUE(client.wait_for("event: log\ndata: {\"position\":13}\n\n"));
  std::string got = client.received();
  // Searching for both events as one string also proves their order and that no comment came
  // between them.
  EXPECT_NE(got.find("event: log\ndata: {\"position\":12}\n\nevent: log\ndata: {\"position\":13}\n\n"),
            std::string::npos)
      << got;
  // Idle again: the comments resume, each after a quiet interval.
  ASSERT_TRUE(client.wait_for(": ping\n\n", 4));
  got = client.received();
  // From the start of "position":13 there are 13 characters, then the brace and two newlines, then
  // ": ", which puts ping at 18. Any other distance would mean something stood between the event
  // and the comment.
  EXPECT_EQ(got.find("ping", got.find("\"position\":13")) - got.find("\"position\":13"), 18u) << got;
}

TEST_F(StreamTest, TheKeepAliveWaitsForAQuietInterval) {
  Runtime rt(1, 1);
  auto feed = std::make_shared<Feed>(rt.executor());
  ServerLimits limits;
  limits.keep_alive_interval = 1000ms;
  TestServer server(stream_routes(feed), limits);
  StreamClient client(server.url("/stream"));
  // Events every 100 ms keep the comment away (with room for a loaded machine).
  for (int i = 0; i < 8; ++i) {
    feed->channel->try_send(boost::system::error_code{}, std::to_string(i));
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(client.wait_for("data: 7\n"));
  EXPECT_EQ(client.received().find("ping"), std::string::npos);
  EXPECT_TRUE(client.wait_for(": ping\n\n", 1, 3s));
}

TEST_F(StreamTest, ASourceThatEndsOrFailsEndsTheStreamCleanly) {
  Runtime rt(1, 1);
  auto feed = std::make_shared<Feed>(rt.executor());
  TestServer server(stream_routes(feed), fast_keep_alive());
  StreamClient client(server.url("/stream"));
  feed->channel->try_send(boost::system::error_code{}, "last");
  ASSERT_TRUE(client.wait_for("data: last\n\n"));
  feed->channel->close();
  ASSERT_TRUE(client.wait_ended());
  EXPECT_EQ(client.status(), 200);

  StreamClient broken(server.url("/throws"));  // a source that fails has ended too
  ASSERT_TRUE(broken.wait_ended());
  // Still 200: the handler had already returned its response when the source failed.
  EXPECT_EQ(broken.status(), 200);
}

TEST_F(StreamTest, StoppingTheServerEndsOpenStreamsAndLetsGoOfTheirSources) {
  Runtime rt(1, 1);
  std::weak_ptr<int> alive;
  {
    auto feed = std::make_shared<Feed>(rt.executor());
    alive = feed->alive;
    TestServer server(stream_routes(feed), fast_keep_alive());
    // From here the test holds only the weak pointer, so alive expires once the server side has
    // dropped both the routes' state and the open streams.
    feed.reset();
    StreamClient a(server.url("/stream")), b(server.url("/stream"));
    ASSERT_TRUE(a.wait_for(": ping") && b.wait_for(": ping"));
    server.stop();
    EXPECT_TRUE(a.wait_ended());
    EXPECT_TRUE(b.wait_ended());
    EXPECT_EQ(a.status(), 200);  // ended with its last chunk, not cut off
    EXPECT_TRUE(server.wait_finished(3s));
    EXPECT_TRUE(eventually([&] { return alive.expired(); }));
  }
}

TEST_F(StreamTest, AClientThatLeavesFreesItsStream) {
  Runtime rt(1, 1);
  auto feed = std::make_shared<Feed>(rt.executor());
  TestServer server(stream_routes(feed), fast_keep_alive());
  {
    StreamClient client(server.url("/stream"));
    ASSERT_TRUE(client.wait_for(": ping"));
    EXPECT_EQ(feed->alive.use_count(), 2);  // the feed and the stream's source
  }
  // Polled because the server learns of the closed connection on its own thread, some time after
  // the client is gone.
  EXPECT_TRUE(eventually([&] { return feed->alive.use_count() == 1; }));
  // The server still serves new streams.
  StreamClient again(server.url("/stream"));
  EXPECT_TRUE(again.wait_for(": ping"));
}

}  // namespace
}  // namespace vanto::http

// The server's limits under floods: connections, event streams, request
// bodies and descriptors stay within their caps, and the clients that
// behave are served meanwhile.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <future>
#include <memory>

#include "http_test_support.h"
#include "local_server/http/router.h"
#include "support/loopback_port.h"

namespace vanto::http {
namespace {

using namespace testing;

struct Routes {
  std::promise<void> slow_started;
};

// GET /slow answers after 600 ms; GET /events streams "hello" and then
// nothing until it ends; POST /size answers the body's length; anything
// else answers "quick".
RequestHandler routes(std::shared_ptr<Routes> shared) {
  Router<Routes> router(shared);
  router.route(bh::verb::get, "/slow", [](Routes& r, const Request&) -> asio::awaitable<Response> {
    r.slow_started.set_value();
    asio::steady_timer timer(co_await asio::this_coro::executor, 600ms);
    co_await timer.async_wait(asio::use_awaitable);
    co_return plain_text(bh::status::ok, "finished");
  });
  router.route(bh::verb::get, "/events", [](Routes&, const Request&) -> asio::awaitable<Response> {
    auto said = std::make_shared<bool>(false);
    co_return event_stream([said]() -> asio::awaitable<std::optional<SseEvent>> {
      if (!std::exchange(*said, true)) co_return SseEvent{"hello", "{}"};
      asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
      co_await never.async_wait(asio::as_tuple(asio::use_awaitable));  // until the stream ends
      co_return std::nullopt;
    });
  });
  router.route(bh::verb::post, "/size", [](Routes&, const Request& request) -> asio::awaitable<Response> {
    co_return plain_text(bh::status::ok, std::to_string(request.message.body().size()));
  });
  router.fallback(
      [](Routes&, const Request&) -> asio::awaitable<Response> { co_return plain_text(bh::status::ok, "quick"); });
  return std::move(router).build();
}

template <class F>
bool eventually(F done, std::chrono::milliseconds timeout = 3s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

int open_count(const std::vector<std::unique_ptr<RawClient>>& clients) {
  int n = 0;
  for (const auto& c : clients) n += c->open_now() ? 1 : 0;
  return n;
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

TEST(ServerLimits, AtTheConnectionCapTheLongestWaitingMakeRoomAndRequestsAreServed) {
  auto shared = std::make_shared<Routes>();
  auto started = shared->slow_started.get_future();
  ServerLimits limits;
  limits.max_connections = 16;
  TestServer server(routes(shared), limits);
  // A request in flight is never the one to go.
  auto in_flight = std::async(std::launch::async, [&] { return request("GET", server.url("/slow")); });
  ASSERT_EQ(started.wait_for(3s), std::future_status::ready);

  // Squatters: half a header each, then silence.
  std::vector<std::unique_ptr<RawClient>> flood;
  for (int i = 0; i < 100; ++i) {
    flood.push_back(std::make_unique<RawClient>(server.port()));
    flood.back()->send("GET /x HTTP/1.1\r\nHost: a\r\nX-Pad: ");
  }
  EXPECT_TRUE(eventually([&] { return open_count(flood) <= 15; })) << open_count(flood) << " squatters held";
  EXPECT_FALSE(flood.front()->open_now()) << "the longest waiting went first";
  EXPECT_TRUE(flood.back()->open_now());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(request("GET", server.url("/x")).body, "quick") << i;
  EXPECT_EQ(in_flight.get().body, "finished");
  EXPECT_LE(open_count(flood), 15);
}

TEST(ServerLimits, EventStreamsBeyondTheCapAreAnswered503UntilOneEnds) {
  ServerLimits limits;
  limits.max_event_streams = 3;
  TestServer server(routes(std::make_shared<Routes>()), limits);
  std::vector<std::unique_ptr<StreamClient>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(std::make_unique<StreamClient>(server.url("/events")));
    ASSERT_TRUE(streams.back()->wait_for("event: hello")) << i;
  }
  for (int i = 0; i < 5; ++i) {
    const Reply refused = request("GET", server.url("/events"));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "Too many event streams");
    EXPECT_EQ(refused.header("retry-after"), "10");
  }
  EXPECT_EQ(request("GET", server.url("/x")).body, "quick");

  streams.front().reset();  // one client leaves: its place is free again
  EXPECT_TRUE(eventually([&] {
    StreamClient again(server.url("/events"));
    return again.wait_for("event: hello", 1, 500ms);
  }));
}

TEST(ServerLimits, BodiesBeyondTheBudgetEndThoseReadTheLongestAndTheRestAreServed) {
  ServerLimits limits;
  limits.body_limit = 64 * 1024;
  limits.body_budget = 4 * limits.body_limit;
  TestServer server(routes(std::make_shared<Routes>()), limits);
  // Each declares a full body, sends half of it and stalls.
  const std::string head =
      "POST /size HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(limits.body_limit) + "\r\n\r\n";
  std::vector<std::unique_ptr<RawClient>> flood;
  for (int i = 0; i < 12; ++i) {
    flood.push_back(std::make_unique<RawClient>(server.port()));
    flood.back()->send(head + std::string(limits.body_limit / 2, 'x'));
  }
  // At most four bodies fit: the oldest made room for the newest.
  EXPECT_TRUE(eventually([&] { return open_count(flood) <= 4; })) << open_count(flood) << " bodies held";
  EXPECT_FALSE(flood.front()->open_now());
  EXPECT_TRUE(flood.back()->open_now());
  const Reply sent = request("POST", server.url("/size"), {}, std::string(10000, 'y'));
  EXPECT_EQ(sent.status, 200) << sent.error;
  EXPECT_EQ(sent.body, "10000");
  EXPECT_LE(open_count(flood), 4);
}

// The clients' sockets live in a child process, as a hall's phones would:
// this process holds only the server's side.
class SocketFlood {
 public:
  SocketFlood(std::uint16_t port, int count) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls from here on: the parent has threads.
      ::close(ready[0]);
      const sockaddr_in addr = vanto::testing::loopback(port);
      static const char kHalf[] = "GET /x HTTP/1.1\r\nHost: a\r\n";
      for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) break;
        (void)::send(fd, kHalf, sizeof kHalf - 1, MSG_NOSIGNAL);
      }
      (void)::write(ready[1], "r", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char c;
    (void)::read(ready[0], &c, 1);
    ::close(ready[0]);
  }
  ~SocketFlood() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

TEST(ServerLimits, ConnectionsLeaveTheReservedDescriptorsToTheRestOfTheProgram) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const rlim_t limit = open_descriptors() + 200;
  rlimit lowered = before;
  lowered.rlim_cur = limit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{before};

  ServerLimits limits;
  limits.reserved_descriptors = 64;
  {
    TestServer server(routes(std::make_shared<Routes>()), limits);
    SocketFlood flood(server.port(), 400);  // twice what the process may open
    std::this_thread::sleep_for(300ms);     // what is left of the flood arrives
    EXPECT_LE(open_descriptors(), limit - 64) << "the reserve stays free";
    // The rest of the program still opens what it needs (the vault's
    // appends, state files and their temporary copies)...
    std::vector<int> files;
    for (int i = 0; i < 48; ++i) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      EXPECT_GE(fd, 0) << i;
      files.push_back(fd);
    }
    for (int fd : files) ::close(fd);
    // ...and a client that comes now is served in place of a squatter.
    EXPECT_EQ(request("GET", server.url("/x")).body, "quick");
  }
}

TEST(Serve, RequestsWhoseFramingCannotBeTrustedAreRefusedAndTheConnectionEnds) {
  TestServer server(routes(std::make_shared<Routes>()));
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
  struct Case {
    std::string request;
    std::string answer;  // the status line's start
    bool closes;
  };
  const Case cases[] = {
      {"POST /size HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled, "HTTP/1.1 501", true},
      {"POST /size HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" + smuggled, "HTTP/1.1 501",
       true},
      // Chunked twice: the parser refuses it itself.
      {"POST /size HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
           smuggled,
       "HTTP/1.1 400", true},
      {"GET /x HTTP/1.1\r\n\r\n" + smuggled, "HTTP/1.1 400", true},
      {"POST /size HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "HTTP/1.1 200",
       false},
      {"GET /x HTTP/1.0\r\n\r\n", "HTTP/1.0 200", true},
  };
  for (const Case& c : cases) {
    RawClient client(server.port());
    client.send(c.request);
    const std::string got = client.read(2s, c.closes ? std::string_view() : std::string_view("5"));
    EXPECT_TRUE(got.starts_with(c.answer)) << c.request << "\n-> " << got;
    if (c.closes) {
      EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << "nothing after the refusal is answered: " << got;
    } else {
      EXPECT_NE(got.find("\r\n\r\n5"), std::string::npos) << got;
    }
  }
  RawClient plain(server.port());
  plain.send("POST /size HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n");
  EXPECT_TRUE(plain.read(2s).ends_with("Transfer-Encoding not supported"));
  RawClient hostless(server.port());
  hostless.send("GET /x HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(hostless.read(2s).ends_with("Missing Host header"));
}

}  // namespace
}  // namespace vanto::http

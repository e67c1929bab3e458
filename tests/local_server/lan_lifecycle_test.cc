// Starting, taking over and stopping LAN server runs through the command
// dispatcher, as the page does, with the server on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "common/json/document.h"
#include "common/json/writer.h"
#include "local_server/http/http_test_support.h"
#include "local_server/http/router.h"
#include "local_server/lan_server_host.h"
#include "local_server/local_server_manager.h"
#include "shell/dispatcher.h"
#include "shell/wake_lock.h"
#include "support/loopback_port.h"
#include "support/vault_fixture.h"

namespace vanto {
namespace {

using testing::accepts;

using namespace std::chrono_literals;
using http::testing::request;

// A listening socket on 127.0.0.1 that another program holds.
class HeldPort {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back in
  // network byte order. The socket must also listen: on Linux, a bound socket that does not listen
  // may still let another one bind when both set SO_REUSEADDR.
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = testing::loopback(0);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Calls the condition at least once, then every 5 ms until it holds or the limit passes. The limit
// is looked at only between calls, so a condition that waits itself can overrun it, and the
// condition must bear being called repeatedly.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A status answer, read.
struct Status {
  json::Value v;
  // A missing member reads as null, so calls can be chained without a check, but absent and null
  // look the same. The reference to a found member is good only while this Status lives.
  const json::Value& operator[](std::string_view key) const {
    static const json::Value null;
    const json::Value* m = v.find(key);
    return m ? *m : null;
  }
  // Returns a copy, so the text outlives a temporary Status. Missing members and those that are
  // not strings both give "".
  std::string text(std::string_view key) const {
    return (*this)[key].is_string() ? std::string((*this)[key].as_string()) : std::string();
  }
};

// Runs commands on a GUI thread of its own and watches their effects from outside: the emitted
// events, the wake locks, config.json, the diagnostic records and the port itself.
class LanLifecycle : public testing::VaultTest {
 protected:
  LanLifecycle() {
    services_.vault = manager_;
    services_.server = server_;
    services_.wake_locks = wake_locks_;
    auto host = std::make_shared<LanServerHost>();
    // Events may be emitted from a thread other than the test's, hence the mutex. The payload is
    // JSON text, so a plain string keeps its quotes, as in: local-server-changed "started".
    host->emit = [this](std::string_view event, std::string payload) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::string(event) + " " + payload);
    };
    // The page echoes the path it was asked for, which shows that the resolver gets it without the
    // leading slash.
    host->assets = [](std::string_view path) {
      return std::optional<UiAsset>(UiAsset{"page " + std::string(path), "text/html"});
    };
    // Stands in for mDNS with no advert and no addresses, so a test announces nothing on the
    // network and the status has a null mdnsHost.
    host->advertise =
        [](Runtime&, std::uint16_t,
           std::string) -> asio::awaitable<std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>> {
      co_return std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>();
    };
    host->bind_address = {127, 0, 0, 1};
    services_.lan_host = host;
  }

  // Dispatches on the GUI thread, then blocks the test's thread until the answer arrives, which
  // may be after the dispatch has returned. The wait also keeps the promise alive for the callback
  // that refers to it. It has no time limit, so a command that never answers hangs the test.
  CommandResult call(std::string name, std::string payload = "{}") {
    std::promise<CommandResult> answer;
    gui_.run_and_wait([&] {
      dispatch_invoke(env_, CommandCall{std::move(name), std::move(payload), "main",
                                        [&](CommandResult r) { answer.set_value(std::move(r)); }});
    });
    return answer.get_future().get();
  }

  // local_server_start for `id` on `port`; the status as a document.
  Status start(std::string_view id, std::uint16_t port) {
    // A failed start is recorded but does not end the test here; the caller gets a null status,
    // whose port reads as 0.
    auto r = call("local_server_start", start_args(id, port));
    EXPECT_TRUE(r) << r.error();
    return parse(r.value_or("null"));
  }
  // The id is pasted in without escaping, so it must hold no quotes or backslashes. For "c1" the
  // competition is named "Open c1".
  static std::string start_args(std::string_view id, std::uint16_t port) {
    const std::string i(id);
    return R"({"args":{"competitionId":")" + i + R"(","hostAccount":"acct","port":)" + std::to_string(port) +
           R"(,"meta":{"competitionId":")" + i + R"(","competition":{"name":"Open )" + i + R"("}}}})";
  }
  static Status parse(const std::string& text) {
    json::Document d;
    EXPECT_TRUE(d.parse(text)) << text;
    return Status{d.empty() ? json::Value() : d.root().to_value()};
  }
  // The parser may hold a number as signed or unsigned, so both are accepted. A null or missing
  // port gives 0, which no listening server has.
  static std::uint16_t port_of(const Status& status) {
    const json::Value& p = status["port"];
    return p.is_uint64()  ? static_cast<std::uint16_t>(p.as_uint64())
           : p.is_int64() ? static_cast<std::uint16_t>(p.as_int64())
                          : 0;
  }
  // config.json's activeLocalServer, compact ("null" when none).
  std::string active_server() const {
    // Read from disk and not from memory, since this is what a later program start would find.
    // "unreadable", "absent" and "null" are kept apart so that a failed comparison says which it
    // was.
    std::ifstream in(data() / "config.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    json::Document d;
    if (!d.parse(text)) return "unreadable";
    const json::Value all = d.root().to_value();
    const json::Value* active = all.find("activeLocalServer");
    return active ? json::to_compact(*active) : "absent";
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Weak, so that the test does not itself keep the run alive. Call it while a run is up: with
  // none, the pointer is empty and counts as expired from the start.
  std::weak_ptr<LanServerState> running_state() {
    return server_->with_state([](std::optional<RunningLocalServer>& r) {
      return r ? std::weak_ptr<LanServerState>(r->state) : std::weak_ptr<LanServerState>();
    });
  }

  Runtime runtime_{2, 4};
  LoopThread gui_;
  ScriptedDialogs dialogs_;
  ProgramServices services_;
  // Members are built in the order they are declared, so this has to come after the four it is
  // made from.
  CommandEnv env_{runtime_, gui_, dialogs_, services_};
  std::shared_ptr<LocalServerManager> server_ = std::make_shared<LocalServerManager>();
  std::shared_ptr<WakeLockManager> wake_locks_ = std::make_shared<WakeLockManager>();
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST_F(LanLifecycle, StartOnPortZeroServesAndRecordsTheChosenPortThenStopUndoesIt) {
  // Port 0 leaves the choice to the system. The status, config.json, the diagnostic record and the
  // page request must then all agree on the port chosen.
  Status status = start("c1", 0);
  const std::uint16_t port = port_of(status);
  ASSERT_NE(port, 0);
  EXPECT_EQ(status["running"].as_bool(), true);
  EXPECT_EQ(status.text("competitionName"), "Open c1");
  EXPECT_EQ(status.text("hostDevicePrefix"), "acct.h-host");
  EXPECT_EQ(status.text("hostToken").size(), 64u);
  EXPECT_TRUE(status["mdnsHost"].is_null());
  EXPECT_EQ(active_server(), R"({"competitionId":"c1","hostAccount":"acct","port":)" + std::to_string(port) + "}");
  auto started = diag_records("local_server_started");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_NE(started[0].find(R"("fields":{"competitionId":"c1","port":)" + std::to_string(port) + "}"),
            std::string::npos)
      << started[0];
  // The whole list is compared, so a second event for the same start would fail as well.
  EXPECT_EQ(events(), std::vector<std::string>{"local-server-changed \"started\""});
  EXPECT_EQ(wake_locks_->held(), 1u);

  auto page = request("GET", "http://127.0.0.1:" + std::to_string(port) + "/pistes/abc");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "page pistes/abc");

  auto polled = call("local_server_status");
  ASSERT_TRUE(polled);
  EXPECT_EQ(port_of(parse(*polled)), port);

  // Taken before the stop, since afterwards there is no run to ask.
  auto state = running_state();
  auto stopped = call("local_server_stop");
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(parse(*stopped)["running"].as_bool(), false);
  EXPECT_EQ(active_server(), "null");
  EXPECT_EQ(wake_locks_->held(), 0u);
  // Polled, because the test does not rely on the listener being closed by the time the command
  // answers.
  EXPECT_TRUE(eventually([&] { return !accepts(port); }));
  EXPECT_TRUE(eventually([&] { return state.expired(); })) << "the run's state outlives its run";
}

TEST_F(LanLifecycle, StopWhenNothingRunsAnswersTheIdleStatus) {
  auto r = call("local_server_stop");
  ASSERT_TRUE(r) << r.error();
  // The addresses depend on the machine the test runs on, so the expected text is built with the
  // same writer. Everything else is compared as literal text, which fixes the order of the members
  // too.
  std::string addresses;
  {
    json::Writer w(addresses);
    write_lan_addresses(w, list_lan_addresses());
  }
  EXPECT_EQ(*r, R"({"running":false,"competitionId":null,"competitionName":null,"port":50180,"addresses":)" +
                    addresses +
                    R"(,"mdnsHost":null,"hostToken":null,"hostDevicePrefix":null,"joinCodes":null,"refereeCodes":{},)"
                    R"("displayPublic":true,"sessions":[],"logCount":0,"metaVersion":0,"pendingMetaOps":[]})");
  // A stop with nothing running still emits its event, writes its record and leaves null in
  // config.json, just as a real one does.
  EXPECT_EQ(events(), std::vector<std::string>{"local-server-changed \"stopped\""});
  EXPECT_EQ(diag_records("local_server_stopped").size(), 1u);
  EXPECT_EQ(active_server(), "null");
}

TEST_F(LanLifecycle, APortHeldByAnotherProgramFailsWithItsTextAndNothingRuns) {
  HeldPort held;
  const std::string p = std::to_string(held.port());
  auto r = call("local_server_start", start_args("c1", held.port()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Port " + p +
                           " is already in use (Address already in use). Close the other program using port " + p +
                           " and try again.");
  // The refused start must leave no trace: no run, no event, no record and no wake lock.
  EXPECT_FALSE(server_->is_running());
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(diag_records("local_server_started").empty());
  EXPECT_EQ(wake_locks_->held(), 0u);
}

TEST_F(LanLifecycle, AStartTakesOverARunOfAnotherCompetition) {
  const std::uint16_t first = port_of(start("c1", 0));
  auto old_state = running_state();
  Status second = start("c2", 0);
  EXPECT_EQ(second.text("competitionId"), "c2");
  const std::uint16_t port = port_of(second);
  EXPECT_NE(port, first);
  EXPECT_TRUE(eventually([&] { return !accepts(first); })) << "the first run still listens";
  EXPECT_TRUE(eventually([&] { return old_state.expired(); }));
  EXPECT_EQ(request("GET", "http://127.0.0.1:" + std::to_string(port) + "/").status, 200);
  // One and not two: the first run's wake lock must not linger beside the second's.
  EXPECT_EQ(wake_locks_->held(), 1u);
  auto status = call("local_server_status");
  ASSERT_TRUE(status);
  EXPECT_EQ(parse(*status).text("competitionId"), "c2");
}

TEST_F(LanLifecycle, ARestartOnTheSamePortWaitsForTheOldListenerAndKeepsTheHostSession) {
  Status first = start("c1", 0);
  const std::uint16_t port = port_of(first);
  for (int i = 0; i < 3; ++i) {
    // Asks for the very port the previous run listens on. Were the new listener bound before the
    // old one closed, this would fail with the "already in use" text.
    Status again = start("c1", port);
    EXPECT_EQ(port_of(again), port);
    EXPECT_EQ(again.text("hostToken"), first.text("hostToken"));
  }
  EXPECT_EQ(request("GET", "http://127.0.0.1:" + std::to_string(port) + "/").status, 200);
  auto c = open("c1")->lock();
  // Four starts leave a single host session, because each restart takes up the one already in the
  // vault.
  ASSERT_EQ(c->sessions.sessions.size(), 1u);
  EXPECT_EQ(c->sessions.sessions[0].peerId, "host");
  EXPECT_EQ(c->sessions.sessions[0].label, "Host laptop");
}

TEST_F(LanLifecycle, ARevokedHostSessionIsNeverReused) {
  const std::string token = start("c1", 0).text("hostToken");
  // The lock lasts for this statement only, so the start below can take the vault.
  open("c1")->lock()->sessions.sessions[0].revoked = true;
  Status again = start("c1", 0);
  EXPECT_NE(again.text("hostToken"), token);
  // The revoked session stays on record and a new one is added beside it, which makes two.
  EXPECT_EQ(open("c1")->lock()->sessions.sessions.size(), 2u);
}

TEST_F(LanLifecycle, ATakeOverWhoseBindFailsLeavesNothingClaimingARun) {
  const std::uint16_t first = port_of(start("c1", 0));
  HeldPort held;
  auto r = call("local_server_start", start_args("c2", held.port()));
  ASSERT_FALSE(r);
  // The first run is ended before the new port is tried, so a failed bind leaves neither
  // competition running; the first one is not brought back.
  EXPECT_FALSE(server_->is_running());
  EXPECT_TRUE(eventually([&] { return !accepts(first); }));
  EXPECT_EQ(wake_locks_->held(), 0u) << "the reason of the run that was taken over";
  EXPECT_EQ(active_server(), "null") << "a resume would start a server nobody runs";
}

TEST_F(LanLifecycle, StartArgumentsAreReadWholeBeforeAnythingIsDone) {
  // The arguments lack only "meta". The missing vault directory below shows that the refusal came
  // before the competition was opened.
  auto missing = call("local_server_start", R"({"args":{"competitionId":"c1","hostAccount":"acct","port":0}})");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("invalid args `args` for command `local_server_start`")) << missing.error();
  EXPECT_FALSE(std::filesystem::exists(vault() / "c1")) << "nothing opened";

  // The array form, with first entries that are durable before the server listens.
  auto r = call("local_server_start",
                R"({"args":["c1","acct",0,{"competitionId":"c1"},)"
                R"([{"id":"acct.h-host/1","key":"k","value":1,"replaces":[],"at":"2026-03-14T09:26:53Z"}]]})");
  ASSERT_TRUE(r) << r.error();
  Status status = parse(*r);
  // The one entry passed as the fifth array element is already counted in the status that the
  // start returns.
  EXPECT_EQ(status["logCount"].as_int64(), 1);
  EXPECT_EQ(status.text("competitionName"), "") << "a competition without a name is named empty";
}

// Event streams are the longest-lived requests: the run's stop must end
// them, or the run's state (the competition, the limiter) lives on.
asio::awaitable<http::Response> stream_route(LanServerState& state, const http::Request&) {
  // The receiver is shared with the function that produces events, which is called again for each
  // one, so the subscription and its place in the channel last as long as the stream. It must not
  // hold the state itself, or the stream would keep its own sender alive.
  auto rx = std::make_shared<LanEventReceiver>(state.events.subscribe());
  co_return http::event_stream([rx]() -> asio::awaitable<std::optional<http::SseEvent>> {
    LanReceived got = co_await rx->receive();
    // No value ends the stream. A report of missed events is not closed, so here it would go out
    // as an ordinary "log" event.
    if (got.closed) co_return std::nullopt;
    co_return http::SseEvent{"log", "x"};
  });
}

TEST(LanRun, OpenEventStreamsEndWhenTheRunStopsSoItsStateIsFreed) {
  auto state = std::make_shared<LanServerState>();
  std::weak_ptr<LanServerState> weak = state;
  http::testing::TestServer server(
      std::move(http::Router<LanServerState>(state).route(http::bh::verb::get, "/stream", stream_route)).build());
  http::testing::StreamClient client(server.url("/stream"));
  // The stream subscribes when its request is handled; send until it hears.
  EXPECT_TRUE(eventually([&] {
    // An event sent before the subscription is lost, so one send could miss the stream. Each round
    // sends again and waits up to 20 ms for it to arrive.
    state->broadcast(LanLogEvent{1});
    return client.wait_for("event: log", 1, 20ms);
  }));
  // The test gives up its own reference before the stop, so only the server's side can still hold
  // the state when its end is checked.
  state.reset();
  server.stop();
  EXPECT_TRUE(client.wait_ended());
  EXPECT_EQ(client.status(), 200);
  EXPECT_TRUE(server.wait_finished(5s));
  EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

}  // namespace
}  // namespace vanto

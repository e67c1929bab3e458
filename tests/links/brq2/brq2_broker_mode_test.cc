// Broker mode through the commands: brq2_host on a free loopback port,
// apparatus played by mosquitto_pub and mosquitto_sub, and the rules of
// brq2_publish and brq2_replay_retained.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <thread>

#include "brq2_fixture.h"
#include "links/brq2_broker.h"
#include "support/loopback_port.h"

namespace vanto::testing {
namespace {

std::string port_text(std::uint16_t port) { return std::to_string(port); }

// An apparatus on piste 3 that announces itself online and leaves a will.
std::unique_ptr<ChildProcess> apparatus(std::uint16_t port) {
  // With -l, mosquitto_pub sends each line of its standard input as one message and keeps the
  // connection open in between, so the device stays online until its process ends. The will uses
  // the same topic as the announcement, so a loss shows up there as one more message.
  auto p = std::make_unique<ChildProcess>(std::vector<std::string>{
      "/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", port_text(port), "-i", "piste-3", "-q", "1", "-t",
      "brisquard/3/apparatus/connection", "-l", "--will-topic", "brisquard/3/apparatus/connection", "--will-payload",
      R"({"online":false})", "--will-qos", "1"});
  p->write_line(R"({"online":true,"device":"SG-11","fw_version":"2.4"})");
  return p;
}

// A device subscribed to `topic`, printing "topic payload" lines.
std::unique_ptr<ChildProcess> subscriber(std::uint16_t port, const std::string& topic) {
  // The -v option prints the topic before the payload, which gives the lines the tests compare.
  return std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p",
                                                                 port_text(port), "-t", topic, "-v", "-q", "1"});
}

class Brq2BrokerMode : public Brq2Test {
 protected:
  // Checks the state as well as the count, so a status from a stopped link never passes.
  bool has_client(const Brq2Status& s, std::size_t n) { return s.state == "listening" && s.clientCount == n; }
  // GoogleTest builds a new fixture for each test, so each one draws its own port.
  std::uint16_t port_ = free_loopback_port();
};

TEST_F(Brq2BrokerMode, AnApparatusAppearsWithItsConnectionMessageAndItsLossIsAnnounced) {
  const Brq2Status up = host(port_);
  EXPECT_EQ(up.mode, "broker");
  EXPECT_EQ(up.state, "listening");
  EXPECT_EQ(up.port, port_);
  EXPECT_EQ(up.host, kDefaultBrokerHost);
  EXPECT_EQ(up.mdnsHost, std::nullopt);
  EXPECT_EQ(up.addresses, lan_);
  EXPECT_EQ(up.problem, std::nullopt);

  auto device = apparatus(port_);
  // Connecting and announcing are separate packets, so a status may count the client before its
  // device name is known. Waiting for both keeps the checks below from running on a half-filled
  // entry.
  auto seen = recorder_->wait_status([](const Brq2Status& s) { return s.clientCount == 1 && s.clients[0].device; });
  ASSERT_TRUE(seen);
  const Brq2ClientInfo& info = seen->clients[0];
  EXPECT_EQ(info.clientId, "piste-3");
  EXPECT_EQ(info.ip, "127.0.0.1");
  EXPECT_EQ(info.piste, "3");
  EXPECT_EQ(info.device, "SG-11");
  EXPECT_EQ(info.fwVersion, "2.4");
  EXPECT_TRUE(recorder_->wait([&] { return recorder_->held.contains("brq2"); }));
  const Brq2Status asked = run(brq2_status(rt_, host_, manager_));
  EXPECT_EQ(asked.clientCount, 1u);
  EXPECT_EQ(asked.addresses, lan_);

  // SIGKILL leaves the process no time to send DISCONNECT. After a clean DISCONNECT the broker
  // would have to discard the will, and the offline message would never come.
  device->kill(SIGKILL);
  // The last argument skips the first recorded status: the one from hosting is also listening with
  // no clients and would match at once.
  ASSERT_TRUE(recorder_->wait_status([](const Brq2Status& s) { return s.state == "listening" && s.clientCount == 0; },
                                     5000ms, 1));
  // Messages are recorded apart from statuses, so a client count of zero does not prove that the
  // will has arrived yet.
  ASSERT_TRUE(recorder_->wait([&] { return recorder_->messages.size() >= 2; }));
  EXPECT_EQ(recorder_->copy_messages(),
            (std::vector<Brq2Message>{
                {"brisquard/3/apparatus/connection", R"({"online":true,"device":"SG-11","fw_version":"2.4"})", false},
                {"brisquard/3/apparatus/connection", R"({"online":false})", false}}));
  // The broker is still listening here, so the hold follows the connected devices and not the
  // listener.
  EXPECT_TRUE(recorder_->wait([&] { return !recorder_->held.contains("brq2"); }));
}

TEST_F(Brq2BrokerMode, HostingAgainStopsTheFirstBrokerAfterItsOfflineAnnouncements) {
  host(port_);
  auto device = subscriber(port_, "brisquard/+/software/connection");
  ASSERT_TRUE(recorder_->wait_status([&](const Brq2Status& s) { return has_client(s, 1); }));
  // Retained, so the device gets it whether or not its SUBSCRIBE was in yet.
  EXPECT_EQ(publish("brisquard/x/software/connection", R"({"online":true})", 1, true), "ok");
  // Reading this line first proves the subscription is in place. The messages for y are not
  // retained, so they reach only a device that is already subscribed.
  EXPECT_EQ(device->read_lines(1).size(), 1u);
  EXPECT_EQ(publish("brisquard/y/software/connection", R"({"online":true})"), "ok");
  // The space before the colon makes this a spelling that does not count as online, so y leaves
  // the set of topics to be announced offline.
  EXPECT_EQ(publish("brisquard/y/software/connection", R"({"online" : true})"), "ok");  // y is offline again
  EXPECT_EQ(device->read_lines(2).size(), 2u);

  const std::uint16_t second = free_loopback_port();
  // The device stays connected to the first broker during this call, so it can receive what that
  // broker sends while stopping.
  const Brq2Status moved = host(second);
  EXPECT_EQ(moved.state, "listening");
  EXPECT_EQ(moved.port, second);
  // The tracked topic x comes first and the software's own topic last. There is no line for y,
  // because its latest announcement already counted as offline.
  EXPECT_EQ(device->read_lines(2),
            (std::vector<std::string>{R"(brisquard/x/software/connection {"online":false})",
                                      R"(brisquard/vanto/software/connection {"online":false})"}));
  // Checked once, without polling: the old listener must be closed by the time the host call
  // answers.
  EXPECT_FALSE(port_accepts(port_));
  EXPECT_TRUE(port_accepts(second));
}

TEST_F(Brq2BrokerMode, ANotificationWithAnUnchangedDeviceListEmitsNothing) {
  host(port_);
  auto device = subscriber(port_, "brisquard/+/software/connection");
  ASSERT_TRUE(recorder_->wait_status([&](const Brq2Status& s) { return has_client(s, 1); }));
  // Copies the pointer out, so the notifications below run outside with_state. std::get throws if
  // the link is not a broker, which would fail the test.
  auto state = manager_->with_state([](Brq2State& s) { return std::get<Brq2BrokerLink>(s.link).state; });
  // Counted only after the device has been reported, so the status for its arrival is not mistaken
  // for a new one.
  const std::size_t before = recorder_->status_count();
  state->onClientsChanged();
  state->onClientsChanged();
  // The absence of a status cannot be waited for, so this gives a late one time to be recorded.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder_->status_count(), before);
}

TEST_F(Brq2BrokerMode, APortHeldByAnotherProgramIsTheProblem) {
  // A plain socket plays the other program. It must stay open until the host call has answered, or
  // the port would be free again.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = testing::loopback(port_);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  const Brq2Status down = host(port_);
  ::close(holder);
  EXPECT_EQ(down.state, "disconnected");
  EXPECT_EQ(down.mode, "broker");
  EXPECT_EQ(down.port, port_);
  EXPECT_EQ(down.addresses, lan_);
  EXPECT_EQ(down.problem, "Port " + port_text(port_) +
                              " is already in use (another MQTT broker may already be running on this computer)");
  // The failure is both returned to the caller and emitted, as the same status.
  EXPECT_EQ(recorder_->wait_status([](const Brq2Status& s) { return s.problem.has_value(); }), down);
  // A failed start leaves no link behind, so publishing gets the same error as when nothing was
  // ever hosted.
  EXPECT_EQ(publish("t", "p"), kNoBrq2Link);
}

TEST_F(Brq2BrokerMode, OfTwoConcurrentHostCallsTheOneThatDetachedLastDecides) {
  const std::uint16_t other = free_loopback_port();
  std::promise<Brq2Status> a, b;
  auto call = [&](std::uint16_t port, std::promise<Brq2Status>* out) {
    // The lambda captures nothing and takes all it needs as parameters, which are kept in the
    // coroutine frame. Captures would live in the temporary lambda and be gone once the coroutine
    // resumed. The promises are only pointed to, so both futures must be read before they go out
    // of scope.
    rt_.spawn([](Runtime& rt, Brq2HostPtr h, Brq2ManagerPtr m, std::uint16_t p,
                 std::promise<Brq2Status>* o) -> asio::awaitable<void> {
      o->set_value(co_await brq2_host(rt, h, m, p, std::nullopt, std::nullopt));
    }(rt_, host_, manager_, port, out));
  };
  // The two calls use different ports, so the port that ends up listening tells which call won.
  call(port_, &a);
  call(other, &b);
  // The order of these two reads says nothing about which call finished first.
  const Brq2Status first = a.get_future().get();
  const Brq2Status second = b.get_future().get();
  const Brq2Status now = manager_->reported_status();
  EXPECT_EQ(now.state, "listening");
  // The winner answers the final status; the one overtaken answers the
  // status as it stood when it gave up. One broker listens, on its port.
  EXPECT_TRUE(first == now || second == now);
  // The port that was not reported. If the status names port_, the loser is other, and the
  // reverse.
  const std::uint16_t loser = now.port == port_ ? other : port_;
  ASSERT_TRUE(now.port == port_ || now.port == other);
  EXPECT_TRUE(port_accepts(now.port));
  // The overtaken broker may close its port a little after both calls have answered, so this polls
  // for about a second (100 times 10 ms) before the final check.
  for (int i = 0; i < 100 && port_accepts(loser); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(port_accepts(loser));
}

TEST_F(Brq2BrokerMode, CredentialsAdmitOnlyTheirUser) {
  // The user name is given with spaces around it, yet the client below gets in as plain "judge",
  // so it is trimmed before it is compared.
  host(port_, "  judge ", "s3cret");
  ChildProcess wrong({"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", port_text(port_), "-u", "judge", "-P", "x",
                      "-t", "brisquard/1/apparatus/a", "-m", "m"});
  // mosquitto_pub exits with a nonzero code when the broker refuses its connection.
  EXPECT_NE(wrong.wait(), 0);
  ChildProcess right({"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", port_text(port_), "-u", "judge", "-P",
                      "s3cret", "-t", "brisquard/1/apparatus/a", "-m", "m"});
  EXPECT_EQ(right.wait(), 0);
}

TEST_F(Brq2BrokerMode, ReplayListsOnlyTheRetainedApparatusAndScoreSheetMessages) {
  // With no broker running the answer is an empty list, not an error.
  EXPECT_TRUE(brq2_replay_retained(*manager_).empty());
  host(port_);
  // The third topic is retained but belongs to the software, and the fourth is an apparatus topic
  // that is not retained. Each fails exactly one of the two conditions.
  for (const auto& [topic, retain] :
       std::vector<std::pair<std::string, bool>>{{"brisquard/2/apparatus/score", true},
                                                 {"brisquard/2/scoresheet/sheet", true},
                                                 {"brisquard/2/software/connection", true},
                                                 {"brisquard/5/apparatus/live", false}}) {
    std::vector<std::string> argv{"/usr/bin/mosquitto_pub",
                                  "-h",
                                  "127.0.0.1",
                                  "-p",
                                  port_text(port_),
                                  "-q",
                                  "1",
                                  "-t",
                                  topic,
                                  "-m",
                                  "v:" + topic};
    if (retain) argv.push_back("-r");
    ChildProcess p(argv);
    // At QoS 1 the program exits after the broker has acknowledged the message, so each one is
    // stored before the replay below is asked for.
    ASSERT_EQ(p.wait(), 0);
  }
  auto replay = brq2_replay_retained(*manager_);
  // Sorted by topic, so the comparison does not depend on the order in which the broker lists its
  // messages.
  std::sort(replay.begin(), replay.end(), [](const auto& x, const auto& y) { return x.topic < y.topic; });
  EXPECT_EQ(replay,
            (std::vector<Brq2Message>{{"brisquard/2/apparatus/score", "v:brisquard/2/apparatus/score", true},
                                      {"brisquard/2/scoresheet/sheet", "v:brisquard/2/scoresheet/sheet", true}}));
}

TEST_F(Brq2BrokerMode, DisconnectAnswersTheAddressesButStoresNone) {
  host(port_);
  const Brq2Status down = disconnect();
  EXPECT_EQ(down.state, "disconnected");
  EXPECT_EQ(down.mode, "broker");
  EXPECT_EQ(down.addresses, lan_);
  // The addresses are put into the answer only. The status the manager keeps has none once the
  // link is down.
  EXPECT_TRUE(manager_->reported_status().addresses.empty());
  EXPECT_FALSE(port_accepts(port_));
  // The retained messages go away with the broker that held them.
  EXPECT_TRUE(brq2_replay_retained(*manager_).empty());
}

TEST_F(Brq2BrokerMode, ConnectingStopsTheBrokerFirst) {
  host(port_);
  // A literal address (a name would be looked up outside loopback), trimmed.
  const Brq2Status client =
      run(brq2_connect(rt_, host_, manager_, std::string(" \t127.0.0.1 "), port_, std::nullopt, std::nullopt));
  // The client dials the very port the broker used. Had the broker kept running, the client could
  // have connected to the program itself.
  EXPECT_EQ(client.mode, "client");
  EXPECT_EQ(client.state, "connecting");
  EXPECT_EQ(client.host, "127.0.0.1");
  EXPECT_EQ(client.port, port_);
  EXPECT_EQ(recorder_->wait_status([](const Brq2Status& s) { return s.mode == "client"; }), client);
  EXPECT_FALSE(port_accepts(port_));
}

TEST_F(Brq2BrokerMode, NewLanAddressesReachTheStatusInBrokerModeOnly) {
  const std::vector<LanAddress> moved{{"wifi", "wlan0", "10.1.2.3"}};
  // Returns the new status, or nothing when the refresh does not apply to the current mode.
  auto refresh = [&] { return run(refresh_brq2_addresses(rt_, manager_, nullptr, moved)); };
  auto idle = refresh();  // broker mode, nothing running: only the addresses
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->state, "disconnected");
  EXPECT_EQ(idle->addresses, moved);

  host(port_);
  auto running = refresh();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->state, "listening");
  EXPECT_EQ(running->addresses, moved);
  EXPECT_EQ(running->mdnsHost, std::nullopt);
  // The refreshed status is also stored, not only returned.
  EXPECT_EQ(manager_->reported_status(), *running);

  // Nothing needs to answer on this port: being in client mode is enough to make the refresh
  // return nothing.
  connect(free_loopback_port());
  EXPECT_EQ(refresh(), std::nullopt);
  EXPECT_TRUE(manager_->reported_status().addresses.empty());
}

TEST(Brq2ConnectionTopics, OnlyTheExactOnlineSpellingsCountAsOnline) {
  struct Case {
    std::string topic, payload;
    // Empty means the topic is no connection topic at all, which differs from an announcement that
    // says offline.
    std::optional<bool> online;
  };
  // The topic is matched by its ending, slash included: "/software/connection" counts, while
  // "software/connection" and a topic with a further level do not. On a matching topic, a payload
  // other than the two online spellings gives false, so the form with a space before the colon
  // reads as offline.
  const std::vector<Case> cases = {
      {"brisquard/p/software/connection", R"({"online":true})", true},
      {"brisquard/p/software/connection", R"({"online": true})", true},
      {"brisquard/p/software/connection", R"({"online" : true})", false},
      {"brisquard/p/software/connection", R"({"online":false})", false},
      {"/software/connection", R"({"online":true})", true},
      {"software/connection", R"({"online":true})", std::nullopt},
      {"brisquard/p/software/connection/x", R"({"online":true})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(connection_announcement(c.topic, c.payload), c.online) << c.topic << c.payload;
}

}  // namespace
}  // namespace vanto::testing

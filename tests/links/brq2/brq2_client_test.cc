// The client link through brq2_connect: against a real mosquitto with its
// own configuration on a free loopback port, and against a scripted fake
// broker for the answers mosquitto never gives.
#include <gtest/gtest.h>

#include <thread>

#include "brq2_fixture.h"
#include "links/brq2_broker.h"
#include "links/mqtt/client.h"
#include "links/mqtt/client_packets.h"
#include "links/mqtt/framing.h"

namespace vanto::testing {
namespace {

// An accepting CONNACK: type 0x20, two bytes to follow, no flags, return code 0. The length is
// given because the text holds zero bytes, at which a plain C string would end.
const std::string kConnack{"\x20\x02\x00\x00", 4};
// A SUBACK for packet id 1 with two grants of QoS 1, one for each topic filter in the client's
// SUBSCRIBE.
const std::string kSuback{"\x90\x04\x00\x01\x01\x01", 6};

// Without a problem argument, the returned test accepts a status whatever its problem is. The
// lambda holds copies, so it stays valid after this call returns.
auto state_is(std::string state, std::optional<std::string> problem = std::nullopt) {
  return [state, problem](const Brq2Status& s) {
    return s.mode == "client" && s.state == state && (!problem || s.problem == problem);
  };
}

// What a fresh subscriber to `topic` gets within `seconds` (the retained message, say).
std::vector<std::string> sub_once(std::uint16_t port, const std::string& topic, int seconds = 2) {
  // The program ends after one message (-C 1) or when its time is up (-W). Reading waits a second
  // longer than that, so the result is empty only when no message came in time.
  ChildProcess sub({"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t", topic, "-v", "-C",
                    "1", "-W", std::to_string(seconds)});
  return sub.read_lines(1, std::chrono::seconds(seconds + 1));
}

class Brq2ClientAgainstMosquitto : public Brq2Test {
 protected:
  // The body runs after the members are built, so the directory and port are ready when mosquitto
  // starts.
  Brq2ClientAgainstMosquitto() { mosquitto_.start(); }
  ~Brq2ClientAgainstMosquitto() override { mosquitto_.stop(); }
  void pub(const std::string& topic, const std::string& payload, bool retain = false) {
    std::vector<std::string> argv{"/usr/bin/mosquitto_pub",
                                  "-h",
                                  "127.0.0.1",
                                  "-p",
                                  std::to_string(port_),
                                  "-q",
                                  "1",
                                  "-t",
                                  topic,
                                  "-m",
                                  payload};
    if (retain) argv.push_back("-r");
    ChildProcess p(argv);
    // At QoS 1 the exit follows the broker's acknowledgement, so mosquitto has the message when
    // this returns.
    ASSERT_EQ(p.wait(), 0);
  }
  void connect_and_wait() {
    // The command answers while the connection is still being made. Success shows only in a later
    // status, so both are checked.
    const Brq2Status first = connect(port_);
    EXPECT_EQ(first.state, "connecting");
    ASSERT_TRUE(recorder_->wait_status(state_is("connected")));
  }

  TempDir dir_;
  std::uint16_t port_ = free_loopback_port();
  // Built from dir_ and port_, so it must stay declared after them.
  Mosquitto mosquitto_{dir_, port_};
};

TEST_F(Brq2ClientAgainstMosquitto, ReceivesTheSubscribedTopicsAndPublishesThePagesMessages) {
  // Published before the client connects, so it arrives as a stored message and carries the
  // retained flag.
  pub("brisquard/4/scoresheet/bout", R"({"kept":1})", /*retain=*/true);
  connect_and_wait();
  // Waiting here fixes the order of the two messages compared below.
  EXPECT_TRUE(recorder_->wait([&] { return !recorder_->messages.empty(); }));
  pub("brisquard/3/apparatus/score", "caf\xC3\xA9 \xFF");
  pub("brisquard/3/other/score", "not subscribed");
  ASSERT_TRUE(recorder_->wait([&] { return recorder_->messages.size() >= 2; }));
  // Gives the message on the unsubscribed topic time to show up wrongly as a third one.
  std::this_thread::sleep_for(100ms);
  // The byte FF is not valid UTF-8 and arrives as EF BF BD, the replacement character, while the
  // valid pair C3 A9 passes unchanged.
  EXPECT_EQ(recorder_->copy_messages(),
            (std::vector<Brq2Message>{{"brisquard/4/scoresheet/bout", R"({"kept":1})", true},
                                      {"brisquard/3/apparatus/score", "caf\xC3\xA9 \xEF\xBF\xBD", false}}));

  EXPECT_EQ(publish("brisquard/9/page/select", "retained text", 1, true), "ok");
  EXPECT_EQ(sub_once(port_, "brisquard/9/page/#"), std::vector<std::string>{"brisquard/9/page/select retained text"});
  EXPECT_TRUE(recorder_->wait([&] { return recorder_->held.contains("brq2"); }));
}

TEST_F(Brq2ClientAgainstMosquitto, AStopAnnouncesTrackedTopicsOfflineAndLeavesNoWill) {
  connect_and_wait();
  // This spelling, with a space after the colon, counts as online, so the topic is tracked and
  // must be announced offline at the stop.
  EXPECT_EQ(publish("brisquard/7/software/connection", R"({"online": true})", 1, true), "ok");
  EXPECT_EQ(sub_once(port_, "brisquard/7/software/connection"),
            std::vector<std::string>{R"(brisquard/7/software/connection {"online": true})"});
  // Fetched before disconnect, while the client is still running.
  auto ended = client_ended();
  ASSERT_TRUE(ended);
  const Brq2Status down = disconnect();
  EXPECT_EQ(down.state, "disconnected");
  EXPECT_EQ(down.mode, "client");
  EXPECT_TRUE(down.addresses.empty());
  // The signal marks the client's end. Looking at the broker before it could still find the old
  // online message.
  EXPECT_TRUE(run(mqtt::wait_for_signal(ended, 2000ms)));

  EXPECT_EQ(sub_once(port_, "brisquard/7/software/connection"),
            std::vector<std::string>{R"(brisquard/7/software/connection {"online":false})"});
  // DISCONNECT was sent: the broker holds no will for the software's own topic.
  EXPECT_TRUE(sub_once(port_, std::string(kOwnConnectionTopic), 1).empty());
  EXPECT_TRUE(recorder_->wait([&] { return !recorder_->held.contains("brq2"); }));
}

TEST_F(Brq2ClientAgainstMosquitto, AConnectionLostWithoutDisconnectLeavesTheWill) {
  {
    // A runtime of its own, torn down under the connected client: its
    // socket closes without DISCONNECT, as when the program is killed.
    Runtime doomed(2, 2);
    // A separate manager keeps this client apart from the fixture's. The host is shared, so the
    // recorder still sees its statuses.
    auto manager = std::make_shared<Brq2Manager>();
    // Called on the spot, this blocks until the coroutine has answered, so the promise it points
    // to outlives its use.
    auto started = [&]() -> Brq2Status {
      std::promise<Brq2Status> answer;
      doomed.spawn([](Runtime& rt, Brq2HostPtr host, Brq2ManagerPtr m, std::uint16_t port,
                      std::promise<Brq2Status>* out) -> asio::awaitable<void> {
        out->set_value(co_await brq2_connect(rt, host, m, "127.0.0.1", port, std::nullopt, std::nullopt));
      }(doomed, host_, manager, port_, &answer));
      return answer.get_future().get();
    }();
    EXPECT_EQ(started.state, "connecting");
    ASSERT_TRUE(recorder_->wait_status(state_is("connected")));
    // Stops the runtime without disconnecting first, so no offline announcement or DISCONNECT is
    // asked for.
    doomed.stop();
  }
  // MQTT has a broker publish the will when a connection closes without DISCONNECT. This is the
  // counterpart of the clean stop, after which the same topic stays silent.
  EXPECT_EQ(sub_once(port_, std::string(kOwnConnectionTopic)),
            std::vector<std::string>{std::string(kOwnConnectionTopic) + R"( {"online":false})"});
}

TEST_F(Brq2ClientAgainstMosquitto, ABrokerRestartIsFollowedByBackOffAndANewConnection) {
  connect_and_wait();
  // Statuses up to here are skipped by the waits below, so they can match only what follows the
  // broker's stop.
  const std::size_t before = recorder_->status_count();
  mosquitto_.stop();
  ASSERT_TRUE(recorder_->wait_status(state_is("connecting", "Broker closed connection"), 3000ms, before));
  // While it is down, attempts fail and each new attempt starts without a problem.
  ASSERT_TRUE(recorder_->wait_status(state_is("connecting", "Connection refused"), 3000ms, before));
  std::this_thread::sleep_for(200ms);
  // Taken while the broker is down, so the first "connected" status cannot satisfy the next wait.
  const std::size_t restarted = recorder_->status_count();
  mosquitto_.start();
  ASSERT_TRUE(recorder_->wait_status(state_is("connected"), 3000ms, restarted));
  // Its arrival shows that the client subscribed again by itself after reconnecting.
  pub("brisquard/1/apparatus/x", "after restart");
  EXPECT_TRUE(recorder_->wait([&] { return !recorder_->messages.empty(); }));
}

// ---- a scripted broker ----

class Brq2ClientAgainstFake : public Brq2Test {
 protected:
  // Accepts the client and reads its CONNECT.
  void accept_connect() {
    ASSERT_TRUE(fake_.accept());
    auto connect = fake_.read_packet();
    ASSERT_TRUE(connect);
    // A packet is read as its first byte and its body. 0x10 is the type byte of CONNECT.
    ASSERT_EQ(connect->first, 0x10);
  }
  // CONNACK accepted, SUBSCRIBE read and granted.
  void accept_session() {
    // A failed ASSERT leaves only the function it stands in, so after a failure in this helper the
    // steps below still run.
    accept_connect();
    fake_.send(kConnack);
    auto subscribe = fake_.read_packet();
    ASSERT_TRUE(subscribe);
    // 0x82 is SUBSCRIBE, type 8 with the flag bits 0010 that MQTT requires.
    ASSERT_EQ(subscribe->first, 0x82);
    fake_.send(kSuback);
    // The status turns to connected only once the subscription is granted; a CONNACK alone is not
    // enough.
    ASSERT_TRUE(recorder_->wait_status(state_is("connected")));
  }
  FakeBroker fake_;
};

TEST_F(Brq2ClientAgainstFake, EveryFailedHandshakeBecomesTheStatusProblem) {
  struct Case {
    const char* what;
    std::function<void(FakeBroker&)> script;  // after CONNECT was read
    std::string problem;
  };
  auto connack = [](std::uint8_t code) {
    // Built from single characters, so the zero byte is kept as part of the string.
    return [code](FakeBroker& f) { f.send(std::string{'\x20', '\x02', '\x00', static_cast<char>(code)}); };
  };
  // An empty reply means the fake reads the SUBSCRIBE and then stays silent, which leads to the
  // SUBACK timeout.
  auto after_connack = [](std::string reply) {
    return [reply](FakeBroker& f) {
      f.send(kConnack);
      ASSERT_TRUE(f.read_packet());
      if (!reply.empty()) f.send(reply);
    };
  };
  // In the last case the return codes are 01 and 80: the first filter is granted and the second
  // refused, so the problem names the second one, the score sheet filter.
  const std::vector<Case> cases = {
      {"code 1", connack(1), "Broker refused protocol version"},
      {"code 2", connack(2), "Broker rejected client identifier"},
      {"code 3", connack(3), "Broker unavailable"},
      {"code 4", connack(4), "Bad broker username or password"},
      {"code 5", connack(5), "Broker rejected client (not authorized)"},
      {"code 9", connack(9), "Broker refused connection (code 9)"},
      {"silence after CONNECT", [](FakeBroker&) {}, "Timed out waiting for CONNACK"},
      {"not a CONNACK", [](FakeBroker& f) { f.send(std::string("\xD0\x00", 2)); },
       "Unexpected response instead of CONNACK"},
      {"closed at once", [](FakeBroker& f) { f.close_connection(); }, "End of file"},
      {"SUBACK held", after_connack(""), "Timed out waiting for SUBACK"},
      {"subscription refused", after_connack(std::string("\x90\x04\x00\x01\x01\x80", 6)),
       "Broker refused subscription to brisquard/+/scoresheet/#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh listener each time, so no retry of the case before is accepted.
    FakeBroker fake;
    const std::size_t before = recorder_->status_count();
    connect(fake.port());
    ASSERT_TRUE(fake.accept());
    auto sent = fake.read_packet();
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->first, 0x10);
    c.script(fake);
    // The first status after connect is "connecting" without a problem and is passed over. The
    // wait ends at the first status that has a problem or leaves that state.
    auto failed = recorder_->wait_status(
        [](const Brq2Status& s) { return s.state != "connecting" || s.problem.has_value(); }, 3000ms, before);
    ASSERT_TRUE(failed);
    // A failed handshake does not end the link: it stays "connecting" with the problem shown.
    EXPECT_EQ(failed->state, "connecting");
    EXPECT_EQ(failed->problem, c.problem);
    // Ends the retries before the next case starts its own listener.
    disconnect();
  }
}

TEST_F(Brq2ClientAgainstFake, AnUnansweredPingEndsTheConnectionAtTheNextTick) {
  const auto start = std::chrono::steady_clock::now();
  connect(fake_.port());
  accept_session();
  auto ping = fake_.read_packet();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->first, 0xC0);
  // The fake never answers the ping (0xC0), which is what makes the client give up.
  ASSERT_TRUE(recorder_->wait_status(state_is("connecting", "Broker ping timed out")));
  // The ping goes out at one tick and its missing answer is noticed at the next, so at least two
  // periods pass. The clock starts before connect, so the bound includes the handshake.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * host_->client_timings.ping_period);
}

TEST_F(Brq2ClientAgainstFake, AQos1PublishIsAcknowledgedAndHandedOn) {
  connect(fake_.port());
  accept_session();
  fake_.send(mqtt::encode_publish("brisquard/2/apparatus/score", "5-3", /*qos1=*/true, /*retain=*/true, 7));
  bool acked = false;
  // Pings may come before the acknowledgement, so up to five packets are looked through for a
  // PUBACK (0x40) whose body is the id 7 in two bytes, high byte first.
  for (int i = 0; i < 5 && !acked; ++i) {
    auto packet = fake_.read_packet();
    ASSERT_TRUE(packet);
    acked = packet->first == 0x40 && packet->second == std::string("\x00\x07", 2);
  }
  EXPECT_TRUE(acked);
  EXPECT_TRUE(recorder_->wait([&] { return !recorder_->messages.empty(); }));
  EXPECT_EQ(recorder_->copy_messages().front(), (Brq2Message{"brisquard/2/apparatus/score", "5-3", true}));
}

TEST_F(Brq2ClientAgainstFake, QueuedMessagesGoOutWithTheirQosThenOfflineAnnouncementsThenDisconnect) {
  connect(fake_.port());
  accept_session();
  EXPECT_EQ(publish("brisquard/a/software/connection", R"({"online":true})"), "ok");
  EXPECT_EQ(publish("brisquard/b/software/connection", R"({"online": true})"), "ok");
  EXPECT_EQ(publish("brisquard/x/page", "zero", 0), "ok");
  // QoS 2 is lowered: the packet expected below goes out at QoS 1.
  EXPECT_EQ(publish("brisquard/x/page", "two", 2, true), "ok");
  disconnect();
  std::vector<std::pair<std::uint8_t, std::string>> got;
  while (auto p = fake_.read_packet(1000ms)) {
    // Pings follow a timer and may fall anywhere between the messages, so they are left out.
    if (p->first != 0xC0) got.push_back(*p);
  }
  auto publish_bytes = [](std::string_view topic, std::string_view payload, bool qos1, bool retain, std::uint16_t id) {
    const std::string all = mqtt::encode_publish(topic, payload, qos1, retain, id);
    // Drops the type byte and the remaining length, which takes one byte as long as the body is
    // under 128 bytes. The longest body here has 51: 2 for the topic length, 31 for the topic, 2
    // for the id and 16 for the payload.
    return std::pair(static_cast<std::uint8_t>(all[0]), all.substr(2));
  };
  // The SUBSCRIBE used id 1, so the publishes start at 2. The QoS 0 message carries no id but
  // still uses up 4, hence the jump from 3 to 5. The offline announcements are retained although
  // the online ones were not, and DISCONNECT (0xE0) comes last.
  const std::vector<std::pair<std::uint8_t, std::string>> expected = {
      publish_bytes("brisquard/a/software/connection", R"({"online":true})", true, false, 2),
      publish_bytes("brisquard/b/software/connection", R"({"online": true})", true, false, 3),
      publish_bytes("brisquard/x/page", "zero", false, false, 0),
      publish_bytes("brisquard/x/page", "two", true, true, 5),
      publish_bytes("brisquard/a/software/connection", R"({"online":false})", true, true, 6),
      publish_bytes("brisquard/b/software/connection", R"({"online":false})", true, true, 7),
      {0xE0, ""},
  };
  EXPECT_EQ(got, expected);
}

TEST_F(Brq2ClientAgainstFake, ABrokerThatStopsReadingCannotHoldTheStop) {
  connect(fake_.port());
  accept_session();
  // Far more than the socket buffers hold, and the fake never reads it.
  const std::string payload(64 * 1024, 'x');
  // Each call answers "ok" although nothing is being read, so publishing only queues. The total is
  // 200 times 64 KiB, or 12.5 MiB.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(publish("brisquard/x/page", payload), "ok");
  // Gives the client time to fill the socket buffers and get stuck in a write.
  std::this_thread::sleep_for(200ms);
  auto ended = client_ended();
  ASSERT_TRUE(ended);
  const auto start = std::chrono::steady_clock::now();
  disconnect();
  // The wait allows more time than the limit below, so a stop that is merely slow is reported as
  // too slow and not as missing.
  EXPECT_TRUE(run(mqtt::wait_for_signal(ended, 3000ms)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
}

TEST_F(Brq2ClientAgainstFake, ShutdownReturnsOnlyOnceTheOfflineAnnouncementsAreWritten) {
  connect(fake_.port());
  accept_session();
  EXPECT_EQ(publish("brisquard/a/software/connection", R"({"online":true})"), "ok");
  ASSERT_TRUE(fake_.read_packet());  // the online announcement
  // Unlike disconnect, this call itself waits for the client's farewell, for at most the time
  // given.
  const Brq2Status down = shutdown_brq2_link(*manager_, 2000ms);
  EXPECT_EQ(down.state, "disconnected");
  // Already on the wire when shutdown returned: read without waiting for more.
  std::vector<std::uint8_t> firsts;
  while (auto p = fake_.read_packet(50ms)) {
    if (p->first != 0xC0) firsts.push_back(p->first);
  }
  // 0x33 is a PUBLISH with QoS 1 (0x02) and retain (0x01) set on 0x30: the offline announcement,
  // followed by DISCONNECT.
  EXPECT_EQ(firsts, (std::vector<std::uint8_t>{0x33, 0xE0}));
}

TEST(Brq2ClientId, IsVantoAndEightLowercaseHexDigits) {
  // The id is drawn anew on each call, so several are checked.
  for (int i = 0; i < 20; ++i) {
    const std::string id = mqtt::draw_client_id();
    // Six characters of prefix and eight digits.
    ASSERT_EQ(id.size(), 14u);
    EXPECT_EQ(id.substr(0, 6), "vanto-");
    // The search starts after the prefix, and npos means that no other character was found.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 6), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace vanto::testing

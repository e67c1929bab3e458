// The broker against real peers on 127.0.0.1: the mosquitto command-line
// clients (MQTT 3.1.1 and 3.1) and paho-mqtt.
#include <gtest/gtest.h>

#include "broker_fixture.h"

namespace vanto::mqtt::testing {
namespace {

// Starts a command in the background and collects its output.
class Background {
 public:
  // The command starts at once. Call wait() exactly once before the object goes: destroying a
  // thread that was not joined ends the process, and joining twice throws.
  explicit Background(std::string command) : thread_([this, command] { out_ = run_command(command); }) {}
  std::string wait() {
    thread_.join();
    return out_;
  }

 private:
  // Declared before the thread so that the string exists before the thread can write to it.
  std::string out_;
  std::thread thread_;
};

// Every test runs once per protocol version in the parameter list, each time with a fresh broker,
// so retained messages do not carry over.
struct MosquittoClients : ::testing::TestWithParam<const char*> {
  BrokerFixture broker;
  std::string base() { return std::string(" -h 127.0.0.1 -p ") + std::to_string(broker.port()) + " -V " + GetParam(); }
  std::string pub(const std::string& args) { return "mosquitto_pub" + base() + " " + args + " 2>&1"; }
  std::string sub(const std::string& args) { return "mosquitto_sub" + base() + " " + args + " 2>&1"; }
  // Starts a subscriber and waits until its filters are registered.
  Background subscriber(const std::string& args, std::size_t filters) {
    // Counted before the start, so the wait is for this subscriber's filters on top of those
    // already there. Without the wait, a publish could come before the subscription and be missed.
    const std::size_t before = broker.subscription_count();
    Background b(sub(args));
    EXPECT_TRUE(BrokerFixture::eventually([&] { return broker.subscription_count() >= before + filters; }));
    return b;
  }
};

TEST_P(MosquittoClients, PublishAtEachQosReachesASubscriber) {
  // The subscriber leaves after three messages, or after ten seconds if they do not come, so a
  // lost message fails the test instead of hanging it.
  auto s = subscriber("-t 'q/#' -q 2 -v -C 3 -W 10", 1);
  for (int q = 0; q <= 2; ++q) {
    // Standard error is folded into the output, so an empty text means the client reported
    // nothing.
    EXPECT_EQ(run_command(pub("-q " + std::to_string(q) + " -t q/" + std::to_string(q) + " -m m" + std::to_string(q))),
              "");
  }
  EXPECT_EQ(s.wait(), "q/0 m0\nq/1 m1\nq/2 m2\n");
}

TEST_P(MosquittoClients, RetainedMessagesAreSetReplacedAndDeleted) {
  run_command(pub("-r -q 1 -t r/a -m one"));
  run_command(pub("-r -q 1 -t r/a -m two"));
  run_command(pub("-r -t r/b -m bee"));
  // The order of retained messages across topics is left open, so both are accepted. Only the
  // replaced value of r/a may appear.
  const std::string got = run_command(sub("-t 'r/#' -v -C 2 -W 5"));
  EXPECT_TRUE(got == "r/a two\nr/b bee\n" || got == "r/b bee\nr/a two\n") << got;
  // An empty retained payload is how MQTT deletes a retained message.
  run_command(pub("-r -t r/a -n"));
  // Two messages are asked for but one is left, so the client ends by its timeout. Only the start
  // of the output is compared, because the client may add a line about that.
  const std::string after = run_command(sub("-t 'r/#' -v -C 2 -W 2"));
  EXPECT_TRUE(after.starts_with("r/b bee\n")) << after;
  EXPECT_EQ(after.find("r/a"), std::string::npos) << after;
}

TEST_P(MosquittoClients, WildcardsSkipDollarTopicsWhichTheirOwnFiltersReceive) {
  auto all = subscriber("-t '#' -v -C 1 -W 10", 1);
  auto dollar = subscriber("-t '$SYS/#' -v -C 1 -W 10", 1);
  auto plus = subscriber("-t '+/b' -v -C 1 -W 10", 1);
  // Published first on purpose: if '#' matched it, that subscriber would take it as its single
  // message and never show a/b.
  run_command(pub("-t '$SYS/x' -m hidden"));
  run_command(pub("-t 'a/b' -m seen"));
  EXPECT_EQ(all.wait(), "a/b seen\n");
  EXPECT_EQ(dollar.wait(), "$SYS/x hidden\n");
  EXPECT_EQ(plus.wait(), "a/b seen\n");
}

INSTANTIATE_TEST_SUITE_P(Versions, MosquittoClients, ::testing::Values("mqttv311", "mqttv31"));

TEST(MosquittoCredentials, AConfiguredPasswordIsCheckedEvenWhenEmpty) {
  BrokerFixture broker(BrokerCredentials{"judge", ""});
  const std::string base = "mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.port()) + " -t t -m x ";
  auto ok = [&](const std::string& args) { return std::system((base + args + " >/dev/null 2>&1").c_str()) == 0; };
  // With an empty configured password, a client that sends none is accepted like one that sends an
  // empty one, but a wrong password or user is refused.
  EXPECT_TRUE(ok("-u judge"));
  EXPECT_TRUE(ok("-u judge -P ''"));
  EXPECT_FALSE(ok("-u judge -P secret"));
  EXPECT_FALSE(ok("-u other"));
  EXPECT_FALSE(ok(""));
}

std::string paho(std::uint16_t port, const char* scenario) {
  // The script's errors are folded in too, so a Python traceback shows up in the failed comparison
  // with "ok".
  return run_command(std::string("/usr/bin/python3 ") + VANTO_MQTT_TEST_DIR + "/paho_peer.py " + std::to_string(port) +
                     " " + scenario + " 2>&1");
}

TEST(PahoPeer, QosFlowsInBothProtocolVersions) {
  BrokerFixture broker;
  EXPECT_EQ(paho(broker.port(), "qos-flows"), "ok\n");
}

TEST(PahoPeer, TheWillFollowsAnAbruptLossButNotADisconnect) {
  BrokerFixture broker;
  EXPECT_EQ(paho(broker.port(), "will"), "ok\n");
}

TEST(PahoPeer, ANewConnectionTakesOverTheClientIdWithoutTheOldWill) {
  BrokerFixture broker;
  EXPECT_EQ(paho(broker.port(), "takeover"), "ok\n");
}

}  // namespace
}  // namespace vanto::mqtt::testing

// The brq2_ commands as the program wires them, through the vault driver
// (loopback only): arguments, errors, events and the broker's messages.
#include <gtest/gtest.h>

#include "brq2_fixture.h"
#include "common/json/decode.h"
#include "common/json/writer.h"
#include "support/driver_process.h"

namespace vanto::testing {
namespace {

// Reads both command arguments and expected values. Malformed text fails the test and gives a
// default value, so the empty result is never dereferenced.
json::Value args(std::string_view text) {
  auto v = json::read_text<json::Value>(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

TEST(Brq2Commands, PublishArgumentsAndTheIdleLinkAreRefused) {
  TempDir dir;
  DriverProcess d(dir.path(), {"--loopback"});
  struct Case {
    const char* args;
    std::string error;
  };
  const std::string qos = "invalid args `qos` for command `brq2_publish`: ";
  // The first two cases pass the argument checks, with qos and retain absent or null, and fail
  // only because there is no link. The others are refused for their arguments although the link is
  // just as idle, so arguments are checked first.
  const std::vector<Case> cases = {
      {R"({"topic":"t","payload":"p"})", std::string(kNoBrq2Link)},
      {R"({"topic":"t","payload":"p","qos":0,"retain":null})", std::string(kNoBrq2Link)},
      {R"({"topic":"t","payload":"p","qos":-1})", qos + "invalid value: integer `-1`, expected u8"},
      {R"({"topic":"t","payload":"p","qos":1.5})", qos + "invalid type: floating point `1.5`, expected u8"},
      {R"({"topic":"t"})",
       "invalid args `payload` for command `brq2_publish`: command brq2_publish missing required key payload"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(d.call("brq2_publish", args(c.args))), c.error) << c.args;
  EXPECT_EQ(json::to_compact(ok_of(d.call("brq2_replay_retained"))), "[]");
  // The status's keys in their written order.
  const std::string line = d.call_line("brq2_status");
  // Searched for in the raw line, since a parsed value would not show the order in which the keys
  // were written.
  EXPECT_NE(line.find(R"({"mode":"broker","state":"disconnected","host":"vanto-broker.local","port":1883,)"
                      R"("addresses":[],"mdnsHost":null,"clientCount":0,"clients":[],"problem":null})"),
            std::string::npos)
      << line;
}

TEST(Brq2Commands, HostingRelaysTheDevicesMessagesAsEvents) {
  TempDir dir;
  DriverProcess d(dir.path(), {"--loopback"});
  const std::uint16_t port = free_loopback_port();
  const json::Value up = ok_of(d.call("brq2_host", args("{\"port\":" + std::to_string(port) + "}")));
  EXPECT_EQ(up.find("state")->as_string(), "listening");
  // The status reaches the page as an event too, apart from the command's answer.
  EXPECT_EQ(d.next_event("brq2-status").find("state")->as_string(), "listening");

  ChildProcess pub({"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port), "-q", "1", "-r", "-t",
                    "brisquard/2/apparatus/score", "-m", "4-1"});
  ASSERT_EQ(pub.wait(), 0);
  // The device asked for the message to be retained, yet the event says false: the flag marks a
  // stored copy, not a live delivery. The replay below lists the same message with true.
  EXPECT_EQ(d.next_event("brq2"), args(R"({"topic":"brisquard/2/apparatus/score","payload":"4-1","retained":false})"));
  EXPECT_EQ(ok_of(d.call("brq2_replay_retained")),
            args(R"([{"topic":"brisquard/2/apparatus/score","payload":"4-1","retained":true}])"));
  // A successful publish answers null, not the "ok" text.
  EXPECT_TRUE(ok_of(d.call("brq2_publish", args(R"({"topic":"brisquard/2/page/x","payload":"p","qos":0})"))).is_null());
  const json::Value down = ok_of(d.call("brq2_disconnect"));
  EXPECT_EQ(down.find("state")->as_string(), "disconnected");
  // The port must be closed by the time the disconnect command has answered.
  EXPECT_FALSE(port_accepts(port));
}

}  // namespace
}  // namespace vanto::testing

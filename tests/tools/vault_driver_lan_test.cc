// The LAN server hosted through the driver's dispatcher and talked to over
// HTTP while the driver runs; and hosting resumed after the driver was
// killed in the middle of it, as after a crash of the program.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/json/writer.h"
#include "local_server/http/http_test_support.h"
#include "support/driver_process.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using http::testing::request;
using testing::DriverProcess;
using testing::ok_of;

const std::vector<std::string> kLoopback = {"--loopback"};

json::Value start_args(std::uint16_t port) {
  json::Array entries;
  entries.push_back(json::Object{{"id", "acct.h-host/1"},
                                 {"key", "event/e1/k"},
                                 {"value", 1},
                                 {"replaces", json::Array{}},
                                 {"at", "2026-03-14T09:26:53Z"}});
  return json::Object{{"args", json::Object{{"competitionId", "c1"},
                                            {"hostAccount", "acct"},
                                            {"port", port},
                                            {"meta", json::Object{{"competitionId", "c1"},
                                                                  {"competition", json::Object{{"name", "Open"}}}}},
                                            {"initialEntries", std::move(entries)}}}};
}

const json::Value& member(const json::Value& v, std::string_view key) {
  static const json::Value null;
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m ? *m : null;
}

std::uint16_t port_of(const json::Value& status) {
  const json::Value& p = member(status, "port");
  return p.is_uint64()  ? static_cast<std::uint16_t>(p.as_uint64())
         : p.is_int64() ? static_cast<std::uint16_t>(p.as_int64())
                        : 0;
}

// What the server answers to a path no route and no file has.
bool serves(std::uint16_t port) {
  auto reply = request("GET", "http://127.0.0.1:" + std::to_string(port) + "/api/x");
  return reply.status == 404 && reply.body == R"({"problem":"Not found"})";
}

TEST(VaultDriverLan, HostsOnPortZeroAndAnswersHttpWhileItPrintsItsEvents) {
  testing::TempDir dir;
  DriverProcess d(dir.path(), kLoopback);
  const json::Value status = ok_of(d.call("local_server_start", start_args(0)));
  const std::uint16_t port = port_of(status);
  ASSERT_NE(port, 0) << json::to_compact(status);
  EXPECT_EQ(d.next_event("local-server-changed"), json::Value("started"));
  EXPECT_TRUE(serves(port));

  // A command that changes the hosted log tells the page, between the answers.
  json::Array more;
  more.push_back(json::Object{{"id", "acct.h-host/2"},
                              {"key", "event/e1/k"},
                              {"value", 2},
                              {"replaces", json::Array{}},
                              {"at", "2026-03-14T09:27:00Z"}});
  EXPECT_EQ(ok_of(d.call("vault_log_append", json::Object{{"competitionId", "c1"}, {"entries", std::move(more)}})),
            json::Value(1));
  EXPECT_EQ(d.next_event("local-server-changed"), json::Value("log"));

  ok_of(d.call("local_server_stop"));
  EXPECT_EQ(d.next_event("local-server-changed"), json::Value("stopped"));
  EXPECT_EQ(d.finish(), 0);
}

TEST(VaultDriverLan, ServesTheWebApplicationTheProgramEmbeds) {
  namespace fs = std::filesystem;
  const fs::path web = VANTO_WEB_OUT;
  fs::path immutable;
  for (const auto& f : fs::recursive_directory_iterator(web / "_app" / "immutable")) {
    if (f.is_regular_file() && f.path().extension() == ".js") immutable = f.path();
  }
  ASSERT_FALSE(immutable.empty()) << "no script in the web build " << web;

  testing::TempDir dir;
  DriverProcess d(dir.path(), kLoopback);
  const std::string origin =
      "http://127.0.0.1:" + std::to_string(port_of(ok_of(d.call("local_server_start", start_args(0)))));
  // A route of the application gets its page, as a phone's browser asks for it.
  const auto page = request("GET", origin + "/join");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.header("content-type").starts_with("text/html")) << page.header("content-type");
  EXPECT_EQ(page.header("cache-control"), "no-cache");
  EXPECT_EQ(page.body, testing::read_all(web / "index.html"));
  const auto script = request("GET", origin + "/" + fs::relative(immutable, web).string());
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.header("cache-control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(script.body, testing::read_all(immutable));

  ok_of(d.call("local_server_stop"));
  EXPECT_EQ(d.finish(), 0);
}

TEST(VaultDriverLan, AfterAKillTheNextStartServesTheSameCompetitionAgain) {
  testing::TempDir dir;
  std::uint16_t port = 0;
  std::string host_token;
  {
    DriverProcess d(dir.path(), kLoopback);
    const json::Value status = ok_of(d.call("local_server_start", start_args(0)));
    port = port_of(status);
    host_token = std::string(member(status, "hostToken").as_string());
    ASSERT_TRUE(serves(port));
    d.kill();
  }
  EXPECT_FALSE(serves(port));

  DriverProcess again(dir.path(), kLoopback);
  EXPECT_EQ(again.next_event("local-server-changed"), json::Value("auto-resumed"));
  const json::Value status = ok_of(again.call("local_server_status"));
  EXPECT_EQ(member(status, "running"), json::Value(true));
  EXPECT_EQ(member(status, "competitionId"), json::Value("c1"));
  EXPECT_EQ(port_of(status), port) << "the recorded port";
  EXPECT_EQ(member(status, "logCount"), json::Value(1));
  EXPECT_EQ(member(status, "hostToken"), json::Value(host_token)) << "the host laptop's session is kept";
  EXPECT_TRUE(serves(port));

  // A clean stop forgets the server: a third start resumes nothing.
  ok_of(again.call("local_server_stop"));
  EXPECT_EQ(again.finish(), 0);
  DriverProcess third(dir.path(), kLoopback);
  EXPECT_EQ(member(ok_of(third.call("local_server_status")), "running"), json::Value(false));
}

}  // namespace
}  // namespace vanto

// The LAN server hosted through the driver's dispatcher and talked to over
// HTTP while the driver runs; and hosting resumed after the driver was
// killed in the middle of it, as after a crash of the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/json/document.h"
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

// The log starts with exactly one entry; the counts expected in the tests below build on it.
json::Value start_args(std::uint16_t port) {
  json::Array entries;
  entries.push_back(json::Object{{"id", "acct.h-host/1"},
                                 {"key", "event/e1/k"},
                                 {"value", 1},
                                 {"replaces", json::Array{}},
                                 {"at", "2026-03-14T09:26:53Z"}});
  // call() puts its argument under "args" too, so the line sent nests the key twice, as
  // {"command": ..., "args": {"args": {...}}}.
  return json::Object{{"args", json::Object{{"competitionId", "c1"},
                                            {"hostAccount", "acct"},
                                            {"port", port},
                                            {"meta", json::Object{{"competitionId", "c1"},
                                                                  {"competition", json::Object{{"name", "Open"}}}}},
                                            {"initialEntries", std::move(entries)}}}};
}

std::vector<std::string> strings_of(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& v : list.as_array()) out.emplace_back(v.as_string());
  return out;
}

// A missing key, or a value that is no object, gives a shared null, so lookups can be chained
// without checks between them. Otherwise the reference points into `v`, which must live as long as
// it is used.
const json::Value& member(const json::Value& v, std::string_view key) {
  static const json::Value null;
  const json::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m ? *m : null;
}

std::uint16_t port_of(const json::Value& status) {
  const json::Value& p = member(status, "port");
  // The number may be held in either integer form; anything else gives 0.
  return p.is_uint64()  ? static_cast<std::uint16_t>(p.as_uint64())
         : p.is_int64() ? static_cast<std::uint16_t>(p.as_int64())
                        : 0;
}

// What the server answers to a path no route and no file has.
bool serves(std::uint16_t port) {
  // The exact body matters as well as the 404, so that another server listening on the port is not
  // taken for this one. No reply at all counts as false.
  auto reply = request("GET", "http://127.0.0.1:" + std::to_string(port) + "/api/x");
  return reply.status == 404 && reply.body == R"({"problem":"Not found"})";
}

TEST(VaultDriverLan, HostsOnPortZeroAndAnswersHttpWhileItPrintsItsEvents) {
  testing::TempDir dir;
  DriverProcess d(dir.path(), kLoopback);
  const json::Value status = ok_of(d.call("local_server_start", start_args(0)));
  const std::uint16_t port = port_of(status);
  ASSERT_NE(port, 0) << json::to_compact(status);
  // The event line may be printed before the answer to the start command; call() keeps such lines,
  // so the order of the two does not matter here.
  EXPECT_EQ(d.next_event("local-server-changed"), json::Value("started"));
  EXPECT_TRUE(serves(port));

  // A command that changes the hosted log tells the page, between the answers.
  json::Array more;
  more.push_back(json::Object{{"id", "acct.h-host/2"},
                              {"key", "event/e1/k"},
                              {"value", 2},
                              {"replaces", json::Array{}},
                              {"at", "2026-03-14T09:27:00Z"}});
  // The answer is 1 for the one entry sent, though the log already held the initial one.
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
  // The last script met is kept, and the order of the walk is unspecified. Any script under this
  // folder will do, because the test compares it with its own file.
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
  // No script or page file is named in the request, so the body must be the application's
  // index.html. It is sent with no-cache so that a browser checks for a newer page before reusing
  // it.
  EXPECT_EQ(page.body, testing::read_all(web / "index.html"));
  // The path relative to the web folder is also the path in the address, such as /_app/immutable/
  // followed by the rest.
  const auto script = request("GET", origin + "/" + fs::relative(immutable, web).string());
  EXPECT_EQ(script.status, 200);
  // 31536000 seconds are 365 days; unlike the page, the script may be reused for that time without
  // asking again.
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
    // Serving is confirmed before the kill, so that the failed request after it shows the kill's
    // effect and not a server that never ran.
    ASSERT_TRUE(serves(port));
    d.kill();
  }
  // Nothing answers on the port any more, so what serves it further down must be the new driver.
  EXPECT_FALSE(serves(port));

  DriverProcess again(dir.path(), kLoopback);
  // Waiting for the event first means that the status is read once the server is back. No start
  // command is sent to this driver.
  EXPECT_EQ(again.next_event("local-server-changed"), json::Value("auto-resumed"));
  const json::Value status = ok_of(again.call("local_server_status"));
  EXPECT_EQ(member(status, "running"), json::Value(true));
  EXPECT_EQ(member(status, "competitionId"), json::Value("c1"));
  EXPECT_EQ(port_of(status), port) << "the recorded port";
  // The one entry from start_args was read back from the data folder.
  EXPECT_EQ(member(status, "logCount"), json::Value(1));
  EXPECT_EQ(member(status, "hostToken"), json::Value(host_token)) << "the host laptop's session is kept";
  EXPECT_TRUE(serves(port));

  // A clean stop forgets the server: a third start resumes nothing.
  ok_of(again.call("local_server_stop"));
  EXPECT_EQ(again.finish(), 0);
  // The data folder is the same, so only the stop before it explains why nothing is running.
  DriverProcess third(dir.path(), kLoopback);
  EXPECT_EQ(member(ok_of(third.call("local_server_status")), "running"), json::Value(false));
}

// The host signs in while hosting: its log's ids move from "local." to the
// account, and the devices' prefixes follow, so that what they write next
// is the account's and nothing is stored under two ids.
TEST(VaultDriverLan, DevicesFollowARenameOfTheHostsPrefix) {
  testing::TempDir dir;
  DriverProcess d(dir.path(), kLoopback);
  json::Value args = start_args(0);
  // `a` refers into `args`, so the edits below change the very value that is sent with the start
  // command.
  json::Object& a = args.as_object()["args"].as_object();
  a["hostAccount"] = "local";
  a["meta"].as_object()["hostAccount"] = "local";
  // The account name has to agree in all three places; this id must begin with "local." for the
  // rename to count it.
  a["initialEntries"].as_array()[0].as_object()["id"] = "local.h-host-00c0ffee/000001";
  const json::Value status = ok_of(d.call("local_server_start", args));
  const std::string origin = "http://127.0.0.1:" + std::to_string(port_of(status));
  const std::string desk_code(member(member(status, "joinCodes"), "desk").as_string());
  const std::string organizer_code(member(member(status, "joinCodes"), "organizer").as_string());

  // A device as the server knows it: the token stays valid through the rename, while the prefix,
  // with which its entry ids begin, is replaced from a reply.
  struct Device {
    std::string token;
    std::string prefix;
    int written = 0;
  };
  auto join = [&](const std::string& code) {
    const auto r =
        request("POST", origin + "/api/lan/join", {"Content-Type: application/json"}, R"({"code":")" + code + R"("})");
    // The lambda returns a value, so it uses EXPECT; the ASSERT macros return without one and
    // would not compile here.
    EXPECT_EQ(r.status, 200) << r.body;
    json::Document doc;
    EXPECT_TRUE(doc.parse(r.body));
    const json::Value v = doc.root().to_value();
    return Device{std::string(member(v, "token").as_string()), std::string(member(v, "devicePrefix").as_string())};
  };
  // The text is joined without escaping, so ids and keys must hold no quotes or backslashes.
  auto entry_text = [](const std::string& id, const std::string& key) {
    return R"({"id":")" + id + R"(","key":")" + key + R"(","value":1,"replaces":[],"at":"2026-03-14T09:00:00Z"})";
  };
  // An exchange of `entries` from the end of the log; the reply parsed.
  auto exchange = [&](const Device& dev, const std::string& route, const std::vector<std::string>& entries) {
    std::string b = R"({"after":0,"entries":[)";
    // An empty list gives "entries":[], an exchange that writes nothing and still brings a reply.
    for (std::size_t i = 0; i < entries.size(); ++i) b += (i ? "," : "") + entries[i];
    const auto r = request("POST", origin + route,
                           {"Content-Type: application/json", "Authorization: Bearer " + dev.token}, b + "]}");
    EXPECT_EQ(r.status, 200) << r.body;
    json::Document doc;
    EXPECT_TRUE(doc.parse(r.body)) << r.body;
    return doc.root().to_value();
  };
  const std::string present = "event/0123456789abcdef0123456789abcdef0123/present/f";
  Device organizer = join(organizer_code);
  Device desk = join(desk_code);
  // The code used to join decides the letter in the prefix, d for the organizer and c for the
  // desk. The "local." in front is what the rename below replaces.
  ASSERT_TRUE(organizer.prefix.starts_with("local.d-")) << organizer.prefix;
  ASSERT_TRUE(desk.prefix.starts_with("local.c-")) << desk.prefix;
  const std::string org_route = "/api/competitions/c1/log";
  const std::string desk_route = "/referee/c1/log";
  // Before the sign-in: two entries each, under "local.".
  std::vector<std::string> org_sent, desk_sent;
  for (int i = 1; i <= 2; ++i) {
    // The number after the slash tells a device's entries apart, so this makes ids ending in
    // /000001 and /000002.
    org_sent.push_back(entry_text(organizer.prefix + "-0a0a0a0a/00000" + std::to_string(i), "k/" + std::to_string(i)));
    desk_sent.push_back(entry_text(desk.prefix + "-0b0b0b0b/00000" + std::to_string(i), present + std::to_string(i)));
  }
  EXPECT_TRUE(strings_of(member(exchange(organizer, org_route, org_sent), "refused")).empty());
  EXPECT_TRUE(strings_of(member(exchange(desk, desk_route, desk_sent), "refused")).empty());
  // member() turns the absent key into null, which equals a default Value.
  EXPECT_EQ(member(exchange(desk, desk_route, {}), "renames"), json::Value()) << "no rename yet: the key is left out";

  EXPECT_EQ(ok_of(d.call("vault_log_rename",
                         json::Object{{"competitionId", "c1"}, {"fromPrefix", "local."}, {"toPrefix", "acc."}})),
            json::Value(5));
  const json::Value renames = json::Array{json::Object{{"from", "local."}, {"to", "acc."}}};
  // Pointers let the loop store the new prefix in the device itself.
  for (Device* dev : {&organizer, &desk}) {
    const std::string route = dev == &organizer ? org_route : desk_route;
    const std::string old_prefix = dev->prefix;
    // The next exchange, still under the old prefix: refused, and told the new one.
    const std::string late = entry_text(old_prefix + "-0c0c0c0c/000001", present + "late");
    json::Value reply = exchange(*dev, route, {late});
    // The refusal names the id as the device sent it, under the old prefix, so that the device can
    // find its own entry.
    EXPECT_EQ(strings_of(member(reply, "refused")), std::vector<std::string>{old_prefix + "-0c0c0c0c/000001"});
    dev->prefix = std::string(member(reply, "devicePrefix").as_string());
    // "local." has six characters, so substr(6) keeps the rest: "local.d-x" becomes "acc.d-x".
    EXPECT_EQ(dev->prefix, "acc." + old_prefix.substr(6));
    EXPECT_EQ(member(reply, "renames"), renames);
    // Renamed as the reply says, the same entries are known and the late one is taken.
    std::vector<std::string> again;
    for (const std::string& e : dev == &organizer ? org_sent : desk_sent) {
      std::string copy = e;
      // Only the first "local." is replaced, which is the one in the id, as the id comes first in
      // the text. Key, value and time stay the same, so the entry differs from the stored one in
      // nothing but its old name.
      copy.replace(copy.find("local."), 6, "acc.");
      again.push_back(copy);
    }
    again.push_back(entry_text(dev->prefix + "-0c0c0c0c/000001", present + "late"));
    // Three entries go out: two that the log already holds under their new ids and the late one,
    // which is new. None may be refused, and only the late one may make the log longer.
    reply = exchange(*dev, route, again);
    EXPECT_TRUE(strings_of(member(reply, "refused")).empty()) << json::to_compact(reply);
  }

  // Nothing is stored twice: one host entry, two writes each before, one late one each.
  const json::Value log = ok_of(d.call("vault_log_all", json::Object{{"competitionId", "c1"}}));
  std::set<std::string> ids;
  for (const json::Value& e : log.as_array()) {
    const std::string id(member(e, "id").as_string());
    EXPECT_TRUE(id.starts_with("acc.")) << id;
    ids.insert(id);
  }
  // 1 + 2 * 2 + 2 * 1 = 7. The list's size rules out extra entries and the set's size rules out
  // repeated ids.
  EXPECT_EQ(log.as_array().size(), 7u);
  EXPECT_EQ(ids.size(), 7u);
  const json::Value after = ok_of(d.call("local_server_status"));
  EXPECT_EQ(member(after, "hostDevicePrefix"), json::Value("acc.h-host"));
  // The file is read while the driver still runs, so the renames must be on disk before any stop.
  // Only the key is looked for, not its contents.
  const std::string saved = testing::read_all(dir.path() / "vault" / "c1" / "sessions.json");
  EXPECT_NE(saved.find(R"("prefixRenames")"), std::string::npos) << saved;

  // A device that joins after the sign-in gets the account's prefix at once.
  EXPECT_TRUE(join(desk_code).prefix.starts_with("acc.c-"));
  ok_of(d.call("local_server_stop"));
  EXPECT_EQ(d.finish(), 0);
}

}  // namespace
}  // namespace vanto

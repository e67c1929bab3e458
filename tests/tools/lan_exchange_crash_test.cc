// Devices post log exchanges to a hosting driver that is killed with
// SIGKILL at random instants; after each restart every entry whose exchange
// was answered 200 is in the log.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>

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
using namespace std::chrono_literals;

const std::vector<std::string> kLoopback = {"--loopback"};

json::Value start_args() {
  return json::Object{{"args", json::Object{{"competitionId", "c1"},
                                            {"hostAccount", "acct"},
                                            {"port", 0},
                                            {"meta", json::Object{{"competitionId", "c1"}}}}}};
}

// The JSON number may be held as unsigned or signed, so both are read. A missing or non-integer
// port gives 0, which the test takes as a failed start.
std::uint16_t port_of(const json::Value& status) {
  const json::Value* p = status.find("port");
  return p && p->is_integer() ? static_cast<std::uint16_t>(p->is_uint64() ? p->as_uint64() : p->as_int64()) : 0;
}

// The check runs one way: an entry stored just before a kill may lack its answer and is no error,
// but an answered entry missing from the log is.
TEST(LanExchangeCrash, EveryAnsweredExchangeSurvivesAKill) {
  testing::TempDir dir;
  std::uint16_t port = 0;
  std::string token;
  std::string prefix;
  {
    DriverProcess d(dir.path(), kLoopback);
    const json::Value status = ok_of(d.call("local_server_start", start_args()));
    port = port_of(status);
    ASSERT_NE(port, 0u);
    const std::string code(status.find("joinCodes")->find("organizer")->as_string());
    auto joined = request("POST", "http://127.0.0.1:" + std::to_string(port) + "/api/lan/join",
                          {"Content-Type: application/json"}, R"({"code":")" + code + R"("})");
    ASSERT_EQ(joined.status, 200) << joined.body;
    json::Document doc;
    ASSERT_TRUE(doc.parse(joined.body).has_value());
    const json::Value reply = doc.root().to_value();
    token = std::string(reply.find("token")->as_string());
    prefix = std::string(reply.find("devicePrefix")->as_string());
    // This driver ends without local_server_stop. The rounds below rely on the next one resuming
    // the server with the same port and token.
    ok_of(d.call("local_server_status"));
  }

  // The fixed seed repeats the sequence of kill delays; how the threads interleave still varies.
  std::mt19937 random(20260314);
  std::set<std::string> answered;
  std::mutex answered_mutex;
  // Shared by all devices and rounds, which use one prefix, so no id is handed out twice.
  std::atomic<int> sequence = 0;
  for (int round = 0; round < 4; ++round) {
    DriverProcess d(dir.path(), kLoopback);
    if (round > 0) {
      // From the second round on, the event shows that the killed server is back before the
      // devices start posting.
      ASSERT_EQ(d.next_event("local-server-changed"), json::Value("auto-resumed"));
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/competitions/c1/log";
    std::atomic<bool> stop = false;
    std::vector<std::thread> devices;
    for (int device = 0; device < 4; ++device) {
      devices.emplace_back([&] {
        while (!stop) {
          std::vector<std::string> ids;
          std::string body = R"({"after":0,"entries":[)";
          for (int i = 0; i < 5; ++i) {
            // Other threads draw numbers in between, so a batch may hold 0, 2, 3, 6 and 7.
            ids.push_back(prefix + "-" + std::to_string(sequence++));
            body += (i ? "," : "") + std::string(R"({"id":")") + ids.back() +
                    R"(","key":"k","value":1,"replaces":[],"at":""})";
          }
          body += "]}";
          auto r = request("POST", url, {"Content-Type: application/json", "Authorization: Bearer " + token}, body);
          // A failed or unanswered exchange is not counted, and its ids are not sent again; the
          // next pass draws new ones.
          if (r.status == 200) {
            std::lock_guard lock(answered_mutex);
            answered.insert(ids.begin(), ids.end());
          }
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(50, 400)(random)));
    // The kill comes before the stop flag so that it can hit exchanges in progress. The other way
    // round, the devices could finish and leave an idle server to kill.
    d.kill();
    stop = true;
    // The threads use url and stop by reference, so they must end before this round's variables
    // do.
    for (auto& t : devices) t.join();
  }

  DriverProcess after(dir.path(), kLoopback);
  const json::Value log = ok_of(after.call("vault_log_all", json::Object{{"competitionId", "c1"}}));
  std::set<std::string> in_log;
  for (const json::Value& e : log.as_array()) in_log.emplace(e.find("id")->as_string());
  // Without a single answered exchange the loss check below would pass while proving nothing.
  EXPECT_GT(answered.size(), 0u);
  std::size_t lost = 0;
  for (const std::string& id : answered) lost += !in_log.contains(id);
  EXPECT_EQ(lost, 0u) << "of " << answered.size() << " answered";
}

}  // namespace
}  // namespace vanto

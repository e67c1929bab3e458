/*
 * Checks how the updater is set up from the configuration and how its check behaves against a real
 * HTTPS server. The first test looks at the endpoint rules without any network. The others share
 * one server and its certificates for the suite, build an updater per check with the endpoint and
 * CA it needs, and compare the result: an update, none, or the start of an error. The last two use
 * "/stall" to show that a check ends by its time limit or by a stop request.
 */
#include "shell/updater.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "shell/tls_test_server.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kOurs = "0.1.321";

TEST(UpdateCheckManifest, ConfiguredEndpoint) {
  // Uses the app's own built-in configuration, so a missing or non-https endpoint there fails this
  // test.
  auto configured = configured_updater(build_app_config().updater, std::string(kOurs));
  EXPECT_TRUE(configured) << configured.error();
  EXPECT_EQ(configured_updater(json::Object{}, "1.0.0").error(),
            "Could not set up the updater: no update endpoint is configured");
  EXPECT_EQ(configured_updater(json::Object{{"endpoints", json::Array{}}}, "1.0.0").error(),
            "Could not set up the updater: no update endpoint is configured");
  // A plain http endpoint is refused at set-up, before any request is made.
  const json::Value plain = json::Object{{"endpoints", json::Array{"http://127.0.0.1/latest.json"}}};
  EXPECT_EQ(configured_updater(plain, "1.0.0").error(),
            "Could not set up the updater: the update endpoint is not an https:// address");
}

// ---- against a loopback HTTPS server ----

using testing::TestCertificates;
using testing::TlsServer;

class UpdateCheckHttps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    certs_ = new TestCertificates(dir_->path());
    server_ = new TlsServer(dir_->path(), *certs_);
    // These files stay the same for the whole suite; the tests choose one by its URL.
    server_->serve("newer.json", R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})");
    server_->serve("same.json", R"({"version":"0.1.321"})");
    server_->serve("broken.json", R"({"version":)");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete certs_;
    delete dir_;
  }
  // A fatal failure in SetUp keeps the test body from running, so a server that did not start
  // gives one clear message and not a row of connection errors.
  void SetUp() override { ASSERT_NE(server_->port(), 0) << "the test server did not start"; }

  static HttpsUpdater updater(std::string endpoint, fs::path ca) {
    return HttpsUpdater(HttpsUpdaterSettings{std::move(endpoint), std::string(kOurs), std::move(ca)});
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline TestCertificates* certs_ = nullptr;
  static inline TlsServer* server_ = nullptr;
};

TEST_F(UpdateCheckHttps, Outcomes) {
  struct Case {
    const char* what;
    std::string endpoint;
    fs::path ca;
    std::string outcome;  // "update <v>", "none", or the start of the error text
  };
  const std::string bad = "Could not check for updates: ";
  // The certificate cases ask the same server for the same good manifest and change one thing
  // each. Trusting the unrelated CA breaks the chain; asking for "localhost" breaks the name
  // check, as the certificate names just 127.0.0.1.
  const Case cases[] = {
      {"newer version", server_->url("/newer.json"), certs_->ca(), "update 0.2.0"},
      {"same version", server_->url("/same.json"), certs_->ca(), "none"},
      {"missing manifest", server_->url("/missing.json"), certs_->ca(), bad + "the update server answered HTTP 404"},
      {"damaged manifest", server_->url("/broken.json"), certs_->ca(), bad + "invalid update manifest: "},
      {"certificate of an untrusted CA", server_->url("/newer.json"), certs_->other_ca(),
       bad + "SSL certificate problem"},
      {"certificate for another host", server_->url("/newer.json", "localhost"), certs_->ca(),
       bad + "SSL: no alternative certificate subject name matches target host name 'localhost'"},
      {"plain http", server_->url("/newer.json", "127.0.0.1", "http"), certs_->ca(), bad + "Protocol \"http\""},
  };
  for (const Case& c : cases) {
    UpdateCheck r = updater(c.endpoint, c.ca).check(5s);
    // An error, a found update and an empty result become one text, so a single prefix check
    // serves all the cases.
    std::string got = !r ? r.error() : *r ? "update " + (*r)->version : "none";
    EXPECT_TRUE(got.starts_with(c.outcome)) << c.what << ": " << got;
  }
}

TEST_F(UpdateCheckHttps, AStalledServerTimesOut) {
  const auto start = std::chrono::steady_clock::now();
  // The server would hold this request for 60 seconds. The 300 ms limit has to end it, and the
  // bound of 5 seconds below leaves room for a slow machine.
  UpdateCheck r = updater(server_->url("/stall"), certs_->ca()).check(300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not check for updates: Operation timed out")) << r.error();
  EXPECT_LT(took, 5s);
}

TEST_F(UpdateCheckHttps, AStopRequestAbandonsTheCheck) {
  std::stop_source stop;
  // The check blocks, so it runs on its own thread. Its 30 second limit is far above the 5 second
  // wait below, so an end within that wait comes from the stop request and not from a timeout.
  auto checking = std::async(
      std::launch::async, [&] { return updater(server_->url("/stall"), certs_->ca()).check(30s, stop.get_token()); });
  // Gives the request time to get under way, so that the stop meets a running check.
  std::this_thread::sleep_for(100ms);
  stop.request_stop();
  // If this fails, the test still waits for the check to end, because the future of std::async
  // blocks when it is destroyed.
  ASSERT_EQ(checking.wait_for(5s), std::future_status::ready);
  UpdateCheck r = checking.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not check for updates: the check was abandoned");
}

}  // namespace
}  // namespace vanto

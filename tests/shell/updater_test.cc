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

TEST(UpdateCheckVersions, ParsingFollowsSemanticVersions) {
  for (const char* good : {"0.0.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                           "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                           "18446744073709551615.0.0"}) {
    EXPECT_TRUE(parse_semver(good)) << good;
  }
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01",
                          "1.2.3-a..b", "1.2.3+", "1.2.3+a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "-1.2.3",
                          "18446744073709551616.0.0", "1.2.x"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

TEST(UpdateCheckVersions, PrecedenceOrder) {
  // Each is below the next.
  const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.0.1",      "1.1.0",
                             "2.0.0",        "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]), b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_semver(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_semver(*b, *a), std::strong_ordering::greater) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), std::strong_ordering::equal);
}

TEST(UpdateCheckManifest, ReadingAndComparing) {
  struct Case {
    const char* manifest;
    std::string outcome;  // "update <v>", "none" or the error text
  };
  const std::string bad = "Could not check for updates: ";
  const Case cases[] = {
      {R"({"version":"0.2.0","platforms":{}})", "update 0.2.0"},
      {R"({"version":"0.1.322-rc.1"})", "update 0.1.322-rc.1"},
      {R"({"version":"0.1.321"})", "none"},
      {R"({"version":"0.1.321+other.build"})", "none"},
      {R"({"version":"0.1.321-rc.9"})", "none"},
      {R"({"version":"0.1.99"})", "none"},
      {R"({"notes":"x"})", bad + "invalid update manifest: missing field `version`"},
      {R"({"version":2})", bad + "invalid update manifest: `version` is not a string"},
      {R"(["0.2.0"])", bad + "invalid update manifest: not a JSON object"},
      {R"({"version":"v0.2.0"})", bad + "invalid version `v0.2.0` in the update manifest"},
      {R"(<html>)", bad + "invalid update manifest: "},
  };
  for (const Case& c : cases) {
    UpdateCheck r = read_update_manifest(c.manifest, kOurs);
    std::string got = !r ? r.error() : *r ? "update " + (*r)->version : "none";
    if (c.outcome.ends_with(": ")) {
      EXPECT_TRUE(got.starts_with(c.outcome)) << c.manifest << " gave " << got;
    } else {
      EXPECT_EQ(got, c.outcome) << c.manifest;
    }
  }
  // The rest of the manifest is kept for the install step.
  auto r =
      read_update_manifest(R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", kOurs);
  ASSERT_TRUE(r && *r);
  const json::Value* platforms = (*r)->manifest.find("platforms");
  ASSERT_TRUE(platforms && platforms->find("linux-x86_64"));
  EXPECT_EQ(platforms->find("linux-x86_64")->find("signature")->as_string(), "s");

  EXPECT_EQ(read_update_manifest(R"({"version":"1.0.0"})", "dev").error(), bad + "invalid application version `dev`");
}

TEST(UpdateCheckManifest, ConfiguredEndpoint) {
  auto configured = configured_updater(build_app_config().updater, std::string(kOurs));
  EXPECT_TRUE(configured) << configured.error();
  EXPECT_EQ(configured_updater(json::Object{}, "1.0.0").error(),
            "Could not set up the updater: no update endpoint is configured");
  EXPECT_EQ(configured_updater(json::Object{{"endpoints", json::Array{}}}, "1.0.0").error(),
            "Could not set up the updater: no update endpoint is configured");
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
    server_->serve("newer.json", R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})");
    server_->serve("same.json", R"({"version":"0.1.321"})");
    server_->serve("broken.json", R"({"version":)");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete certs_;
    delete dir_;
  }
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
    std::string got = !r ? r.error() : *r ? "update " + (*r)->version : "none";
    EXPECT_TRUE(got.starts_with(c.outcome)) << c.what << ": " << got;
  }
}

TEST_F(UpdateCheckHttps, AStalledServerTimesOut) {
  const auto start = std::chrono::steady_clock::now();
  UpdateCheck r = updater(server_->url("/stall"), certs_->ca()).check(300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not check for updates: Operation timed out")) << r.error();
  EXPECT_LT(took, 5s);
}

TEST_F(UpdateCheckHttps, AStopRequestAbandonsTheCheck) {
  std::stop_source stop;
  auto checking = std::async(std::launch::async, [&] {
    return updater(server_->url("/stall"), certs_->ca()).check(30s, stop.get_token());
  });
  std::this_thread::sleep_for(100ms);
  stop.request_stop();
  ASSERT_EQ(checking.wait_for(5s), std::future_status::ready);
  UpdateCheck r = checking.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Could not check for updates: the check was abandoned");
}

}  // namespace
}  // namespace vanto

// A competition ("c1") hosted through the LAN route table on a real server
// on 127.0.0.1, for the route tests to drive with libcurl. A fixture fills
// the state it needs and then calls serve().
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/document.h"
#include "local_server/http/http_test_support.h"
#include "local_server/lan_router.h"
#include "support/vault_fixture.h"

namespace vanto::testing {

inline const std::string kJsonType = "Content-Type: application/json";

inline std::string problem(std::string_view text) { return R"({"problem":")" + std::string(text) + R"("})"; }

inline json::Value parse(const std::string& text) {
  json::Document doc;
  EXPECT_TRUE(doc.parse(text).has_value()) << text;
  return doc.root().to_value();
}

// One log entry as a device sends it.
inline std::string entry(const std::string& id, const std::string& key, const std::string& value = "1") {
  return R"({"id":")" + id + R"(","key":")" + key + R"(","value":)" + value +
         R"(,"replaces":[],"at":"2026-03-14T09:00:00Z"})";
}

// An exchange's body: what the device has seen and its new entries.
inline std::string body(std::uint64_t after, const std::vector<std::string>& entries) {
  std::string out = R"({"after":)" + std::to_string(after) + R"(,"entries":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
  return out + "]}";
}

// The texts of a JSON list.
inline std::vector<std::string> strings(const json::Value& list) {
  std::vector<std::string> out;
  for (const json::Value& v : list.as_array()) out.emplace_back(v.as_string());
  return out;
}

class HostedLanTest : public VaultTest {
 protected:
  // The attempt limiter runs on now_, which only the test moves. The
  // limiter can be neither moved nor assigned: it is made in place, every
  // other member taking its default.
  HostedLanTest() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    state_ =
        std::shared_ptr<LanServerState>(new LanServerState{.attempts = AttemptLimiter([this] { return now_.load(); })});
#pragma GCC diagnostic pop
    state_->competitionId = "c1";
    state_->vault = open("c1");
    state_->change_notify = [this](std::string_view reason) { notified_.push_back(std::string(reason)); };
  }

  void serve() {
    server_ = std::make_unique<http::testing::TestServer>(build_lan_router(state_));
    state_->runtime = &server_->runtime();
  }

  // The state goes before the runtime: its channel's close wakes the event
  // streams still waiting on the runtime's timers.
  ~HostedLanTest() override {
    if (server_) {
      server_->stop();
      EXPECT_TRUE(server_->wait_finished(std::chrono::seconds(5))) << "every connection closed";
    }
    state_.reset();
    server_.reset();
  }

  std::string url(std::string_view path) const { return server_->url(path); }
  std::size_t log_size() { return state_->vault->lock()->log.size(); }

  std::atomic<std::chrono::steady_clock::time_point> now_{std::chrono::steady_clock::time_point{} +
                                                          std::chrono::hours(1)};
  std::vector<std::string> notified_;
  std::shared_ptr<LanServerState> state_;
  std::unique_ptr<http::testing::TestServer> server_;
};

}  // namespace vanto::testing

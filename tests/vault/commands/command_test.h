// What the command tests share: a vault over a temporary data folder, a LAN
// server manager that can be made to host a competition (recording what
// the server would broadcast and tell the page), and a way to run an
// asynchronous command to its answer.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_result.h"
#include "common/runtime.h"
#include "local_server/local_server_manager.h"
#include "support/vault_fixture.h"
#include "vault/entry.h"
#include "vault/open_competition.h"

namespace vanto::testing {

class CommandTest : public VaultTest {
 protected:
  std::shared_ptr<CompetitionVault> open(std::string_view id) {
    auto v = open_competition_vault(*manager_, id);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : nullptr;
  }

  // Makes the LAN server host `id` with the vault's own competition.
  void host(std::string_view id) {
    auto state = std::make_shared<LanServerState>();
    state->competitionId = std::string(id);
    state->vault = open(id);
    state->change_notify = [this](std::string_view reason) { record("notify " + std::string(reason)); };
    {
      std::lock_guard lock(events_mutex_);
      broadcasts_.emplace(state->events.subscribe());
    }
    lan_.with_state([&](std::optional<RunningLocalServer>& running) {
      running = RunningLocalServer{};
      running->state = std::move(state);
    });
  }

  // What the hosted server broadcast and notified, in order ("log 3", "notify log").
  std::vector<std::string> lan_events() {
    std::lock_guard lock(events_mutex_);
    take_broadcasts();
    return events_;
  }

  LocalServerManager lan_;

 private:
  // Broadcasts come before the notification that follows them.
  void record(std::string what) {
    std::lock_guard lock(events_mutex_);
    take_broadcasts();
    events_.push_back(std::move(what));
  }
  // With events_mutex_ held.
  void take_broadcasts() {
    if (!broadcasts_) return;
    while (auto r = broadcasts_->try_receive()) {
      if (!r->event) break;
      if (auto* log = std::get_if<LanLogEvent>(&*r->event)) events_.push_back("log " + std::to_string(log->position));
      if (auto* meta = std::get_if<LanMetaEvent>(&*r->event)) {
        events_.push_back("meta " + std::to_string(meta->metaVersion));
      }
    }
  }
  std::mutex events_mutex_;
  std::vector<std::string> events_;
  std::optional<LanEventReceiver> broadcasts_;  // guarded by events_mutex_
};

inline Entry entry(std::string id, std::vector<std::string> replaces = {}) {
  return Entry{std::move(id), "event/e1/result", json::RawJson(json::Value(1)), std::move(replaces),
               "2026-03-14T09:26:53Z"};
}

// A reply as text with errors marked, so that failures print readably.
inline std::string outcome(const CommandResult& r) { return r ? *r : "error: " + r.error(); }

// A write hook that makes every file write throw, as a job that dies would.
inline long throwing_write(int, std::size_t) { throw std::runtime_error("disk on fire"); }

// Runs an asynchronous command on the runtime and waits for its answer.
inline CommandResult run_task(Runtime& rt, asio::awaitable<CommandResult> task) {
  std::promise<CommandResult> out;
  rt.spawn([](asio::awaitable<CommandResult> t, std::promise<CommandResult>& p) -> asio::awaitable<void> {
    p.set_value(co_await std::move(t));
  }(std::move(task), out));
  return out.get_future().get();
}

}  // namespace vanto::testing

/*
 * Runs the update check through its entry points: the command, the notifying check, the delayed
 * check and the periodic loop, along with the commands that report a pending version and skip an
 * update. The fixture shares one pending state, one gate and one scripted updater with the fake
 * app's services, so a test scripts an answer, runs a task on the app's runtime and then reads the
 * state, the events and the timeouts the updater was given. A found version is recorded and sent,
 * no update clears it, and a failed check leaves both alone.
 */
#include "shell/update_checks.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "shell/dispatcher.h"
#include "shell/scripted_updater.h"
#include "support/fake_app.h"
#include "support/vault_fixture.h"

namespace vanto {
namespace {

using namespace std::chrono_literals;
using testing::check_error;
using testing::no_update;
using testing::update_to;

class UpdateCheckCommands : public testing::VaultTest {
 protected:
  UpdateCheckCommands() {
    app_.services().pending_update = pending_;
    app_.services().update_gate = gate_;
    app_.services().updater = updater_;
  }

  // Runs a task on the app's runtime to its end.
  template <class T>
  T run(asio::awaitable<T> task) {
    // The test thread blocks on this promise while the task runs on the runtime. The wrapper
    // captures nothing and takes the task and the promise as parameters, since a coroutine keeps
    // its parameters but not the captures of its lambda.
    std::promise<T> out;
    auto body = [](asio::awaitable<T> t, std::promise<T>& p) -> asio::awaitable<void> {
      p.set_value(co_await std::move(t));
    };
    app_.runtime().spawn(body(std::move(task), out));
    return out.get_future().get();
  }
  // A void task has no value to pass on, so it needs its own overload; being no template, it wins
  // for awaitable<void>.
  void run(asio::awaitable<void> task) {
    std::promise<void> out;
    auto body = [](asio::awaitable<void> t, std::promise<void>& p) -> asio::awaitable<void> {
      co_await std::move(t);
      p.set_value();
    };
    app_.runtime().spawn(body(std::move(task), out));
    out.get_future().get();
  }

  // Takes the mutex because checks on the runtime change the version.
  std::optional<std::string> pending() {
    std::lock_guard lock(pending_->mutex);
    return pending_->version;
  }
  // The `desktop-update-available` events sent so far, as payloads.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const std::string& c : app_.calls()) {
      // 38 is the length of the prefix with its last space. What is left is JSON text, so a
      // version keeps its quotes and a cleared one reads null.
      if (c.starts_with("emit_to main desktop-update-available ")) out.push_back(c.substr(38));
    }
    return out;
  }
  // The deleter does nothing because the fixture owns app_; the pointer must not outlive the test.
  std::shared_ptr<AppHandle> app_ref() {
    return std::shared_ptr<AppHandle>(&app_, [](AppHandle*) {});
  }

  testing::FakeApp app_;
  std::shared_ptr<PendingUpdateState> pending_ = std::make_shared<PendingUpdateState>();
  std::shared_ptr<UpdateGate> gate_ = std::make_shared<UpdateGate>();
  std::shared_ptr<testing::ScriptedUpdater> updater_ = std::make_shared<testing::ScriptedUpdater>();
};

TEST_F(UpdateCheckCommands, CheckCommandRecordsSendsThenReplies) {
  struct Step {
    UpdateCheck answer;
    std::string reply;
    std::optional<std::string> pending;  // afterwards
    std::vector<std::string> events;     // all so far, already sent when the reply comes
  };
  // The steps build on each other: the second expects the version and event left by the first, and
  // the third clears the version and adds a null event.
  const Step steps[] = {
      {update_to("0.2.0"), R"({"available":true,"version":"0.2.0","problem":null})", "0.2.0", {"\"0.2.0\""}},
      // A failed check changes nothing and says nothing.
      {check_error("Could not check for updates: offline"),
       R"({"available":false,"version":null,"problem":"Could not check for updates: offline"})",
       "0.2.0",
       {"\"0.2.0\""}},
      {no_update(), R"({"available":false,"version":null,"problem":null})", std::nullopt, {"\"0.2.0\"", "null"}},
  };
  const std::shared_ptr<AppHandle> app = app_ref();
  for (const Step& s : steps) {
    updater_->answer(s.answer);
    EXPECT_EQ(run(desktop_check_for_update(app)), s.reply);
    EXPECT_EQ(pending(), s.pending);
    // Read without draining the app first, so the event must already be recorded when the reply
    // arrives.
    EXPECT_EQ(events(), s.events);
  }
  // The command gives each check 8 seconds, while the notifying check and the loop below use 6.
  EXPECT_EQ(updater_->timeouts(), std::vector<std::chrono::milliseconds>(3, 8s));
}

// With no updater among the services the command still replies, with the reason as its problem,
// and sends no event.
TEST_F(UpdateCheckCommands, CheckCommandWithoutUpdater) {
  testing::FakeApp bare;
  const std::shared_ptr<AppHandle> app(&bare, [](AppHandle*) {});
  auto reply = run(desktop_check_for_update(app));
  EXPECT_EQ(reply,
            R"({"available":false,"version":null,"problem":"Could not check for updates: no updater is set up"})");
  bare.drain();
  EXPECT_TRUE(bare.calls().empty());
}

TEST_F(UpdateCheckCommands, CheckAndNotify) {
  updater_->answer(update_to("1.0.0-rc.1"));
  run(check_update_and_notify(app_));
  EXPECT_EQ(pending(), "1.0.0-rc.1");
  updater_->answer(check_error("Could not check for updates: offline"));
  run(check_update_and_notify(app_));
  EXPECT_EQ(pending(), "1.0.0-rc.1");
  updater_->answer(no_update());
  run(check_update_and_notify(app_));
  EXPECT_EQ(pending(), std::nullopt);
  app_.drain();
  // Three checks but two events: the failed one in the middle sent nothing.
  EXPECT_EQ(events(), (std::vector<std::string>{"\"1.0.0-rc.1\"", "null"}));
  EXPECT_EQ(updater_->timeouts(), std::vector<std::chrono::milliseconds>(3, 6s));
}

// The answer is JSON text, so quotes inside a version come back escaped.
TEST_F(UpdateCheckCommands, PendingUpdateAnswersTheRecordedVersion) {
  EXPECT_EQ(desktop_pending_update(*pending_), "null");
  pending_->version = "0.2.0 \"beta\"";
  EXPECT_EQ(desktop_pending_update(*pending_), R"("0.2.0 \"beta\"")");
}

TEST_F(UpdateCheckCommands, SkipFiresTheGateOnceAndAlwaysRecords) {
  // The gate takes the sending half and the test keeps the receiver. The first skip fires the
  // sender and empties the gate; the second finds none, yet still answers null and writes its
  // record.
  auto [sender, receiver] = OneShot::make();
  gate_->sender = std::move(sender);
  EXPECT_EQ(skip_update(*gate_), "null");
  EXPECT_TRUE(receiver.fired());
  EXPECT_FALSE(gate_->sender);
  EXPECT_EQ(skip_update(*gate_), "null");
  const auto records = diag_records("updater_skipped_by_user");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].find(R"("fields":{},"level":"info")"), std::string::npos) << records[0];
}

TEST_F(UpdateCheckCommands, BoundInTheCommandTable) {
  // The other tests hand the app to the command themselves; here the command table has to find it
  // in the services.
  app_.services().app = app_ref();
  auto [sender, receiver] = OneShot::make();
  gate_->sender = std::move(sender);
  updater_->answer(update_to("0.3.0"));
  CommandEnv env{app_.runtime(), app_.gui(), app_.dialogs(), app_.services()};
  // Posts the call to the GUI and blocks until the reply, which is why the lambdas may capture
  // locals by reference. The posted work has to run on another thread, or the wait would not end.
  auto call = [&](std::string name) {
    std::promise<CommandResult> answer;
    app_.gui().post([&] {
      dispatch_invoke(env, CommandCall{name, "{}", "main", [&](CommandResult r) { answer.set_value(std::move(r)); }});
    });
    auto r = answer.get_future().get();
    return r ? *r : "error: " + r.error();
  };
  EXPECT_EQ(call("desktop_pending_update"), "null");
  EXPECT_EQ(call("desktop_check_for_update"), R"({"available":true,"version":"0.3.0","problem":null})");
  EXPECT_EQ(call("desktop_pending_update"), R"("0.3.0")");
  EXPECT_EQ(call("skip_update"), "null");
  EXPECT_TRUE(receiver.fired());
}

TEST_F(UpdateCheckCommands, DelayedCheckRunsOnceAfterItsDelay) {
  updater_->answer(update_to("0.2.0"));
  app_.runtime().spawn(run_delayed_update_check(app_, 150ms));
  // At 50 ms the 150 ms delay is still running, so no check may have been made. The later 300 ms
  // is twice the delay, long enough for a wrongly repeated check to show.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(updater_->calls(), 0u);
  ASSERT_TRUE(updater_->wait_for_calls(1));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(updater_->calls(), 1u);
  app_.drain();
  EXPECT_EQ(events(), std::vector<std::string>{"\"0.2.0\""});
  EXPECT_EQ(pending(), "0.2.0");
}

TEST_F(UpdateCheckCommands, LoopChecksOncePerPeriodNeverAtOnce) {
  app_.runtime().spawn(run_update_check_loop(app_, 200ms));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(updater_->calls(), 0u);
  ASSERT_TRUE(updater_->wait_for_calls(3));
  app_.drain();
  // At least two and not three: the third call is counted when it starts, and its event may not be
  // out yet. The loop also goes on running, so there may be more.
  EXPECT_GE(events().size(), 2u);
  EXPECT_EQ(updater_->timeouts()[0], 6s);
}

}  // namespace
}  // namespace vanto

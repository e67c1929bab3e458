/*
 * Runs the start-up coroutine against a fake app and checks what it does to the windows, the
 * updater, the diagnostics log and the LAN server. The fixture puts its gate, pending-update state
 * and scripted updater into the app's services; a test then adjusts hooks, timings and files,
 * calls start() to spawn the task, and finish() to wait for its promise and drain the GUI work.
 * Whatever a test wants to influence must be set before start(), because hooks and timings are
 * copied there. Tests that loop over cases build a new app for each case and use run_to_end()
 * instead. The competition-day test calls its predicate directly, without the task.
 */
#include "shell/startup_task.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "local_server/lan_server_host.h"
#include "local_server/local_server_manager.h"
#include "shell/scripted_updater.h"
#include "shell/shell_states.h"
#include "shell/tray_status.h"
#include "shell/update_checks.h"
#include "shell/wake_lock.h"
#include "support/fake_app.h"
#include "support/loopback_port.h"
#include "support/vault_fixture.h"
#include "vault/vault_setup.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::no_update;
using testing::update_to;
using testing::write_all;

// The two windows the program creates hidden at start.
void add_windows(testing::FakeApp& app) {
  for (const char* label : {"main", "splash"}) {
    WindowOptions o;
    o.label = label;
    o.visible = false;
    app.create_window(o);
  }
}

// Runs the task on `app` with an armed gate to its end, then lets the GUI
// work it left run.
bool run_to_end(testing::FakeApp& app, StartupHooks hooks, StartupTimings timings) {
  // The sender stays in scope until this function returns, so the gate is neither fired nor
  // dropped while the task runs.
  auto [sender, receiver] = OneShot::make();
  std::promise<void> done;
  // Takes its state as parameters and captures nothing, since captures would live in the closure
  // and not in the coroutine frame. The app and the promise are passed by reference, so both have
  // to outlive the task.
  auto body = [](AppHandle& a, OneShot::Receiver r, StartupHooks h, StartupTimings t,
                 std::promise<void>& d) -> asio::awaitable<void> {
    co_await run_startup_task(a, std::move(r), std::move(h), t);
    d.set_value();
  };
  app.runtime().spawn(body(app, std::move(receiver), std::move(hooks), timings, done));
  // The bounded wait turns a task that hangs into a false result instead of a test run that hangs.
  const bool ended = done.get_future().wait_for(10s) == std::future_status::ready;
  app.drain();
  return ended;
}

class StartupTask : public testing::VaultTest {
 protected:
  StartupTask() {
    add_windows(app_);
    // The two halves of the one-shot are split: the sender goes into the gate that skip_update()
    // is given, the receiver stays here until task() hands it to the code under test.
    auto [sender, receiver] = OneShot::make();
    gate_->sender = std::move(sender);
    receiver_ = std::move(receiver);
    app_.services().update_gate = gate_;
    app_.services().pending_update = pending_;
    app_.services().updater = updater_;
    // Short, so that a test proving the delayed check does not happen needs to sleep only a few
    // multiples of it.
    timings_.delayed_check = 100ms;
  }
  // Drains in the destructor body, while the members that queued GUI work may refer to are still
  // alive.
  ~StartupTask() override { app_.drain(); }

  // Rebuilds the manager from the files written in the data folder.
  void reload(bool crashed = false) { manager_ = make_manager(crashed); }

  // The vault is installed here and not in the constructor because reload() may have replaced
  // manager_ in between. Call it once per test: finished_ can be set only once.
  void start() {
    app_.services().vault = manager_;
    app_.runtime().spawn(task(this, hooks_, timings_));
  }
  static asio::awaitable<void> task(StartupTask* t, StartupHooks hooks, StartupTimings timings) {
    // An exception leaving this call would skip set_value(), so finish() would see it as a task
    // that never ended.
    co_await run_startup_task(t->app_, t->receiver_, std::move(hooks), timings);
    t->finished_.set_value();
  }
  // Waits for the task's end and for the GUI work it left.
  void finish() {
    // A failed ASSERT leaves only this helper, so the test body carries on with the GUI work
    // undrained.
    ASSERT_EQ(ended_.wait_for(10s), std::future_status::ready) << "the start-up task did not end";
    app_.drain();
  }

  // Calls logged so far, without the window creation.
  std::vector<std::string> calls(std::string_view prefix = "") {
    // The fixture's own two window creations would otherwise head each expected list. A prefix
    // narrows the result further: "show_window" keeps "show_window main" and drops the focus and
    // close calls.
    std::vector<std::string> out;
    for (const std::string& c : app_.calls()) {
      if (!c.starts_with("create ") && c.starts_with(prefix)) out.push_back(c);
    }
    return out;
  }
  bool wait_for_call(const std::string& call) {
    // Polls for about 10 s (1000 rounds of 10 ms), because the task logs its calls while the test
    // thread is running. The text must match a whole entry.
    for (int i = 0; i < 1000; ++i) {
      auto all = app_.calls();
      if (std::find(all.begin(), all.end(), call) != all.end()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // The plain reveal, without a tray or a deferred-state hook. The splash goes last, after the
  // main window is up. Comparing the whole log with this list also proves that no event was sent
  // to the splash.
  const std::vector<std::string> revealed_{"show_window main", "focus_window main", "close_window splash"};

  // An install that waits until it is asked to stop, then fails.
  void slow_install() {
    hooks_.install = [this](const UpdateInfo&, std::chrono::milliseconds, const UpdateChunk&, std::stop_token stop) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      // The predicate is never true, so only a stop request ends the wait; the overload taking a
      // stop token is why this is a condition_variable_any. The promise set afterwards lets a test
      // see that the request really arrived, and limits this installer to one run per test.
      cv.wait(lock, stop, [] { return false; });
      install_stopped_.set_value();
      return std::expected<void, std::string>(std::unexpected("stopped"));
    };
  }

  // The LAN server's managers, its host on 127.0.0.1 announcing nothing.
  void add_lan_server() {
    auto host = std::make_shared<LanServerHost>();
    // Events are stored as "name payload" in one string. The lock is there because the server may
    // emit from a thread other than the one that reads lan_events().
    host->emit = [this](std::string_view event, std::string payload) {
      std::lock_guard lock(lan_mutex_);
      lan_events_.push_back(std::string(event) + " " + payload);
    };
    // Returns no advert and no addresses, so running the test puts no mDNS announcement on the
    // network.
    host->advertise =
        [](Runtime&, std::uint16_t,
           std::string) -> asio::awaitable<std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>> {
      co_return std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>();
    };
    host->bind_address = {127, 0, 0, 1};
    app_.services().lan_host = host;
    app_.services().server = lan_;
    app_.services().wake_locks = wake_locks_;
  }
  std::vector<std::string> lan_events() {
    std::lock_guard lock(lan_mutex_);
    return lan_events_;
  }
  // A port that was free a moment ago.
  static std::uint16_t free_port() {
    // Binding to port 0 makes the kernel choose, getsockname() reads the choice back, and closing
    // releases it for the server under test. The port is held in network byte order, hence
    // ntohs().
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = testing::loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }

  // The LAN members are declared before app_ and so destroyed after it: the host kept in the app's
  // services has an emit callback that locks lan_mutex_ and appends to lan_events_.
  std::shared_ptr<LocalServerManager> lan_ = std::make_shared<LocalServerManager>();
  std::shared_ptr<WakeLockManager> wake_locks_ = std::make_shared<WakeLockManager>();
  std::mutex lan_mutex_;
  std::vector<std::string> lan_events_;
  testing::FakeApp app_;
  std::shared_ptr<UpdateGate> gate_ = std::make_shared<UpdateGate>();
  std::shared_ptr<PendingUpdateState> pending_ = std::make_shared<PendingUpdateState>();
  std::shared_ptr<testing::ScriptedUpdater> updater_ = std::make_shared<testing::ScriptedUpdater>();
  OneShot::Receiver receiver_;
  StartupHooks hooks_;
  StartupTimings timings_;
  std::promise<void> finished_;
  // Has to follow finished_, since members are initialised in declaration order.
  std::future<void> ended_ = finished_.get_future();
  std::promise<void> install_stopped_;
};

// The order of the log is what matters here: the deferred state is applied after the window is
// shown and before it gets the focus, and the tray label is refreshed after the splash has closed.
TEST_F(StartupTask, NoUpdateRevealsTheMainWindowWithItsDeferredState) {
  auto tray = std::make_shared<TrayStatus>();
  tray->has_status_item = true;
  app_.services().tray = tray;
  hooks_.apply_deferred_window_state = [](AppHandle& app, std::string_view label) { app.set_fullscreen(label, true); };
  start();
  finish();
  EXPECT_EQ(calls(), (std::vector<std::string>{"show_window main", "set_fullscreen main true", "focus_window main",
                                               "close_window splash",
                                               "set_tray_item_label tray-status " + tray_status_text(app_)}));
  // One check, made with the start-up timeout of 5 s. The delayed check uses 6 s, so this value
  // also tells which of the two ran.
  EXPECT_EQ(updater_->timeouts(), std::vector<std::chrono::milliseconds>{5s});
  EXPECT_EQ(pending_->version, std::nullopt);
  EXPECT_TRUE(diag_records("updater_download_timed_out_or_failed").empty());
}

TEST_F(StartupTask, AnInstalledUpdateShowsProgressAndRestarts) {
  updater_->answer(update_to("0.2.0"));
  std::chrono::milliseconds download_timeout{};
  hooks_.install = [&](const UpdateInfo& u, std::chrono::milliseconds timeout, const UpdateChunk& chunk,
                       std::stop_token) -> std::expected<void, std::string> {
    EXPECT_EQ(u.version, "0.2.0");
    download_timeout = timeout;
    // Progress is the sum of the chunks over the announced total: 10/40 is 0.25 and 20/40 is 0.5.
    // The next two chunks raise the sum to 30 without an event, as a missing or zero total gives
    // nothing to divide by. Then 40/40 is 1.0 and 50/40 is 1.25.
    chunk(10, 40);
    chunk(10, 40);
    chunk(5, std::nullopt);  // counted, not shown
    chunk(5, 0);
    chunk(10, 40);
    chunk(10, 40);  // past the announced total: not clamped
    return {};
  };
  bool restarted = false;
  hooks_.after_install = [&] { restarted = true; };
  start();
  finish();
  EXPECT_TRUE(restarted);
  EXPECT_EQ(download_timeout, 45s);
  // Nothing is revealed: the program restarts. The offer records no version.
  EXPECT_EQ(calls(), (std::vector<std::string>{"emit_to splash update-available \"0.2.0\"",
                                               "emit_to splash updating 0.25", "emit_to splash updating 0.5",
                                               "emit_to splash updating 1.0", "emit_to splash updating 1.25"}));
  EXPECT_EQ(pending_->version, std::nullopt);
}

TEST_F(StartupTask, SkipDuringTheDownloadAbandonsIt) {
  updater_->answer(update_to("0.2.0"));
  slow_install();
  bool restarted = false;
  hooks_.after_install = [&] { restarted = true; };
  start();
  // Waiting for the offer puts the skip in the install phase; an earlier one would land in the
  // check, which the next test covers.
  ASSERT_TRUE(wait_for_call("emit_to splash update-available \"0.2.0\""));
  EXPECT_EQ(skip_update(*gate_), "null");
  finish();
  // The task's end alone does not show that the installer was told to stop, so that is awaited
  // separately.
  EXPECT_EQ(install_stopped_.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(restarted);
  EXPECT_EQ(calls("show_window"), std::vector<std::string>{"show_window main"});
  EXPECT_EQ(calls("close_window"), std::vector<std::string>{"close_window splash"});
  // A skip by the user is not a failure: it gets its own record, once, and leaves the failure
  // record unwritten.
  EXPECT_TRUE(diag_records("updater_download_timed_out_or_failed").empty());
  EXPECT_EQ(diag_records("updater_skipped_by_user").size(), 1u);
}

TEST_F(StartupTask, SkipDuringTheCheckAbandonsIt) {
  // The updater keeps its answer back, so once it has been called the task is known to be waiting
  // in the check when the skip comes.
  updater_->hold();
  start();
  ASSERT_TRUE(updater_->wait_for_calls(1));
  skip_update(*gate_);
  finish();
  EXPECT_EQ(calls(), revealed_);
}

TEST_F(StartupTask, ASkipBeforeTheTaskLooksEndsTheOfferAtOnce) {
  updater_->answer(update_to("0.2.0"));
  // Nobody is listening yet, so the one-shot has to remember the signal. The task must see it
  // before it calls the updater, which is why the scripted offer is never fetched.
  skip_update(*gate_);
  start();
  finish();
  EXPECT_EQ(updater_->calls(), 0u);
  EXPECT_EQ(calls(), revealed_);
}

TEST_F(StartupTask, AFailedInstallIsRecordedAndTheAppOpens) {
  struct Case {
    const char* what;
    UpdateInstaller install;
  };
  // An empty installer, an error result and an exception must all end alike: one warning in the
  // log and the main window shown.
  const Case cases[] = {
      {"not available in this build", {}},
      {"failing", [](auto&&...) -> std::expected<void, std::string> { return std::unexpected("bad signature"); }},
      {"throwing", [](auto&&...) -> std::expected<void, std::string> { throw std::runtime_error("disk full"); }},
  };
  for (const Case& c : cases) {
    // Each case needs its own app and one-shot, but they share manager_, so their records add up
    // in one log and are counted after the loop.
    testing::FakeApp app;
    add_windows(app);
    app.services().vault = manager_;
    app.services().updater = std::make_shared<testing::ScriptedUpdater>(update_to("0.2.0"));
    StartupHooks hooks;
    hooks.install = c.install;
    ASSERT_TRUE(run_to_end(app, std::move(hooks), StartupTimings{})) << c.what;
    auto all = app.calls();
    EXPECT_NE(std::find(all.begin(), all.end(), "show_window main"), all.end()) << c.what;
  }
  const auto records = diag_records("updater_download_timed_out_or_failed");
  ASSERT_EQ(records.size(), std::size(cases));
  // The record has empty fields: it says that the update failed, not why.
  EXPECT_NE(records[0].find(R"("fields":{},"level":"warn")"), std::string::npos) << records[0];
}

TEST_F(StartupTask, ADownloadSlowerThanTheDeadlineIsDropped) {
  updater_->answer(update_to("0.2.0"));
  slow_install();
  bool restarted = false;
  hooks_.after_install = [&] { restarted = true; };
  // The installer would wait for ever, so only this deadline can end it. Running out of time is
  // recorded as a failure, unlike a skip.
  timings_.deadline = 150ms;
  start();
  finish();
  EXPECT_EQ(install_stopped_.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(restarted);
  EXPECT_EQ(diag_records("updater_download_timed_out_or_failed").size(), 1u);
  EXPECT_EQ(calls("show_window"), std::vector<std::string>{"show_window main"});
}

// ---- the skip rules ----

TEST_F(StartupTask, AfterACrashNoOfferAndNoDelayedCheckButTheServerIsResumed) {
  const std::uint16_t port = free_port();
  write_all(data() / "config.json",
            R"({"activeLocalServer":{"competitionId":"c1","hostAccount":"acc","port":)" + std::to_string(port) + "}}");
  const std::string config_before = testing::read_all(data() / "config.json");
  append("c1", 2);
  // Must come after the files are written, because the manager takes its settings from them when
  // it is built. The argument marks the last run as crashed.
  reload(true);
  add_lan_server();
  start();
  finish();
  // Four times the delay (400 ms), so a delayed check would have reached the updater by now.
  std::this_thread::sleep_for(timings_.delayed_check * 4);
  EXPECT_EQ(updater_->calls(), 0u);
  EXPECT_EQ(diag_records("updater_skipped_crash_recovery").size(), 1u);
  // The active server in config.json would by itself hold the offer back under this name, so its
  // absence shows that the crash rule is tested first.
  EXPECT_TRUE(diag_records("updater_skipped_tournament_lock").empty());
  EXPECT_TRUE(diag_records("local_server_autoresume_failed").empty());
  const auto resumed = diag_records("local_server_autoresumed");
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_NE(resumed[0].find(R"("fields":{"competitionId":"c1","port":)" + std::to_string(port) + "}"),
            std::string::npos)
      << resumed[0];
  EXPECT_EQ(lan_events(), std::vector<std::string>{"local-server-changed \"auto-resumed\""});
  // Reads port and log size in one go under the manager's state access. With no server running it
  // yields zeros, so the expectations below fail instead of dereferencing nothing.
  const auto running = lan_->with_state([](std::optional<RunningLocalServer>& r) {
    return r && r->state ? std::pair{r->port, r->state->vault->lock()->log.size()} : std::pair{std::uint16_t(0), 0ul};
  });
  EXPECT_EQ(running.first, port) << "the recorded port";
  EXPECT_EQ(running.second, 2u) << "the log as it is on disk";
  EXPECT_EQ(wake_locks_->held(), 1u);
  EXPECT_EQ(testing::read_all(data() / "config.json"), config_before) << "config.json is not written";
  EXPECT_EQ(calls(), revealed_);
  // Drops the running server while app_ and its runtime still exist. lan_ is declared before app_,
  // so without this the server would outlive them.
  lan_->with_state([](std::optional<RunningLocalServer>& r) { r.reset(); });
}

TEST_F(StartupTask, AResumeThatFailsIsRecordedAndConfigKeepsTheServer) {
  // The slash makes the ID invalid, so the resume fails before a server is started. The task must
  // still reveal the window and leave the entry in the settings.
  write_all(data() / "config.json", R"({"activeLocalServer":{"competitionId":"c/1","hostAccount":"acc","port":1}})");
  reload(true);
  add_lan_server();
  start();
  finish();
  const auto failed = diag_records("local_server_autoresume_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_NE(failed[0].find(R"("fields":{"competitionId":"c/1","error":"Invalid competition ID"},"level":"warn")"),
            std::string::npos)
      << failed[0];
  EXPECT_TRUE(lan_events().empty());
  EXPECT_FALSE(lan_->is_running());
  EXPECT_EQ(calls(), revealed_);
  EXPECT_TRUE(manager_->settings().activeLocalServer);
}

TEST_F(StartupTask, AHeldBackOfferChecksLaterAndOnlyNotifiesMain) {
  struct Case {
    const char* what;
    std::string config;
    std::string competition;  // meta.json of vault/c1, when not empty
  };
  // Three separate reasons that share one diagnostics record. The last one depends on the clock
  // that the base fixture starts with, as this test does not set it.
  const Case cases[] = {
      {"tournament lock", R"({"tournamentLock":true})", ""},
      {"active LAN server", R"({"activeLocalServer":{"competitionId":"c1","hostAccount":"a","port":1}})", ""},
      {"competition day", "{}", R"({"competitionId":"c1","competition":{"starts":"2026-03-14"}})"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    write_all(dir / "config.json", c.config);
    if (!c.competition.empty()) {
      fs::create_directories(dir.path() / "vault" / "c1");
      write_all(dir.path() / "vault" / "c1" / "meta.json", c.competition);
    }
    testing::FakeApp app;
    add_windows(app);
    app.services().vault = build_vault_manager(dir.path(), false);
    auto updater = std::make_shared<testing::ScriptedUpdater>(update_to("0.2.0"));
    app.services().updater = updater;
    // The delay has to be long enough for the zero-calls check below to run before the delayed
    // check fires.
    ASSERT_TRUE(run_to_end(app, StartupHooks{}, StartupTimings{.delayed_check = 300ms})) << c.what;
    EXPECT_EQ(updater->calls(), 0u) << c.what;  // not at start
    ASSERT_TRUE(updater->wait_for_calls(1)) << c.what;
    // wait_for_calls() returns once the updater has been asked, which is before the notification
    // is posted; the pause gives it time to reach the GUI queue that drain() empties.
    std::this_thread::sleep_for(50ms);
    app.drain();
    auto all = app.calls();
    EXPECT_EQ(std::count(all.begin(), all.end(), "emit_to main desktop-update-available \"0.2.0\""), 1) << c.what;
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& s) { return s.starts_with("emit_to splash"); }), 0)
        << c.what;
    EXPECT_EQ(updater->timeouts(), std::vector<std::chrono::milliseconds>{6s}) << c.what;
  }
  EXPECT_EQ(diag_records("updater_skipped_tournament_lock").size(), std::size(cases));
}

TEST_F(StartupTask, CompetitionDayIsTheUtcDateWithinStartsAndEnds) {
  struct Case {
    std::int64_t now;  // seconds since the epoch
    const char* competition;
    bool active;
  };
  constexpr std::int64_t kMorning = 1773480413;            // 2026-03-14T09:26:53Z
  constexpr std::int64_t kLateEvening = 1773531000;        // 2026-03-14T23:30:00Z: already the 15th east of UTC
  constexpr std::int64_t kJustAfterMidnight = 1773446460;  // 2026-03-14T00:01:00Z: still the 13th west of UTC
  // Both ends are inclusive, and without a usable "ends" the competition lasts one day: starting
  // on the 13th it is over on the 14th. Dates count only in the form YYYY-MM-DD, so "2026-3-1" and
  // a full timestamp give false, as does a competition that is not an object. The last three rows
  // fail if local time is used in place of UTC.
  const Case cases[] = {
      {kMorning, R"({"starts":"2026-03-14"})", true},
      {kMorning, R"({"starts":"2026-03-14","ends":null})", true},
      {kMorning, R"({"starts":"2026-03-13"})", false},
      {kMorning, R"({"starts":"2026-03-13","ends":"2026-03-15"})", true},
      {kMorning, R"({"starts":"2026-03-14","ends":"2026-03-14"})", true},
      {kMorning, R"({"starts":"2026-03-10","ends":"2026-03-13"})", false},
      {kMorning, R"({"starts":"2026-03-15","ends":"2026-03-13"})", false},
      {kMorning, R"({"starts":"2026-3-1","ends":"2026-03-20"})", false},
      {kMorning, R"({"starts":"2026-03-10","ends":20260320})", false},
      {kMorning, R"({"starts":"2026-03-14T00:00:00Z"})", false},
      {kMorning, R"({"ends":"2026-03-20"})", false},
      {kMorning, R"("2026-03-14")", false},
      {kLateEvening, R"({"starts":"2026-03-15"})", false},
      {kJustAfterMidnight, R"({"starts":"2026-03-13"})", false},
      {kJustAfterMidnight, R"({"starts":"2026-03-14"})", true},
  };
  const fs::path c1 = vault() / "c1";
  fs::create_directories(c1);
  // A plain file next to the competition folder, which the search through the vault has to get
  // past.
  write_all(vault() / "cache.json", "{}");
  for (const Case& c : cases) {
    set_clock(c.now);
    // The same manager is asked after each rewrite, so the answer must come from the file on disk
    // and not from an earlier read.
    write_all(c1 / "meta.json", std::string(R"({"competitionId":"c1","competition":)") + c.competition + "}");
    EXPECT_EQ(any_competition_active_today(*manager_), c.active) << c.competition << " at " << c.now;
  }

  // meta.json is read by the state-file rule: a damaged file is
  // quarantined and its backup used.
  set_clock(kMorning);
  write_all(c1 / "meta.json", "{");
  write_all(c1 / "meta.json.bak", R"({"competitionId":"c1","competition":{"starts":"2026-03-14"}})");
  EXPECT_TRUE(any_competition_active_today(*manager_));
  EXPECT_EQ(testing::list_names(c1 / "quarantine").size(), 1u);
  fs::remove(c1 / "meta.json.bak");
  // False shows that the backup was only read and not copied back to meta.json; a restored file
  // would still make the day active.
  EXPECT_FALSE(any_competition_active_today(*manager_));
}

}  // namespace
}  // namespace vanto

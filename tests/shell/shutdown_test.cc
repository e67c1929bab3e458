/*
 * Tests what the user is warned of before quitting and what shutdown_app leaves behind. The
 * fixture puts its own managers into the fake app's services, so a test sets state through a
 * member, calls the function on app_, and reads the outcome from the same member, the data folder
 * or the app's recorded calls. One shutdown test works with a hand-made running server, the other
 * with a real listener on loopback. Work handed to the app is run with drain() before results are
 * read.
 */
#include "shell/shutdown.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "links/brq2_manager.h"
#include "links/cyrano_manager.h"
#include "local_server/lan_server_start.h"
#include "local_server/local_server_manager.h"
#include "shell/shell_states.h"
#include "shell/single_instance.h"
#include "shell/wake_lock.h"
#include "shell/window_state.h"
#include "support/fake_app.h"
#include "support/loopback_port.h"
#include "support/vault_fixture.h"
#include "vault/open_competition.h"

namespace vanto {
namespace {

using testing::accepts;

namespace fs = std::filesystem;
using testing::read_all;

class Shutdown : public testing::VaultTest {
 protected:
  // The services share ownership with the members, so a test still sees a manager's state after
  // shutdown_app has dealt with it. Single-instance state is not set here; the test that needs it
  // adds it.
  Shutdown() {
    app_.services().shutdown = guard_;
    app_.services().vault = manager_;
    app_.services().server = lan_;
    app_.services().cyrano = cyrano_;
    app_.services().brq2 = brq2_;
    app_.services().wake_locks = wake_locks_;
  }

  testing::FakeApp app_;
  std::shared_ptr<ShutdownGuard> guard_ = std::make_shared<ShutdownGuard>();
  std::shared_ptr<LocalServerManager> lan_ = std::make_shared<LocalServerManager>();
  std::shared_ptr<CyranoManager> cyrano_ = std::make_shared<CyranoManager>();
  std::shared_ptr<Brq2Manager> brq2_ = std::make_shared<Brq2Manager>();
  std::shared_ptr<WakeLockManager> wake_locks_ = std::make_shared<WakeLockManager>();
};

TEST_F(Shutdown, QuitWarnings) {
  EXPECT_TRUE(collect_quit_warnings(app_).empty());

  manager_->set_unsynced_count("c1", 1);
  EXPECT_EQ(collect_quit_warnings(app_), std::vector<std::string>{"1 entry have not yet synced to vanto."});
  // Counts are summed over competitions: 1 for c1 and 1 for c2 give 2, in one warning and not two.
  manager_->set_unsynced_count("c2", 1);
  EXPECT_EQ(collect_quit_warnings(app_), std::vector<std::string>{"2 entries have not yet synced to vanto."});
  manager_->set_unsynced_count("c1", 0);
  manager_->set_unsynced_count("c2", 0);

  const auto now = [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
  set_clock(static_cast<std::int64_t>(now()));
  const std::uint64_t t = now();
  // Machines count as connected while the last packet is less than 600 seconds old: 599 still
  // warns, 600 no longer does.
  cyrano_->lastPacketAt = t - 599;
  EXPECT_EQ(collect_quit_warnings(app_), std::vector<std::string>{"Scoring machines are actively connected."});
  cyrano_->lastPacketAt = t - 600;
  EXPECT_TRUE(collect_quit_warnings(app_).empty());
  // The times are unsigned, so a plain t - (t + 100) would wrap to an enormous age and hide the
  // warning. A packet from the future has to count as recent.
  cyrano_->lastPacketAt = t + 100;  // a clock set back
  EXPECT_EQ(collect_quit_warnings(app_).size(), 1u);
  // Zero means no packet, which keeps the scoring-machine warning out of the exact lists expected
  // below.
  cyrano_->lastPacketAt = 0;

  // The emplaced server has no state yet, so its warning comes without a device count. The
  // server's warning is listed ahead of the unsynced one.
  lan_->with_state([](std::optional<RunningLocalServer>& r) { r.emplace(); });
  manager_->set_unsynced_count("c1", 3);
  EXPECT_EQ(collect_quit_warnings(app_),
            (std::vector<std::string>{"Local server is running.", "3 entries have not yet synced to vanto."}));

  // Devices are the sessions that are neither the host laptop's nor revoked.
  auto vault = open("c1");
  {
    // The block ends this access to the locked vault before collect_quit_warnings needs to read
    // the sessions. Of the three, only phone passes both conditions, hence 1 device.
    auto c = vault->lock();
    Session host, revoked, phone;
    host.isHost = true;
    revoked.revoked = true;
    c->sessions.sessions = {host, revoked, phone};
  }
  lan_->with_state([&](std::optional<RunningLocalServer>& r) {
    r->state = std::make_shared<LanServerState>();
    r->state->competitionId = "c1";
    r->state->vault = vault;
  });
  manager_->set_unsynced_count("c1", 0);
  EXPECT_EQ(collect_quit_warnings(app_),
            std::vector<std::string>{"Local server is running with 1 connected device(s)."});
}

TEST_F(Shutdown, RunsOnceAndLeavesACleanDataFolder) {
  // Both competitions get entries, but c2 is then marked as not dirty, so only c1 is due a
  // snapshot at shutdown.
  append("c1", 2);
  append("c2", 1);
  {
    auto c2 = open_competition_vault(*manager_, "c2");
    (*c2)->lock()->dirty = false;  // snapshotted already
  }
  // The account name written here is what the test later looks for in config.json; its absence
  // shows that the server to resume was cleared.
  manager_->save_vault_config(ActiveLocalServerConfig{"c1", "acct", 8080});
  testing::write_all(data() / "running.lock", "{}");

  auto single = acquire_single_instance(data(), [] {});
  ASSERT_TRUE(single) << single.error();
  ASSERT_TRUE(std::holds_alternative<InstanceGuard>(*single));
  // The guard is moved into the services so that shutdown_app can release it; the missing
  // instance.json below shows that it did.
  app_.services().single_instance = std::make_shared<SingleInstanceGuard>(std::move(std::get<InstanceGuard>(*single)));
  ASSERT_TRUE(fs::exists(data() / "instance.json"));

  int stops = 0;
  lan_->with_state([&](std::optional<RunningLocalServer>& r) {
    r.emplace();
    // Counts calls, so that a stop signal sent twice would show as 2. The counter is captured by
    // reference and outlives both shutdown calls.
    r->stop_signal = [&stops] { ++stops; };
  });
  wake_locks_->set_wake_lock("local-server", true);
  wake_locks_->set_wake_lock("cyrano", true);

  WindowOptions o;
  o.label = "stripview";
  app_.create_window(o);

  shutdown_app(app_);
  app_.drain();

  EXPECT_TRUE(guard_->shutdown_started);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(lan_->is_running());
  EXPECT_EQ(snapshot_files("c1").size(), 1u);
  EXPECT_TRUE(snapshot_files("c1").front().ends_with("-shutdown.vanto")) << snapshot_files("c1").front();
  EXPECT_TRUE(snapshot_files("c2").empty()) << "only competitions with new entries";
  EXPECT_EQ(read_all(data() / "config.json").find("acct"), std::string::npos) << read_all(data() / "config.json");
  EXPECT_FALSE(fs::exists(data() / "running.lock"));
  EXPECT_FALSE(fs::exists(data() / "instance.json"));
  EXPECT_EQ(diag_records("app_stopped_cleanly").size(), 1u);
  EXPECT_FALSE(app_.has_window("stripview"));
  const auto calls = app_.calls();
  EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                         [](const std::string& c) { return c.find("brq2-status") != std::string::npos; }),
            calls.end());
  EXPECT_EQ(brq2_->reported_status().state, "disconnected");
  EXPECT_EQ(wake_locks_->held(), 0u);

  // Taken after the first drain, so that late work of the first shutdown is not counted against
  // the second.
  const std::size_t before = app_.calls().size();
  shutdown_app(app_);
  app_.drain();
  EXPECT_EQ(app_.calls().size(), before) << "a second call touches nothing";
  EXPECT_EQ(diag_records("app_stopped_cleanly").size(), 1u);
}

TEST_F(Shutdown, AHostedServerStopsServingAndConfigNamesNoServerToResume) {
  LanServerHost host;
  // Holds go to the fixture's manager, so the final check also covers the lock the server took
  // when it started.
  host.set_wake_lock = [this](std::string_view reason, bool hold) { wake_locks_->set_wake_lock(reason, hold); };
  host.advertise =
      [](Runtime&, std::uint16_t,
         std::string) -> asio::awaitable<std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>> {
    co_return std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>();
  };
  host.bind_address = {127, 0, 0, 1};
  std::promise<std::expected<LocalServerStatus, std::string>> started;
  // The lambda captures nothing because a coroutine's captures stay in the lambda object, while
  // its parameters are kept in the coroutine's own frame across suspension. The promise is passed
  // by reference and lives in the test body, which waits for it.
  auto start = [](Runtime& rt, LanServerHost h, std::shared_ptr<LocalServerManager> lan,
                  std::shared_ptr<CompetitionVault> vault, std::shared_ptr<VaultManager> config,
                  std::promise<std::expected<LocalServerStatus, std::string>>& out) -> asio::awaitable<void> {
    auto starting = start_lan_server(rt, h, lan, vault, "c1", "acct", 0, config);
    out.set_value(co_await std::move(starting));
  };
  app_.runtime().spawn(start(app_.runtime(), host, lan_, open("c1"), manager_, started));
  // Blocks the test thread until the coroutine on the app's runtime delivers a result. Port 0 was
  // asked for, so the real port is known only from this status.
  auto status = started.get_future().get();
  ASSERT_TRUE(status) << status.error();
  manager_->save_vault_config(ActiveLocalServerConfig{"c1", "acct", status->port});
  ASSERT_TRUE(accepts(status->port));

  shutdown_app(app_);
  app_.drain();

  EXPECT_FALSE(lan_->is_running());
  bool closed = false;
  // The listener may close a little after shutdown_app returns, so the port is tried up to 200
  // times with 10 ms between, about 2 seconds.
  for (int i = 0; i < 200 && !closed; ++i) {
    closed = !accepts(status->port);
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(closed) << "the run's listener is closed";
  // Asked of a newly made manager and not of manager_, whose settings in memory could differ from
  // what was saved.
  EXPECT_FALSE(make_manager()->settings().activeLocalServer) << read_all(data() / "config.json");
  EXPECT_EQ(wake_locks_->held(), 0u);
}

TEST_F(Shutdown, ALostMarkerStillWritesTheRecord) {
  // This test writes no running.lock first, so the record must not depend on finding a marker to
  // remove.
  mark_clean_shutdown(data());
  EXPECT_EQ(diag_records("app_stopped_cleanly").size(), 1u);
}

}  // namespace
}  // namespace vanto

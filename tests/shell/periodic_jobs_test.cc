/*
 * Tests the background loops: the ticker that paces work, the automatic snapshots, the tray status
 * refresh and the network watch. The loops run on a real runtime with periods of 20 to 300 ms,
 * while the tests watch from outside through snapshot files, the fake app's recorded calls and
 * diagnostic records. For the network watch, a fake network replaces the two probes and counts
 * their calls, so those tests wait for a number of scans instead of sleeping. A test sets the new
 * network state first and then waits for two or more scans, which ensures that one full tick has
 * handled it.
 */
#include "shell/periodic_jobs.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/app_version.h"
#include "links/brq2_manager.h"
#include "links/cyrano_host.h"
#include "links/cyrano_manager.h"
#include "local_server/lan_server_host.h"
#include "local_server/local_server_manager.h"
#include "support/fake_app.h"
#include "support/vault_fixture.h"
#include "vault/open_competition.h"

namespace vanto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `done` until it holds or five seconds have passed.
template <class F>
bool eventually(F done) {
  // The condition is tested before the clock, so `done` runs at least once and a result that is
  // already there returns without sleeping.
  const auto deadline = Clock::now() + 5s;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(Ticker, FirstTickAtOnceThenOnScheduleWithMissedTicksBackToBack) {
  // Upper bounds below allow half a period, 100 ms, for scheduling delays. Being static, the value
  // can be used in the lambda without a capture.
  static constexpr auto period = 200ms;
  struct Times {
    Clock::time_point start, first, second, slow_done, third, fourth, fifth;
  };
  Runtime rt(2, 1);
  std::promise<Times> out;
  // The coroutine takes its data as parameters and captures nothing: parameters are copied into
  // the coroutine's frame, while captures would stay in the lambda object. The promise is passed
  // by reference, so `out` must live until set_value has run.
  auto body = [](Times t, std::promise<Times>& p) -> asio::awaitable<void> {
    t.start = Clock::now();
    Ticker ticker(co_await asio::this_coro::executor, period);
    co_await ticker.tick();
    t.first = Clock::now();
    co_await ticker.tick();
    t.second = Clock::now();
    // Busy past the ticks due at 2 and 3 periods.
    asio::steady_timer slow(co_await asio::this_coro::executor, period * 9 / 4);
    // Starts near 200 ms and lasts 450 ms, so it ends near 650 ms: the ticks due at 400 and 600 ms
    // have passed, the one at 800 ms has not.
    co_await slow.async_wait(asio::use_awaitable);
    t.slow_done = Clock::now();
    co_await ticker.tick();
    t.third = Clock::now();
    co_await ticker.tick();
    t.fourth = Clock::now();
    co_await ticker.tick();
    t.fifth = Clock::now();
    p.set_value(t);
  };
  rt.spawn(body(Times{}, out));
  auto result = out.get_future();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  const Times t = result.get();

  EXPECT_LT(t.first - t.start, period / 2);
  EXPECT_GE(t.second - t.start, period);
  // The third and fourth ticks were both overdue, so both must come at once after the slow work,
  // with no period between them.
  EXPECT_LT(t.third - t.slow_done, period / 2);
  EXPECT_LT(t.fourth - t.slow_done, period / 2);
  // The schedule stays start + n * period, not shifted by the slow work.
  EXPECT_GE(t.fifth - t.start, 4 * period);
  // The fifth tick is due 4 * 200 = 800 ms after the start and must arrive before 900 ms.
  EXPECT_LT(t.fifth - t.start, 4 * period + period / 2);
}

class AutoSnapshotLoop : public testing::VaultTest {
 protected:
  Runtime rt_{2, 2};
};

TEST_F(AutoSnapshotLoop, SnapshotsOnlyChangedCompetitionsAndNothingAtStart) {
  auto changed = open("c1");
  auto unchanged = open("c2");
  // Only c1 has a change when the loop starts; c2 is open but untouched.
  append("c1");

  rt_.spawn(run_auto_snapshot_loop(rt_, manager_, 300ms));
  // Half of the 300 ms period, so the first snapshot is not yet due. A loop that worked at once
  // would already have left a file.
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(snapshot_files("c1").empty());

  ASSERT_TRUE(eventually([&] { return !snapshot_files("c1").empty(); }));
  EXPECT_TRUE(snapshot_files("c1")[0].ends_with("-auto.vanto")) << snapshot_files("c1")[0];
  EXPECT_TRUE(snapshot_files("c2").empty());

  // A later tick takes the competition that changed since, and only that one.
  append("c2");
  ASSERT_TRUE(eventually([&] { return !snapshot_files("c2").empty(); }));
  // The tick that took c2 passed over c1, which had not changed since its own snapshot.
  EXPECT_EQ(snapshot_files("c1").size(), 1u);
}

class StatusRefreshLoop : public testing::VaultTest {
 protected:
  StatusRefreshLoop() {
    app_.services().vault = manager_;
    // Lets label changes reach the fake app. The network tests that expect no label call leave
    // this flag unset.
    tray_->has_status_item = true;
  }
  bool labelled(const std::string& text) {
    // Drained first, so that work still queued for the app is in the list. The list keeps earlier
    // calls, so a label set once is found even if a later one has replaced it.
    app_.drain();
    const auto calls = app_.calls();
    return std::find(calls.begin(), calls.end(), "set_tray_item_label tray-status " + text) != calls.end();
  }

  testing::FakeApp app_;
  std::shared_ptr<TrayStatus> tray_ = std::make_shared<TrayStatus>();
};

TEST_F(StatusRefreshLoop, RefreshesEveryPeriodButNotAtStart) {
  app_.runtime().spawn(run_status_refresh_loop(app_, tray_, 200ms));
  // Half of the 200 ms period: a refresh made at start would show up here.
  std::this_thread::sleep_for(100ms);
  app_.drain();
  EXPECT_TRUE(app_.calls().empty());

  ASSERT_TRUE(eventually([&] { return labelled("Ready (" + app_version() + ")"); }));
  // Changed only after the "Ready" label was seen, so the second label must come from a later tick
  // that read the count afresh.
  manager_->set_unsynced_count("c1", 2);
  ASSERT_TRUE(eventually([&] { return labelled("2 pending sync"); }));
}

// The machine's network as the test sets it; counts the probes' calls.
struct FakeNetwork {
  std::mutex mutex;
  std::condition_variable changed;
  InterfaceFingerprint scan;          // guarded by mutex
  std::vector<LanAddress> addresses;  // guarded by mutex
  bool failing = false;               // guarded by mutex; the probes throw
  int scans = 0;                      // guarded by mutex
  int listings = 0;                   // guarded by mutex

  // The probes hold the shared pointer by value, which keeps the network alive for as long as the
  // loop holds them.
  static NetworkProbes probes(std::shared_ptr<FakeNetwork> net) {
    NetworkProbes p;
    p.scan = [net] {
      std::lock_guard lock(net->mutex);
      // Counted before the failure check, so wait_ticks still advances while the probes throw.
      ++net->scans;
      net->changed.notify_all();
      if (net->failing) throw std::runtime_error("no interfaces");
      return net->scan;
    };
    p.list = [net] {
      std::lock_guard lock(net->mutex);
      ++net->listings;
      if (net->failing) throw std::runtime_error("no interfaces");
      return net->addresses;
    };
    return p;
  }
  void set(InterfaceFingerprint s, std::vector<LanAddress> a) {
    // Both values change under one lock. A scan that returns the new fingerprint is therefore
    // followed by a listing that returns the new addresses, never the old ones.
    std::lock_guard lock(mutex);
    scan = std::move(s);
    addresses = std::move(a);
  }
  int listing_count() {
    std::lock_guard lock(mutex);
    return listings;
  }
  // Waits for `ticks` more scans. The watch is sequential: once the next
  // scan has begun, the tick before it has done everything it does.
  bool wait_ticks(int ticks) {
    std::unique_lock lock(mutex);
    // With 7 scans so far and 2 ticks asked, the target is 9: scan 8 sees whatever was set before
    // this call, and the start of scan 9 shows that the work of scan 8 is done. One tick would not
    // prove that. False means five seconds went by first.
    const int target = scans + ticks;
    return changed.wait_for(lock, 5s, [&] { return scans >= target; });
  }
};

// In the order interface_fingerprint produces, by name. Tests that add an interface must keep this
// order.
const InterfaceFingerprint kScan = {{"eth0", "192.168.1.20"}, {"wlan0", "192.168.1.30"}};
const std::vector<LanAddress> kAddresses = {{"cable", "eth0", "192.168.1.20"}, {"wifi", "wlan0", "192.168.1.30"}};

class NetworkWatch : public testing::VaultTest {
 protected:
  NetworkWatch() {
    app_.services().vault = manager_;
    app_.services().server = lan_;
    app_.services().brq2 = brq2_;
    // The server's announcer records what it was asked to announce.
    auto host = std::make_shared<LanServerHost>();
    // Takes the place of a real announcement: it notes the port and name, then returns no advert
    // and no addresses.
    host->advertise = [this](Runtime&, std::uint16_t port, std::string name)
        -> asio::awaitable<std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>> {
      {
        // The callback runs on the runtime while the test reads the list from its own thread. The
        // inner block releases the lock before the coroutine returns.
        std::lock_guard lock(adverts_mutex_);
        adverts_.push_back(std::to_string(port) + " " + name);
      }
      co_return std::pair<std::optional<mdns::MdnsAdvert>, std::vector<LanAddress>>();
    };
    app_.services().lan_host = host;
    net_->set(kScan, kAddresses);
  }
  std::vector<std::string> adverts() {
    std::lock_guard lock(adverts_mutex_);
    return adverts_;
  }
  // Starts the watch and waits until its reference lists are taken and a
  // first tick has compared.
  void start() {
    app_.runtime().spawn(run_network_watch_loop(app_, tray_, FakeNetwork::probes(net_), 20ms));
    ASSERT_TRUE(net_->wait_ticks(2));
  }
  void run_server() {
    // A default-made server is enough for tests that only need one to be present.
    lan_->with_state([](std::optional<RunningLocalServer>& r) { r = RunningLocalServer{}; });
  }
  // Returns all calls recorded since the app was made, not just those of the awaited ticks. Tests
  // that make a second change must count the earlier calls too.
  std::vector<std::string> calls_after_ticks(int ticks) {
    EXPECT_TRUE(net_->wait_ticks(ticks));
    app_.drain();
    return app_.calls();
  }

  // Members are destroyed in reverse order, so this mutex and the list outlive app_, whose
  // services hold the callback that writes to them.
  std::mutex adverts_mutex_;
  std::vector<std::string> adverts_;  // guarded by adverts_mutex_: "port name"
  std::shared_ptr<FakeNetwork> net_ = std::make_shared<FakeNetwork>();
  testing::FakeApp app_;
  std::shared_ptr<TrayStatus> tray_ = std::make_shared<TrayStatus>();
  std::shared_ptr<LocalServerManager> lan_ = std::make_shared<LocalServerManager>();
  std::shared_ptr<Brq2Manager> brq2_ = std::make_shared<Brq2Manager>();
};

TEST(NetworkWatchScan, KeepsEveryNonLoopbackIpv4SortedByNameThenAddressText) {
  const std::vector<InterfaceAddress> interfaces = {
      {"eth0", std::array<std::uint8_t, 4>{10, 0, 0, 9}},
      {"lo", std::array<std::uint8_t, 4>{127, 0, 0, 1}},
      {"docker0", std::array<std::uint8_t, 4>{172, 17, 0, 1}},
      {"eth0", std::array<std::uint8_t, 4>{10, 0, 0, 10}},
      {"wlan0", std::nullopt},
      {"eth1", std::array<std::uint8_t, 4>{127, 0, 1, 1}},
      {"Wi-Fi", std::array<std::uint8_t, 4>{192, 168, 1, 5}},
  };
  EXPECT_EQ(interface_fingerprint(interfaces),
            (InterfaceFingerprint{
                {"Wi-Fi", "192.168.1.5"}, {"docker0", "172.17.0.1"}, {"eth0", "10.0.0.10"}, {"eth0", "10.0.0.9"}}));
}

TEST_F(NetworkWatch, NoChangeSendsNothingTickAfterTick) {
  // With a server present a detected change would emit an event, so an empty call list does show
  // that none was detected.
  run_server();
  start();
  EXPECT_TRUE(calls_after_ticks(5).empty());
  EXPECT_EQ(net_->listing_count(), 1);  // the reference list only
  EXPECT_TRUE(diag_records("network_interfaces_changed").empty());
}

TEST_F(NetworkWatch, ScanChangeWithTheSameAddressesOnlyMovesTheReference) {
  run_server();
  start();
  InterfaceFingerprint with_bridge = kScan;
  // Put at the front because "docker0" sorts before "eth0". The address list stays as it was, so
  // only the cheap scan differs.
  with_bridge.insert(with_bridge.begin(), {"docker0", "172.17.0.1"});
  net_->set(with_bridge, kAddresses);

  EXPECT_TRUE(calls_after_ticks(5).empty());
  // Listed once for the changed scan, then never again: the new scan is the reference.
  EXPECT_EQ(net_->listing_count(), 2);
  EXPECT_TRUE(diag_records("network_interfaces_changed").empty());
}

TEST_F(NetworkWatch, ScanChangeRereadsTheCyranoSubnets) {
  auto cyrano = std::make_shared<CyranoManager>();
  auto host = std::make_shared<CyranoHost>();
  // Atomic and shared, because the callback counts on a runtime thread while the test reads the
  // number here.
  auto reads = std::make_shared<std::atomic<int>>(0);
  const std::vector<Ipv4Subnet> bridge = {{{172, 17, 0, 1}, {255, 255, 0, 0}}};
  host->own_subnets = [reads, bridge] {
    ++*reads;
    return bridge;
  };
  app_.services().cyrano = cyrano;
  app_.services().cyrano_host = host;
  start();
  calls_after_ticks(2);
  EXPECT_EQ(reads->load(), 0) << "no change, no read";

  InterfaceFingerprint with_bridge = kScan;
  with_bridge.insert(with_bridge.begin(), {"docker0", "172.17.0.1"});
  net_->set(with_bridge, kAddresses);
  // Of these ticks only the first sees a difference. A count above 1 would mean the new scan had
  // not become the reference.
  calls_after_ticks(3);
  EXPECT_EQ(reads->load(), 1) << "even when the LAN addresses stay the same";
  EXPECT_EQ(cyrano->ownSubnets.get(), bridge);
}

TEST_F(NetworkWatch, AddressChangeWithServerAndBrokerUpdatesEverythingInOrder) {
  run_server();
  // Needed for the label line in the expected calls below.
  tray_->has_status_item = true;
  start();
  const std::vector<LanAddress> moved = {{"cable", "eth0", "192.168.1.20"}, {"wifi", "wlan0", "192.168.1.31"}};
  net_->set({{"eth0", "192.168.1.20"}, {"wlan0", "192.168.1.31"}}, moved);

  const auto calls = calls_after_ticks(2);
  // The expected event is built from a default status with only the addresses filled in, so any
  // other field the watch changed would fail the comparison.
  Brq2Status broker;
  broker.addresses = moved;
  // Comparing the whole list fixes the order as well: server event, broker status, tray label, and
  // the page's network event last.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "emit local-server-changed \"network\"",
                       "emit brq2-status " + to_json(broker),
                       "set_tray_item_label tray-status LAN: 0 devices",
                       "emit network-changed "
                       "[{\"kind\":\"cable\",\"network\":\"eth0\",\"ip\":\"192.168.1.20\"},"
                       "{\"kind\":\"wifi\",\"network\":\"wlan0\",\"ip\":\"192.168.1.31\"}]",
                   }));
  EXPECT_EQ(brq2_->reported_status().addresses, moved);
  const auto records = diag_records("network_interfaces_changed");
  ASSERT_EQ(records.size(), 1u);
  // The count is the size of the new address list, not the number of addresses that changed, which
  // is one here.
  EXPECT_NE(records[0].find("\"fields\":{\"count\":2}"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("\"level\":\"info\""), std::string::npos) << records[0];
}

TEST_F(NetworkWatch, AddressChangeAnnouncesTheRunningServerAgainWithItsPortAndCompetition) {
  auto state = std::make_shared<LanServerState>();
  state->competitionId = "c1";
  state->vault = open("c1");
  // The announcement takes its name from the competition's metadata, so this text must come back
  // in the advert next to the port.
  state->vault->lock()->meta.competition = json::Object{{"name", "Open de Paris"}};
  lan_->with_state([&](std::optional<RunningLocalServer>& r) {
    r = RunningLocalServer{};
    r->state = state;
    r->port = 50180;
    r->runSerial = 7;
  });
  start();
  EXPECT_TRUE(adverts().empty()) << "nothing while the addresses stay";
  net_->set({{"eth0", "192.168.1.21"}}, {{"cable", "eth0", "192.168.1.21"}});
  const auto calls = calls_after_ticks(2);
  EXPECT_EQ(adverts(), std::vector<std::string>{"50180 Open de Paris"});
  // Asserted because front() on an empty vector is undefined.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "emit local-server-changed \"network\"");

  // Stopped before the next change: nothing is announced, the page is not told.
  lan_->with_state([](std::optional<RunningLocalServer>& r) { r.reset(); });
  net_->set(kScan, kAddresses);
  const auto later = calls_after_ticks(2);
  EXPECT_EQ(adverts().size(), 1u);
  // The one event left is from the first change, since the call list is never cleared.
  EXPECT_EQ(std::count(later.begin(), later.end(), "emit local-server-changed \"network\""), 1);
}

TEST_F(NetworkWatch, AddressChangeWithoutServerAndWithAClientLinkOnlyRecordsAndTellsThePage) {
  // In client mode the broker's status is left alone: no brq2-status event is sent and its
  // addresses stay empty, unlike in the test with the default mode.
  brq2_->with_state([](Brq2State& s) { s.status.mode = "client"; });
  start();
  net_->set({{"wlan0", "10.1.1.2"}}, {{"wifi", "wlan0", "10.1.1.2"}});

  EXPECT_EQ(
      calls_after_ticks(2),
      std::vector<std::string>{"emit network-changed [{\"kind\":\"wifi\",\"network\":\"wlan0\",\"ip\":\"10.1.1.2\"}]"});
  EXPECT_TRUE(brq2_->reported_status().addresses.empty());
  EXPECT_EQ(diag_records("network_interfaces_changed").size(), 1u);
}

TEST_F(NetworkWatch, FailedProbesCountAsEmptyAndTheWatchGoesOn) {
  // Client mode and no server leave one call for each address change, which makes the counts below
  // exact.
  brq2_->with_state([](Brq2State& s) { s.status.mode = "client"; });
  start();
  {
    std::lock_guard lock(net_->mutex);
    net_->failing = true;
  }
  // The first failing scan reads as empty and differs from the reference, so an empty list is
  // sent. The next failing scan matches that new reference and sends nothing more.
  EXPECT_EQ(calls_after_ticks(2), std::vector<std::string>{"emit network-changed []"});
  {
    std::lock_guard lock(net_->mutex);
    net_->failing = false;
  }
  // One call from the failure plus one from the recovery.
  EXPECT_EQ(calls_after_ticks(2).size(), 2u);  // back to the two addresses
}

}  // namespace
}  // namespace vanto

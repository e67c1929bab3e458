#include "shell/periodic_jobs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "common/diag_log.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "links/brq2_broker.h"
#include "links/brq2_manager.h"
#include "links/cyrano_host.h"
#include "links/cyrano_listener.h"
#include "links/cyrano_manager.h"
#include "local_server/lan_advert.h"
#include "local_server/lan_server_host.h"
#include "local_server/local_server_manager.h"
#include "local_server/local_server_status.h"
#include "vault/snapshot_jobs.h"

namespace vanto {
namespace {

asio::awaitable<std::vector<LanAddress>> lan_addresses_job(Runtime& rt, std::function<std::vector<LanAddress>()> list) {
  auto job = [list = std::move(list)] { return list(); };
  auto listed = co_await rt.run_blocking(std::move(job));
  co_return listed ? std::move(*listed) : std::vector<LanAddress>();
}

// Posted, so that the events leave in the order the watch sends them.
void emit_to_all(AppHandle& app, std::string event, std::string payload) {
  app.gui().post([&app, event = std::move(event), payload = std::move(payload)] { app.emit(event, payload); });
}

// What the watch needs of the running server, read under the manager's lock.
struct AdvertisedRun {
  std::optional<MdnsAdvert> advert;  // taken out: the run holds none until the new one is put back
  std::uint16_t port = 0;
  std::string competition_name;
  std::uint64_t run_serial = 0;
};

// The announcement of the running server renewed for the new addresses;
// false when no server runs. The manager's lock is held only to take the
// old announcement out and to put the new one back, and the new one goes
// only to the run it was made for: a run that stopped or was replaced
// meanwhile gets nothing, and the new announcement is withdrawn.
asio::awaitable<bool> readvertise_running_server(Runtime& rt, std::shared_ptr<LocalServerManager> lan,
                                                 std::shared_ptr<LanServerHost> host) {
  std::optional<AdvertisedRun> run = lan->with_state([](std::optional<RunningLocalServer>& running) {
    std::optional<AdvertisedRun> out;
    if (!running) return out;
    out.emplace();
    out->advert = std::exchange(running->advert, std::nullopt);
    out->port = running->port;
    out->run_serial = running->runSerial;
    if (running->state && running->state->vault) {
      auto c = running->state->vault->lock();  // the manager's lock before the competition's
      out->competition_name = competition_name(c->meta);
    }
    return out;
  });
  if (!run) co_return false;

  std::optional<MdnsAdvert> renewed;
  if (host && host->advertise) {
    // The program's own announcer (tests announce nothing): the old one goes first.
    if (run->advert) {
      auto stopping = stop_mdns_advert_job(rt, std::move(*run->advert));
      co_await std::move(stopping);
    }
    auto announcing = host->advertise(rt, run->port, run->competition_name);
    auto announced = co_await std::move(announcing);
    renewed = std::move(announced.first);
  } else {
    auto announcing = readvertise_lan_server_job(rt, std::move(run->advert), run->port, run->competition_name);
    renewed = co_await std::move(announcing);
  }

  std::optional<MdnsAdvert> unwanted = lan->with_state([&](std::optional<RunningLocalServer>& running) {
    if (!running || running->runSerial != run->run_serial) return std::move(renewed);
    return std::exchange(running->advert, std::move(renewed));  // one made meanwhile gives way
  });
  if (unwanted) {
    auto stopping = stop_mdns_advert_job(rt, std::move(*unwanted));
    rt.spawn(std::move(stopping));
  }
  co_return true;
}

// Everything that shows or announces the LAN addresses is brought up to date.
asio::awaitable<void> react_to_new_addresses(AppHandle& app, TrayStatus& tray, const NetworkProbes& probes,
                                             const std::vector<LanAddress>& addresses) {
  log_diag_event(DiagLevel::info, "network_interfaces_changed",
                 json::Object{{"count", static_cast<unsigned long long>(addresses.size())}});

  if (auto lan = app.services().server) {
    auto renewing = readvertise_running_server(app.runtime(), lan, app.services().lan_host);
    if (co_await std::move(renewing)) emit_to_all(app, "local-server-changed", "\"network\"");
  }

  if (auto brq2 = app.services().brq2) {
    auto listing = lan_addresses_job(app.runtime(), probes.list);
    std::vector<LanAddress> link_addresses = co_await std::move(listing);
    auto host = app.services().brq2_host;
    auto refreshing = refresh_brq2_addresses(app.runtime(), brq2, host ? host->advertise : mqtt::advertise_broker_mdns,
                                             std::move(link_addresses));
    std::optional<Brq2Status> status = co_await std::move(refreshing);
    if (status) emit_brq2_status(app, *status);
  }

  refresh_tray_status(tray, app);

  std::string list;
  json::Writer w(list);
  write_lan_addresses(w, addresses);
  emit_to_all(app, "network-changed", std::move(list));
}

}  // namespace

Ticker::Ticker(asio::any_io_executor executor, std::chrono::steady_clock::duration period)
    : timer_(std::move(executor)), period_(period), next_(std::chrono::steady_clock::now()) {}

asio::awaitable<void> Ticker::tick() {
  timer_.expires_at(next_);
  co_await timer_.async_wait(asio::use_awaitable);
  next_ += period_;
}

asio::awaitable<void> run_auto_snapshot_loop(Runtime& rt, std::shared_ptr<VaultManager> vault,
                                             std::chrono::milliseconds period) {
  Ticker ticker(co_await asio::this_coro::executor, period);
  co_await ticker.tick();  // the first tick is immediate: nothing at start
  for (;;) {
    co_await ticker.tick();
    auto job = [vault] { run_auto_snapshot(*vault); };
    (void)co_await rt.run_blocking(std::move(job));
  }
}

asio::awaitable<void> run_status_refresh_loop(AppHandle& app, std::shared_ptr<TrayStatus> tray,
                                              std::chrono::milliseconds period) {
  Ticker ticker(co_await asio::this_coro::executor, period);
  co_await ticker.tick();
  for (;;) {
    co_await ticker.tick();
    refresh_tray_status(*tray, app);
  }
}

InterfaceFingerprint interface_fingerprint(const std::vector<InterfaceAddress>& interfaces) {
  InterfaceFingerprint out;
  for (const InterfaceAddress& i : interfaces) {
    if (!i.ipv4 || (*i.ipv4)[0] == 127) continue;
    out.push_back(ScannedAddress{i.name, dotted(*i.ipv4)});
  }
  std::sort(out.begin(), out.end(), [](const ScannedAddress& a, const ScannedAddress& b) {
    return std::tie(a.name, a.ip) < std::tie(b.name, b.ip);
  });
  return out;
}

InterfaceFingerprint scan_interfaces() { return interface_fingerprint(read_interface_addresses()); }

asio::awaitable<InterfaceFingerprint> scan_interfaces_job(Runtime& rt, std::function<InterfaceFingerprint()> scan) {
  auto job = [scan = std::move(scan)] { return scan(); };
  auto scanned = co_await rt.run_blocking(std::move(job));
  co_return scanned ? std::move(*scanned) : InterfaceFingerprint();
}

asio::awaitable<void> run_network_watch_loop(AppHandle& app, std::shared_ptr<TrayStatus> tray, NetworkProbes probes,
                                             std::chrono::milliseconds period) {
  Runtime& rt = app.runtime();
  auto first_scan = scan_interfaces_job(rt, probes.scan);
  InterfaceFingerprint scan = co_await std::move(first_scan);
  auto first_listing = lan_addresses_job(rt, probes.list);
  std::vector<LanAddress> addresses = co_await std::move(first_listing);

  Ticker ticker(co_await asio::this_coro::executor, period);
  co_await ticker.tick();
  for (;;) {
    co_await ticker.tick();
    auto scanning = scan_interfaces_job(rt, probes.scan);
    InterfaceFingerprint now = co_await std::move(scanning);
    if (now == scan) continue;
    scan = std::move(now);

    // The Cyrano link hears only the machine's own subnets: read them again.
    auto cyrano = app.services().cyrano;
    auto cyrano_host = app.services().cyrano_host;
    if (cyrano && cyrano_host) {
      auto reread = [cyrano, cyrano_host] { refresh_cyrano_subnets(*cyrano, *cyrano_host); };
      (void)co_await rt.run_blocking(std::move(reread));
    }

    // The scan sees every interface; only a change of the usable addresses matters.
    auto listing = lan_addresses_job(rt, probes.list);
    std::vector<LanAddress> listed = co_await std::move(listing);
    if (listed == addresses) continue;
    addresses = std::move(listed);

    auto reaction = react_to_new_addresses(app, *tray, probes, addresses);
    co_await std::move(reaction);
  }
}

}  // namespace vanto

/*
 * Gathers the reasons to hesitate before quitting and carries out the shutdown itself. Services
 * are looked up first and skipped when absent. Open competitions are snapshotted before the links
 * go down; the server, the scoring links and the wake locks follow. The crash marker goes late, so
 * a run that dies midway still leaves it, and the finished flag comes last, for whoever waits on
 * the shutdown.
 */
#include "shell/shutdown.h"

#include <unistd.h>

#include "common/diag_log.h"
#include "common/utc_time.h"
#include "links/brq2_broker.h"
#include "links/brq2_manager.h"
#include "links/cyrano_manager.h"
#include "local_server/local_server_manager.h"
#include "platform/mdns/mdns_advert.h"
#include "shell/shell_states.h"
#include "shell/single_instance.h"
#include "shell/wake_lock.h"
#include "shell/window_state.h"
#include "vault/snapshots.h"
#include "vault/vault_manager.h"

namespace vanto {
namespace {

constexpr std::uint64_t kCyranoActiveSeconds = 600;

// The last datagram's time is tried first; brq2 is asked only when that is missing or too old.
// With the last packet at second 1000, a clock at 1599 counts as active and one at 1600 does not.
bool scoring_machines_active(AppHandle& app) {
  if (auto cyrano = app.services().cyrano) {
    const std::uint64_t last = cyrano->lastPacketAt.load();
    if (last != 0) {
      const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
      // A clock behind the last datagram counts as no time elapsed.
      const std::uint64_t elapsed =
          now < 0 || static_cast<std::uint64_t>(now) < last ? 0 : static_cast<std::uint64_t>(now) - last;
      if (elapsed < kCyranoActiveSeconds) return true;
    }
  }
  if (auto brq2 = app.services().brq2) return brq2->with_state(brq2_link_active);
  return false;
}

}  // namespace

std::vector<std::string> collect_quit_warnings(AppHandle& app) {
  std::vector<std::string> warnings;
  if (auto lan = app.services().server; lan && lan->is_running()) {
    const std::size_t devices = lan->count_connected_devices();
    warnings.push_back(devices > 0 ? "Local server is running with " + std::to_string(devices) + " connected device(s)."
                                   : "Local server is running.");
  }
  if (scoring_machines_active(app)) warnings.push_back("Scoring machines are actively connected.");
  if (auto vault = app.services().vault) {
    if (const std::uint64_t n = vault->unsynced_total(); n > 0) {
      warnings.push_back(std::to_string(n) + (n == 1 ? " entry" : " entries") + " have not yet synced to vanto.");
    }
  }
  return warnings;
}

void mark_clean_shutdown(const std::filesystem::path& data_dir) {
  // An empty path, passed when there is no vault, would make this a relative name in the working
  // directory.
  if (!data_dir.empty()) ::unlink((data_dir / "running.lock").c_str());
  log_diag_event(DiagLevel::info, "app_stopped_cleanly", json::Object{});
}

void shutdown_app(AppHandle& app) {
  const ProgramServices& services = app.services();
  auto guard = services.shutdown;
  // exchange sets the flag and returns its old value in one step, so of two threads arriving
  // together just one goes on.
  if (guard && guard->shutdown_started.exchange(true)) return;

  save_window_state_at_shutdown(app);

  auto vault = services.vault;
  if (vault) snapshot_open_competitions(*vault, "shutdown", true);

  auto wake_locks = services.wake_locks;
  if (auto lan = services.server) {
    // Taken out under the lock, so that nobody else finds a running server there while the advert
    // is withdrawn outside it.
    std::optional<RunningLocalServer> server = lan->with_state([&](std::optional<RunningLocalServer>& running) {
      std::optional<RunningLocalServer> taken = std::exchange(running, std::nullopt);
      if (taken) {
        if (auto stop = std::exchange(taken->stop_signal, nullptr)) stop();
      }
      if (wake_locks) wake_locks->set_wake_lock("local-server", false);
      return taken;
    });
    // Withdrawing talks to the daemon: off the manager's lock, but before
    // the program goes, so the hall's devices see the goodbye.
    if (server && server->advert) {
      mdns::MdnsAdvert advert = std::move(*server->advert);
      server->advert.reset();
      mdns::stop_mdns_advert(std::move(advert));
    }
  }

  if (vault) vault->save_vault_config(std::nullopt);

  if (auto cyrano = services.cyrano) stop_cyrano_listener(*cyrano);

  if (auto brq2 = services.brq2) {
    // Returns once the offline announcements have left (bounded).
    const Brq2Status status = shutdown_brq2_link(*brq2);
    if (wake_locks) wake_locks->set_wake_lock("brq2", false);
    emit_brq2_status(app, status);
  }

  if (wake_locks) wake_locks->release_all_wake_locks();

  if (app.gui().is_current()) {
    if (app.has_window("stripview")) app.close_window("stripview");
  } else {
    // Off the GUI thread the close is only queued; the sequence goes on without waiting for it.
    app.gui().post([&app] {
      if (app.has_window("stripview")) app.close_window("stripview");
    });
  }

  mark_clean_shutdown(vault ? vault->data_dir() : std::filesystem::path());

  // Released after the running.lock step, so that a new start cannot take over while this run's
  // marker is still to be removed.
  if (auto single = services.single_instance) release_single_instance(*single);
  if (guard) guard->shutdown_finished.store(true);
}

}  // namespace vanto

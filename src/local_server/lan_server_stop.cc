/*
 * Ends the run at the page's request. The command takes the record out of the manager under its
 * lock, sends the blocking teardown to the pool, then releases the wake lock, tells the page and
 * replies with a fresh status. Once the record is out the manager no longer offers the run, though
 * requests in progress can still hold its shared state.
 */
#include "local_server/lan_server_stop.h"

#include "common/diag_log.h"
#include "common/json/value.h"
#include "local_server/local_server_manager.h"
#include "local_server/local_server_status.h"

namespace vanto {

std::vector<LanAddress> stop_lan_server(std::optional<RunningLocalServer> record, VaultManager& vault) {
  if (record) {
    // Signalled first, so the run is already ending while the advert is withdrawn.
    if (record->stop_signal) std::exchange(record->stop_signal, nullptr)();
    if (record->advert) {
      mdns::stop_mdns_advert(std::move(*record->advert));
      record->advert.reset();
    }
    // Counters an exchange changed since the last write go to disk now; one
    // that answers after this schedules its own write.
    if (record->state) record->state->sessions_saver.flush();
    record.reset();  // lets go of the run's shared state
  }
  // Done without a record too, so a server still named in config.json is cleared.
  vault.save_vault_config(std::nullopt);
  return list_lan_addresses();
}

asio::awaitable<CommandResult> local_server_stop(Runtime& rt, LanServerHost host,
                                                 std::shared_ptr<LocalServerManager> manager,
                                                 std::shared_ptr<VaultManager> vault) {
  // A second stop at the same time finds the slot empty and goes through the same steps with no
  // record.
  auto taken = std::make_shared<std::optional<RunningLocalServer>>(
      manager->with_state([](std::optional<RunningLocalServer>& r) { return std::exchange(r, std::nullopt); }));
  auto job = [taken, vault] { return stop_lan_server(std::move(*taken), *vault); };
  auto listed = co_await rt.run_blocking(std::move(job));
  // If the job failed, the reply still goes out, with an empty address list.
  std::vector<LanAddress> addresses = listed ? std::move(*listed) : std::vector<LanAddress>{};

  if (host.set_wake_lock) host.set_wake_lock("local-server", false);
  notify_local_server_changed(host, "stopped");
  log_diag_event(DiagLevel::info, "local_server_stopped", json::Object{});
  co_return serialize_local_server_status(snapshot_local_server_status(*manager, std::move(addresses)));
}

}  // namespace vanto

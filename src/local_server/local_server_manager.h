// The owner of the one LAN server run the desktop may have at a time:
// either nothing ("not running") or the record of the running server and
// the state its request handlers share.
//
// Lock order: this manager's lock before a competition's lock, before the
// piste feed's lock and before the wake-lock set. The lock is never held
// across a wait for a job, a file operation or a network operation.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "local_server/lan_server_state.h"
#include "local_server/running_local_server.h"
#include "vault/change_reporter.h"
#include "vault/competition_vault.h"

namespace vanto {

// Tells the hosted competition's devices and the page what the vault's
// commands changed (VaultChangeReporter): a log position or metaVersion to
// the devices, "log", "meta" or "renamed" to the page; nothing when the
// competition is not hosted.
class LocalServerManager final : public VaultChangeReporter {
 public:
  LocalServerManager() = default;
  LocalServerManager(const LocalServerManager&) = delete;
  LocalServerManager& operator=(const LocalServerManager&) = delete;

  // Takes the serial of a new run (1, 2, ...).
  std::uint64_t take_run_serial() noexcept { return next_run_serial_.fetch_add(1); }

  // Runs f(std::optional<RunningLocalServer>&) under the manager's lock.
  template <class F>
  decltype(auto) with_state(F&& f) {
    std::lock_guard lock(mutex_);
    return f(running_);
  }

  bool is_running() const;
  // The state of the run when it hosts `competitionId`, else null.
  std::shared_ptr<LanServerState> hosting(std::string_view competitionId) const;

  // Sessions of the hosted competition that are neither revoked nor the
  // host's; 0 when not running.
  std::size_t count_connected_devices() const;

  void log_appended(std::string_view competitionId, std::uint64_t position) override;
  void meta_changed(std::string_view competitionId, std::uint64_t metaVersion) override;
  // With `hostAccount`, the hosted competition's host account becomes it
  // and meta.json is written (a failed write leaves it in memory until the
  // next write); the run's host device prefix is read again from its
  // session; the devices get the log position read afterwards.
  void log_renamed(std::string_view competitionId, std::optional<std::string_view> hostAccount) override;
  // False while the competition is hosted.
  bool may_delete(std::string_view competitionId) override;

 private:
  std::atomic<std::uint64_t> next_run_serial_{1};
  mutable std::mutex mutex_;
  std::optional<RunningLocalServer> running_;  // guarded by mutex_
};

}  // namespace vanto

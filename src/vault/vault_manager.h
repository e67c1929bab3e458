// The process-wide vault: its folders, the settings of config.json, the
// mirror folder's status, the offline cache, the open competitions and the
// unsynced counts. Built once at set-up and shared by reference counting.
//
// Locks: each group of fields below has a lock of its own. No operation
// holds two of them at once, and none holds one across a file write: state
// is copied under its lock and written after releasing it. Writes of
// config.json and of cache.json are each serialised from the copy to the
// rename (a per-file write mutex taken before the state lock is released),
// so a copy taken later is never overwritten on disk by an earlier one.
//
// Lock order with competitions: the open-competitions lock before a
// competition's lock; a competition's lock before the mirror-status lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json/record.h"
#include "vault/competition_vault.h"
#include "vault/vault_config.h"

namespace vanto {

// The state of the mirror folder; in memory only.
struct MirrorStatus {
  bool configured = false;                    // a mirror folder is set
  std::optional<std::string> path;            // the folder, when set
  bool ok = false;                            // set and usable at the last check or copy
  std::optional<std::string> error;           // why it is not usable
  std::optional<std::string> lastMirroredAt;  // time of the last complete copy

  friend bool operator==(const MirrorStatus&, const MirrorStatus&) = default;
};
VANTO_JSON_RECORD(MirrorStatus, (configured, path, ok, error, lastMirroredAt))

// The status text of a mirror folder that is missing; compared byte for byte.
inline constexpr std::string_view kMirrorNotConnected = "Backup folder or USB drive is not connected";

// The reply of the configuration commands.
struct VaultConfig {
  std::optional<std::string> mirrorDir;
  MirrorStatus mirror;
  bool tournamentLock = false;
  bool recoveredFromCrash = false;
  std::string appVersion;
  std::string vaultDir;
};
VANTO_JSON_RECORD(VaultConfig, (mirrorDir, mirror, tournamentLock, recoveredFromCrash, appVersion, vaultDir))
std::string to_json(const VaultConfig& c);  // compact

// The vault folder's own quarantine folder, beside the competition folders.
inline constexpr std::string_view kVaultQuarantineFolder = "_quarantine";

using CompetitionResult = std::expected<std::shared_ptr<CompetitionVault>, std::string>;

class VaultManager {
 public:
  // `config` and `cache` are the files as read at set-up; `recovered_from_crash`
  // tells whether the previous run ended without a clean shutdown.
  VaultManager(std::filesystem::path data_dir, VaultConfigFile config,
               std::unordered_map<std::string, std::string> cache, bool recovered_from_crash);
  VaultManager(const VaultManager&) = delete;
  VaultManager& operator=(const VaultManager&) = delete;

  const std::filesystem::path& data_dir() const noexcept { return data_dir_; }
  const std::filesystem::path& vault_dir() const noexcept { return vault_dir_; }
  std::filesystem::path quarantine_dir() const { return vault_dir_ / kVaultQuarantineFolder; }
  bool recovered_from_crash() const noexcept { return recovered_from_crash_; }

  // ---- settings (config.json) ----
  VaultConfigFile settings() const;
  std::optional<std::string> mirror_dir() const;
  // Applies `change` to the settings and writes config.json. On a failed
  // write the change stays in memory; the error is "Could not save desktop
  // config: " and the cause.
  std::expected<void, std::string> update_settings(const std::function<void(VaultConfigFile&)>& change);
  // Records the hosted competition (or none) and writes config.json; a
  // failure is only logged (config_save_failed).
  void save_vault_config(std::optional<ActiveLocalServerConfig> active);

  // ---- mirror status ----
  MirrorStatus mirror_status_copy() const;
  void replace_mirror_status(MirrorStatus status);
  // Refreshes the status from the file system (a missing folder shows the
  // fixed text; one that came back clears it) and builds the reply.
  VaultConfig mirror_status();

  // ---- offline cache (cache.json) ----
  std::optional<std::string> cache_read(std::string_view key) const;
  // Error: "Could not persist offline cache: " and the cause; the map keeps
  // the new value.
  std::expected<void, std::string> cache_write(std::string key, std::string value);
  // Removes the keys that start with `prefix` (none for the empty prefix)
  // and returns how many; the file is written only when any was removed.
  std::expected<std::size_t, std::string> clear_cache_prefix(std::string_view prefix);
  // Removes the keys for which `matches` is true, writing the file when any
  // was; returns how many, ignoring a write failure.
  std::size_t remove_cache_keys(const std::function<bool(std::string_view)>& matches);

  // ---- open competitions ----
  std::shared_ptr<CompetitionVault> find_open(std::string_view id) const;
  std::vector<std::string> open_ids() const;
  // Forgets an open competition (it was deleted).
  void forget_open(std::string_view id);
  // The open competition `id`, loaded with `load` on first use. Concurrent
  // first opens of one id load once: the later callers wait for the first
  // and share its result. A failed load caches nothing.
  CompetitionResult open_or_load(const std::string& id, const std::function<CompetitionResult()>& load);

  // ---- unsynced counts (memory only) ----
  void set_unsynced_count(std::string_view id, std::uint64_t count);  // 0 removes
  std::uint64_t unsynced_total() const;

 private:
  std::expected<void, std::string> write_cache_copy(std::unique_lock<std::mutex>& cache_lock);

  const std::filesystem::path data_dir_;
  const std::filesystem::path vault_dir_;
  const bool recovered_from_crash_;

  mutable std::mutex settings_mutex_;
  VaultConfigFile settings_;       // guarded by settings_mutex_
  std::mutex config_write_mutex_;  // serialises writes of config.json

  mutable std::mutex mirror_mutex_;
  MirrorStatus mirror_;  // guarded by mirror_mutex_

  mutable std::mutex cache_mutex_;
  std::unordered_map<std::string, std::string> cache_;  // guarded by cache_mutex_
  std::mutex cache_write_mutex_;                        // serialises writes of cache.json

  mutable std::mutex open_mutex_;
  std::map<std::string, std::shared_ptr<CompetitionVault>, std::less<>> open_;         // guarded by open_mutex_
  std::map<std::string, std::shared_future<CompetitionResult>, std::less<>> loading_;  // guarded by open_mutex_

  mutable std::mutex unsynced_mutex_;
  std::unordered_map<std::string, std::uint64_t> unsynced_;  // guarded by unsynced_mutex_
};

}  // namespace vanto

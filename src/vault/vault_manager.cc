/*
 * Keeps the vault's shared state in memory and writes the two parts that outlive a run, settings
 * and offline cache, to disk as whole files. A change is made under its state lock, copied, and
 * the copy written once that lock is free, so a file follows the memory. Mirror status and
 * unsynced counts are never written here. Competitions are handed out as shared pointers, and a
 * first open goes through a table of running loads.
 */
#include "vault/vault_manager.h"

#include <sys/stat.h>

#include "common/app_version.h"
#include "common/atomic_write.h"
#include "common/diag_log.h"
#include "common/utf8.h"

namespace vanto {
namespace fs = std::filesystem;

namespace {

// Any kind of entry counts, links followed.
bool path_present(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string to_json(const VaultConfig& c) { return json::record_text(c); }

// data_dir_ is declared before vault_dir_, so it is already filled when vault_dir_ is built from
// it; the parameter has been moved from by then. An empty mirrorDir counts as none.
VaultManager::VaultManager(fs::path data_dir, VaultConfigFile config,
                           std::unordered_map<std::string, std::string> cache, bool recovered_from_crash)
    : data_dir_(std::move(data_dir)),
      vault_dir_(data_dir_ / "vault"),
      recovered_from_crash_(recovered_from_crash),
      settings_(std::move(config)),
      cache_(std::move(cache)) {
  if (settings_.mirrorDir && !settings_.mirrorDir->empty()) {
    mirror_.configured = true;
    mirror_.path = settings_.mirrorDir;
    mirror_.ok = path_present(*settings_.mirrorDir);
    if (!mirror_.ok) mirror_.error = std::string(kMirrorNotConnected);
  }
}

// ---- settings ----

VaultConfigFile VaultManager::settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

std::optional<std::string> VaultManager::mirror_dir() const {
  std::lock_guard lock(settings_mutex_);
  return settings_.mirrorDir;
}

// `change` runs with settings_mutex_ held, so it must not call settings(), mirror_dir() or this
// method: the mutex is not recursive and the thread would block itself.
std::expected<void, std::string> VaultManager::update_settings(const std::function<void(VaultConfigFile&)>& change) {
  std::unique_lock lock(settings_mutex_);
  change(settings_);
  const VaultConfigFile copy = settings_;
  std::lock_guard write(config_write_mutex_);  // taken before the state lock is let go: writes keep their order
  lock.unlock();
  return write_vault_config(data_dir_, copy);
}

void VaultManager::save_vault_config(std::optional<ActiveLocalServerConfig> active) {
  auto r = update_settings([&](VaultConfigFile& s) { s.activeLocalServer = std::move(active); });
  if (!r) log_diag_event(DiagLevel::warn, "config_save_failed", json::Object{{"error", r.error()}});
}

// ---- mirror status ----

MirrorStatus VaultManager::mirror_status_copy() const {
  std::lock_guard lock(mirror_mutex_);
  return mirror_;
}

void VaultManager::replace_mirror_status(MirrorStatus status) {
  std::lock_guard lock(mirror_mutex_);
  mirror_ = std::move(status);
}

VaultConfig VaultManager::mirror_status() {
  VaultConfig reply;
  {
    std::lock_guard lock(settings_mutex_);
    reply.mirrorDir = settings_.mirrorDir;
    reply.tournamentLock = settings_.tournamentLock;
  }
  {
    std::lock_guard lock(mirror_mutex_);
    if (reply.mirrorDir) {
      // A more particular error already noted is kept when the folder is missing. Only the fixed
      // text is cleared when the folder is back, so another error stays until the status is
      // replaced.
      if (!path_present(*reply.mirrorDir)) {
        mirror_.ok = false;
        if (!mirror_.error) mirror_.error = std::string(kMirrorNotConnected);
      } else if (!mirror_.ok && mirror_.error == kMirrorNotConnected) {
        // The drive came back.
        mirror_.ok = true;
        mirror_.error.reset();
      }
    }
    reply.mirror = mirror_;
  }
  reply.recoveredFromCrash = recovered_from_crash_;
  reply.appVersion = app_version();
  reply.vaultDir = utf8::repair(vault_dir_.native());
  return reply;
}

// ---- offline cache ----

std::optional<std::string> VaultManager::cache_read(std::string_view key) const {
  std::lock_guard lock(cache_mutex_);
  auto it = cache_.find(std::string(key));
  if (it == cache_.end()) return std::nullopt;
  return it->second;
}

// Enter with cache_lock held; it comes back released, so callers must not touch cache_ afterwards.
// Taking the write mutex before the release keeps file order equal to copy order: if A copies
// before B, B's file lands last.
std::expected<void, std::string> VaultManager::write_cache_copy(std::unique_lock<std::mutex>& cache_lock) {
  const auto copy = cache_;
  std::lock_guard write(cache_write_mutex_);
  cache_lock.unlock();
  if (auto r = write_json_pretty_atomically(vault_dir_ / "cache.json", copy); !r) {
    return std::unexpected("Could not persist offline cache: " + r.error());
  }
  return {};
}

std::expected<void, std::string> VaultManager::cache_write(std::string key, std::string value) {
  std::unique_lock lock(cache_mutex_);
  auto it = cache_.find(key);
  if (it != cache_.end() && it->second == value) return {};
  cache_.insert_or_assign(std::move(key), std::move(value));
  return write_cache_copy(lock);
}

std::expected<std::size_t, std::string> VaultManager::clear_cache_prefix(std::string_view prefix) {
  // Every string starts with the empty prefix, so without this line the call would empty the whole
  // cache.
  if (prefix.empty()) return 0;
  std::unique_lock lock(cache_mutex_);
  const std::size_t removed = std::erase_if(cache_, [&](const auto& kv) { return kv.first.starts_with(prefix); });
  if (removed == 0) return 0;
  if (auto r = write_cache_copy(lock); !r) return std::unexpected(r.error());
  return removed;
}

// `matches` runs with cache_mutex_ held and must not call the cache methods.
std::size_t VaultManager::remove_cache_keys(const std::function<bool(std::string_view)>& matches) {
  std::unique_lock lock(cache_mutex_);
  const std::size_t removed = std::erase_if(cache_, [&](const auto& kv) { return matches(kv.first); });
  if (removed > 0) (void)write_cache_copy(lock);
  return removed;
}

// ---- open competitions ----

std::shared_ptr<CompetitionVault> VaultManager::find_open(std::string_view id) const {
  std::lock_guard lock(open_mutex_);
  auto it = open_.find(id);
  return it == open_.end() ? nullptr : it->second;
}

std::vector<std::string> VaultManager::open_ids() const {
  std::lock_guard lock(open_mutex_);
  std::vector<std::string> ids;
  ids.reserve(open_.size());
  for (const auto& [id, _] : open_) ids.push_back(id);
  return ids;
}

void VaultManager::forget_open(std::string_view id) {
  std::lock_guard lock(open_mutex_);
  if (auto it = open_.find(id); it != open_.end()) open_.erase(it);
}

// The first caller leaves a future in loading_ and runs `load` without the lock, so other ids can
// open meanwhile. `load` must not ask for the same id again: it would wait for its own result.
CompetitionResult VaultManager::open_or_load(const std::string& id, const std::function<CompetitionResult()>& load) {
  std::promise<CompetitionResult> promise;
  {
    std::unique_lock lock(open_mutex_);
    if (auto it = open_.find(id); it != open_.end()) return it->second;
    if (auto it = loading_.find(id); it != loading_.end()) {
      // Someone is loading this competition: two loaders would both repair
      // the same log, and the loser could cut entries the winner appended.
      std::shared_future<CompetitionResult> pending = it->second;
      // Waiting with the lock held would deadlock: the loader needs it to publish its result.
      lock.unlock();
      return pending.get();
    }
    loading_.emplace(id, promise.get_future().share());
  }
  CompetitionResult result;
  // A std::exception becomes an error result, so the loading_ entry is still removed and waiters
  // get an answer.
  try {
    result = load();
  } catch (const std::exception& e) {
    result = std::unexpected(std::string("Could not open competition vault: ") + e.what());
  }
  {
    std::lock_guard lock(open_mutex_);
    // Both tables change under one lock, so a newcomer finds the load running, the vault open or,
    // after a failure, neither, and then loads afresh.
    loading_.erase(id);
    if (result) open_.insert_or_assign(id, *result);
  }
  promise.set_value(result);
  return result;
}

// ---- unsynced counts ----

void VaultManager::set_unsynced_count(std::string_view id, std::uint64_t count) {
  std::lock_guard lock(unsynced_mutex_);
  // Zero is stored as absence, so the map lists just the competitions with something unsynced.
  if (count == 0) {
    unsynced_.erase(std::string(id));
  } else {
    unsynced_.insert_or_assign(std::string(id), count);
  }
}

std::uint64_t VaultManager::unsynced_total() const {
  std::lock_guard lock(unsynced_mutex_);
  std::uint64_t total = 0;
  for (const auto& [_, n] : unsynced_) total += n;
  return total;
}

}  // namespace vanto

/*
 * Turns a competition id into its shared in-memory vault. The id is checked before it becomes part
 * of a path, the folder is found or filled from the older layout, and the state is built from log,
 * meta, sessions and sync in turn before the manager shares it. A log that cannot be replayed ends
 * the open with an error, while the other files fall back to defaults. Repairs and backups used
 * along the way are gathered into one recovery flag.
 */
#include "vault/open_competition.h"

#include <sys/stat.h>

#include "common/atomic_write.h"
#include "common/diag_log.h"
#include "common/file_io.h"
#include "common/state_file.h"
#include "vault/snapshots.h"

namespace vanto {
namespace fs = std::filesystem;

// The id is used as a folder name; with neither '.' nor '/' allowed, it cannot name a parent or a
// nested folder.
bool is_valid_competition_id(std::string_view id) noexcept {
  if (id.empty() || id.size() > 80) return false;
  if (id == kVaultQuarantineFolder) return false;  // the vault's own folder, not a competition
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

// lstat also finds a link whose target is missing, so a dangling log link goes to the replay
// instead of passing for a competition without a log.
bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 || ::stat(p.c_str(), &st) == 0;
}

// Copies the regular files (links followed) of an earlier version's folder;
// whatever cannot be copied is skipped.
void migrate_legacy(const fs::path& legacy, const fs::path& dir, std::string_view id) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Only the top level is copied. An error in ec ends the walk, while each entry has its own error
  // code, so one file that cannot be copied does not stop the rest.
  for (fs::directory_iterator it(legacy, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec) || entry_ec) continue;
    fs::copy_file(it->path(), dir / it->path().filename(), fs::copy_options::skip_existing, entry_ec);
  }
  log_diag_event(DiagLevel::info, "vault_migrated_legacy", json::Object{{"competitionId", id}});
}

CompetitionResult load_competition(VaultManager& manager, const std::string& id) {
  // Must come before the folder is created below: resolve_competition_dir migrates only while the
  // folder is missing.
  auto dir = resolve_competition_dir(manager, id);
  if (!dir) return std::unexpected(dir.error());
  if (auto r = fileio::create_directories(*dir); !r) {
    return std::unexpected("Could not open competition vault: " + r.error());
  }
  CompetitionState s;
  s.folder = *dir;
  // Left by writes killed midway; nothing writes here before the vault is shared.
  (void)remove_stale_write_temporaries(s.folder);
  (void)remove_stale_write_temporaries(s.snapshots_dir());

  bool log_rewritten = false;
  if (exists_no_follow(s.log_path())) {
    auto replayed = replay_log_file(s.log_path(), s.quarantine_dir());
    if (!replayed) return std::unexpected("Could not open competition vault: " + replayed.error());
    s.log = std::move(replayed->log);
    s.quarantinedLines = replayed->bad_lines;
    log_rewritten = replayed->rewritten;
  }

  bool from_backup = false;
  if (auto meta = read_meta_json(s.folder / "meta.json", s.quarantine_dir())) {
    s.meta = std::move(meta->value);
    from_backup |= meta->from_backup;
  } else {
    s.meta = default_local_server_meta(id);
  }
  if (auto sessions = try_read_state_file<SessionStore>(s.folder / "sessions.json", s.quarantine_dir())) {
    s.sessions = std::move(sessions->value);
    hash_clear_device_tokens(s.sessions);
    from_backup |= sessions->from_backup;
  } else {
    s.sessions = new_session_store();
  }
  // Needs the referees from meta and the codes from sessions, so it has to follow both.
  ensure_referee_codes(s.sessions, s.meta.referees);
  auto sync = read_state_file<SyncCursorState>(s.folder / "sync.json", s.quarantine_dir(), SyncCursorState{});
  s.sync = std::move(sync.value);
  from_backup |= sync.from_backup;

  const auto snapshots = list_snapshots(s.snapshots_dir());
  // Relies on list_snapshots putting the newest first.
  if (!snapshots.empty()) s.lastSnapshot = snapshots.front().createdAt;

  s.recoveredFromBackup = log_rewritten || from_backup;
  if (s.quarantinedLines > 0 || s.recoveredFromBackup) {
    log_diag_event(DiagLevel::warn, "vault_recovered_data",
                   json::Object{{"competitionId", id},
                                {"quarantinedLines", s.quarantinedLines},
                                {"recoveredFromBackup", s.recoveredFromBackup}});
  }
  return std::make_shared<CompetitionVault>(id, std::move(s));
}

}  // namespace

std::expected<fs::path, std::string> resolve_competition_dir(const VaultManager& manager, std::string_view id) {
  if (!is_valid_competition_id(id)) return std::unexpected("Invalid competition ID");
  const fs::path dir = manager.vault_dir() / id;
  // An existing folder ends the search, so a migration is not repeated over it.
  if (exists_no_follow(dir)) return dir;
  const fs::path legacy = manager.data_dir() / "local-server" / id;
  std::error_code ec;
  if (fs::is_directory(legacy, ec)) migrate_legacy(legacy, dir, id);
  return dir;
}

std::expected<std::shared_ptr<CompetitionVault>, std::string> open_competition_vault(VaultManager& manager,
                                                                                     std::string_view id) {
  if (!is_valid_competition_id(id)) return std::unexpected("Invalid competition ID");
  const std::string key(id);
  return manager.open_or_load(key, [&] { return load_competition(manager, key); });
}

}  // namespace vanto

/*
 * Reports on, reads, extends, renames and deletes a competition's entry log for the page. Apart
 * from deletion, the commands open the competition, work under its lock and build their reply from
 * what they found there. Changes are announced through VaultChangeReporter only after that lock is
 * released, while deletion asks the reporter for leave before it touches anything.
 */
#include "vault/commands/log_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "common/atomic_write.h"
#include "common/diag_log.h"
#include "common/file_io.h"
#include "vault/competition_vault.h"
#include "vault/open_competition.h"
#include "vault/snapshots.h"
#include "vault/vault_setup.h"

namespace vanto {
namespace fs = std::filesystem;

CommandResult vault_status(VaultManager& vault, std::string competitionId) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  VaultStatus s;
  // The id may be moved only now, after the open has used it.
  s.competitionId = std::move(competitionId);
  {
    auto c = (*competition)->lock();
    s.snapshotCount = list_snapshots(c->snapshots_dir()).size();
    s.entryCount = c->log.size();
    s.lastSnapshotAt = c->lastSnapshot;
    s.quarantinedCount = c->quarantinedLines;
    s.deadLetterMetaCount = c->sync.deadLetterMetaOps.size();
    s.mirror = vault.mirror_status_copy();  // the competition's lock before the mirror-status lock
    s.recoveredFromCrash = vault.recovered_from_crash();
  }
  std::string out;
  json::Writer w(out);
  write_json(w, s);
  return out;
}

CommandResult vault_log_all(VaultManager& vault, std::string competitionId) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  // Held until the text is complete, because the entries are read straight from the live log.
  auto c = (*competition)->lock();
  // A large log is written on several threads, like its replay.
  const std::size_t threads = std::clamp<std::size_t>(c->log.size() / 20000, 1,
                                                      std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
  // One thread per 20,000 entries, at least one and at most 16 or the hardware's count: 100,000
  // entries give five on a machine with eight. hardware_concurrency may return 0, and the inner
  // max keeps the upper bound from falling below the lower.
  return entries_array_text(c->log.entries(), threads);
}

std::expected<std::size_t, std::string> persist_log_entries(VaultManager& vault, VaultChangeReporter& changes,
                                                            std::string_view competitionId,
                                                            std::vector<Entry> entries) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  std::size_t added = 0;
  std::uint64_t position = 0;
  {
    auto c = (*competition)->lock();
    auto r = append_entries(*c, std::move(entries));
    if (!r) return std::unexpected("Could not persist entries to disk: " + r.error());
    added = *r;
    // Read under the same lock as the append, so it is the log's length right after this batch,
    // even if another thread appends before the announcement.
    position = c->log.size();
  }
  // A batch of entries the log already holds changes nothing, so no listener is told.
  if (added == 0) return added;
  // Announced only once the competition's lock is let go: the LAN server's
  // handlers take the two locks the other way round.
  changes.log_appended(competitionId, position);
  return added;
}

CommandResult vault_log_append(VaultManager& vault, VaultChangeReporter& changes, std::string competitionId,
                               std::vector<Entry> entries) {
  auto added = persist_log_entries(vault, changes, competitionId, std::move(entries));
  if (!added) return std::unexpected(added.error());
  return std::to_string(*added);
}

// Rebuilds the log in `kept`, writes that to disk and only then replaces the list in memory, so a
// failed write leaves the live log as it was. The reply counts renamed ids, not entries: from
// "local." to "ab.", an entry "local.7" that replaces "local.3" counts two.
CommandResult vault_log_rename(VaultManager& vault, VaultChangeReporter& changes, std::string competitionId,
                               std::string fromPrefix, std::string toPrefix) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  std::uint64_t changed = 0;
  {
    auto c = (*competition)->lock();
    auto rename = [&](std::string& id) {
      if (!id.starts_with(fromPrefix)) return;
      id.replace(0, fromPrefix.size(), toPrefix);
      ++changed;
    };
    std::vector<Entry> kept;
    kept.reserve(c->log.size());  // never reallocates below, so the views in `seen` stay valid
    std::unordered_set<std::string_view> seen;
    seen.reserve(c->log.size());
    for (const EntryView e : c->log.entries()) {
      kept.push_back(e.to_entry());
      Entry& copy = kept.back();
      rename(copy.id);
      for (std::string& r : copy.replaces) rename(r);
      // If the log holds "ab.7" and later "local.7", both are now "ab.7" and the later one goes.
      // Its view was not inserted, so removing the copy leaves nothing in `seen` dangling.
      if (!seen.insert(copy.id).second) kept.pop_back();  // the first entry with an id wins
    }
    const auto& sessions = c->sessions.sessions;
    // A device may have the old prefix without any entry in the log carrying it, and its session
    // must still be changed.
    const bool sessions_follow = std::any_of(sessions.begin(), sessions.end(),
                                             [&](const Session& s) { return s.devicePrefix.starts_with(fromPrefix); });
    if (changed == 0 && !sessions_follow) return std::string("0");
    if (changed > 0) {
      if (auto r = rewrite_log_file(c->log_path(), kept); !r) {
        return std::unexpected("Could not rename entry prefix on disk: " + r.error());
      }
      c->log.modify([&](EntryList& list) {
        list.clear();
        list.reserve(kept.size());
        for (const Entry& e : kept) list.push_back(e);
      });
      c->team_list_cache.clear();
      c->dirty = true;
    }
    // The LAN devices' prefixes follow, so that what they write from now on
    // carries the new prefix; the rename is kept for devices that still
    // hold copies under the old ids.
    rename_device_prefixes(c->sessions, fromPrefix, toPrefix);
    // A failure is only logged: the log may already be rewritten and the prefixes in memory are
    // changed, so the rename still counts as done.
    if (auto w = write_sessions_json(c->folder, c->sessions); !w) {
      log_diag_event(DiagLevel::warn, "local_server_save_sessions_failed",
                     json::Object{{"error", json::Value(w.error())}});
    }
  }

  std::string_view account = toPrefix;
  while (!account.empty() && account.back() == '.') account.remove_suffix(1);
  // Renaming "local." to "ab12." reports the account "ab12". Any other source prefix, or a target
  // made only of dots, reports none.
  const bool set_host_account = fromPrefix == "local." && !account.empty();
  changes.log_renamed(competitionId, set_host_account ? std::optional(account) : std::nullopt);
  return std::to_string(changed);
}

// The id must stand as a whole segment of the key: "c1" is found in "/list/c1?x=1" but not in
// "/list/c12".
bool cache_key_names_competition(std::string_view key, std::string_view competitionId) noexcept {
  if (competitionId.empty()) return false;
  auto delimiter = [](char c) { return c == ':' || c == '/' || c == '?' || c == '#'; };
  // The search resumes one character on, not after the match, so overlapping occurrences are seen:
  // for the id "a:a" in "xa:a:a" the match at 1 fails on the "x", and the one at 3 succeeds.
  for (std::size_t at = key.find(competitionId); at != std::string_view::npos; at = key.find(competitionId, at + 1)) {
    const std::size_t end = at + competitionId.size();
    const bool starts = at == 0 || delimiter(key[at - 1]);
    const bool ends = end == key.size() || delimiter(key[end]);
    if (starts && ends) return true;
  }
  return false;
}

CommandResult vault_delete_competition(VaultManager& vault, VaultChangeReporter& changes, std::string competitionId) {
  if (!changes.may_delete(competitionId)) {
    return std::unexpected(std::string("Stop the local server before deleting this competition"));
  }
  auto dir = resolve_competition_dir(vault, competitionId);
  if (!dir) return std::unexpected(dir.error());

  vault.forget_open(competitionId);
  vault.set_unsynced_count(competitionId, 0);
  // Tested here to spare a settings write when another competition is active, and again inside the
  // update because the settings may have changed in between.
  if (auto active = vault.settings().activeLocalServer; active && active->competitionId == competitionId) {
    (void)vault.update_settings([&](VaultConfigFile& s) {
      if (s.activeLocalServer && s.activeLocalServer->competitionId == competitionId) s.activeLocalServer.reset();
    });
  }
  vault.remove_cache_keys([&](std::string_view key) { return cache_key_names_competition(key, competitionId); });

  // Renamed away first, so that a crash midway leaves either the whole
  // competition or none of it; the dot name is never a competition id.
  remove_deleted_competition_folders(vault.vault_dir());  // left by an earlier crash
  const fs::path doomed =
      vault.vault_dir() / ("." + competitionId + std::string(kDeletedFolderInfix) + unique_suffix());
  // A missing folder is no error: there is nothing to move, remove_all below finds nothing either,
  // and the remaining steps still run. After a successful rename the directory is synced before
  // any file is removed, so that the new name reaches the disk first.
  if (::rename(dir->c_str(), doomed.c_str()) != 0) {
    if (errno != ENOENT) return std::unexpected("Could not remove competition vault: " + fileio::last_error_text());
  } else {
    fsync_directory(vault.vault_dir());
  }
  std::error_code ec;
  fs::remove_all(doomed, ec);
  if (ec) return std::unexpected("Could not remove competition vault: " + ec.message());
  fs::remove_all(vault.data_dir() / "local-server" / competitionId, ec);  // an earlier version's copy; best effort

  log_diag_event(DiagLevel::info, "vault_competition_deleted", json::Object{{"competitionId", competitionId}});
  return null_result();
}

}  // namespace vanto

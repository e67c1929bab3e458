// Page commands on one competition as a whole: its status, its whole log,
// appends and device-prefix renames of its entries, and its deletion. All
// run on the GUI thread. Appends and renames of a competition the LAN
// server hosts are announced to its devices and to the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_result.h"
#include "common/json/record.h"
#include "vault/change_reporter.h"
#include "vault/entry.h"
#include "vault/vault_manager.h"

namespace vanto {

// The reply of vault_status; written compactly, members in this order.
struct VaultStatus {
  std::string competitionId;
  std::uint64_t entryCount = 0;
  std::uint64_t snapshotCount = 0;
  std::optional<std::string> lastSnapshotAt;  // createdAt of the newest snapshot known to the open competition
  std::uint64_t quarantinedCount = 0;         // bad log lines found when the competition was opened
  std::uint64_t deadLetterMetaCount = 0;
  MirrorStatus mirror;  // as held, the folder not probed
  bool recoveredFromCrash = false;

  friend bool operator==(const VaultStatus&, const VaultStatus&) = default;
};
VANTO_JSON_RECORD(VaultStatus, (competitionId, entryCount, snapshotCount, lastSnapshotAt, quarantinedCount,
                                deadLetterMetaCount, mirror, recoveredFromCrash))

CommandResult vault_status(VaultManager& vault, std::string competitionId);

// The whole log as a JSON array of compact entries, in log order.
CommandResult vault_log_all(VaultManager& vault, std::string competitionId);

// Appends the entries whose ids are new (to the log and within the batch),
// synced to disk before return. When any was added, reports the new log
// position, after every lock is released. Returns how many were added. Errors: the open's text,
// or "Could not persist entries to disk: " and the cause.
std::expected<std::size_t, std::string> persist_log_entries(VaultManager& vault, VaultChangeReporter& changes,
                                                            std::string_view competitionId, std::vector<Entry> entries);

// persist_log_entries; replies the number added.
CommandResult vault_log_append(VaultManager& vault, VaultChangeReporter& changes, std::string competitionId,
                               std::vector<Entry> entries);

// Moves every id (entry ids and `replaces` ids) starting with `fromPrefix`
// to `toPrefix`; of entries that end up with the same id the first stays.
// The LAN sessions' device prefixes starting with `fromPrefix` move too,
// and the rename is appended to the store's prefixRenames; sessions.json is
// written (a failed write is the warn record local_server_save_sessions_failed
// and memory keeps the change). Replies the number of ids changed; with
// no id and no session to move, nothing is written. Otherwise reports the
// rename; one away from "local." names the new prefix (trailing dots
// dropped) as the host account. Error: "Could not rename entry prefix on
// disk: " and the cause, with memory and files unchanged.
CommandResult vault_log_rename(VaultManager& vault, VaultChangeReporter& changes, std::string competitionId,
                               std::string fromPrefix, std::string toPrefix);

// Whether a cache key belongs to the competition: the id stands in it as a
// whole segment, bounded on each side by the key's start or end or one of
// ':' '/' '?' '#' (the page's keys are "vanto-api:<scope>:<path>" with
// scope "lan:<id>" or an account, paths like "/competitions/<id>/...").
bool cache_key_names_competition(std::string_view key, std::string_view competitionId) noexcept;

// Removes the competition: from the open ones, its unsynced count, the
// active-local-server setting when it names it, its cache keys, its folder
// and its earlier version's folder; records info vault_competition_deleted.
// Only the removal of its folder can fail. Errors: "Stop the local server
// before deleting this competition" (the reporter refused it),
// "Invalid competition ID", "Could not remove competition vault: " and the
// cause. The reporter is asked first; when it refuses, nothing changes.
CommandResult vault_delete_competition(VaultManager& vault, VaultChangeReporter& changes, std::string competitionId);

}  // namespace vanto

// Page commands on a competition's snapshots: take one with a reason of the
// page's, list them, and read one back for a restore. File work of the
// asynchronous ones runs on the blocking pool.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "common/command_result.h"
#include "common/runtime.h"
#include "vault/backup_archive.h"
#include "vault/vault_manager.h"

namespace vanto {

// Writes a snapshot (see write_snapshot; the reason is slugged) and replies
// its SnapshotInfo. Errors: write_snapshot's texts unchanged, or "Snapshot
// task failed: " and the pool's text.
asio::awaitable<CommandResult> vault_snapshot_now(Runtime& rt, std::shared_ptr<VaultManager> vault,
                                                  std::string competitionId, std::string reason);

// The competition's snapshots as a bare JSON array of SnapshotInfo, newest
// first ([] when there are none). Runs on the GUI thread under the
// competition's lock. Error: the open's text.
CommandResult vault_list_snapshots(VaultManager& vault, std::string competitionId);

// Whether a name may be joined to the snapshots folder: no "/", no "\\",
// no "..", no NUL byte. Nothing else is checked; other bad names fail when
// the file is read.
bool is_safe_snapshot_filename(std::string_view filename) noexcept;

// The blocking job of vault_read_snapshot: opens the competition, reads
// snapshots/<filename> (outside the competition's lock) and validates it.
// Errors: the open's text, "Could not read snapshot: " and the system's
// text, or read_backup_file's text. The name must be safe.
std::expected<VantoBackupArchive, std::string> read_snapshot_job(VaultManager& vault, std::string_view competitionId,
                                                                 std::string_view filename);

// The archive in its file form (ten members, compact). Errors: "Invalid
// snapshot filename" before anything is touched, the job's texts, or "Read
// snapshot task failed: " and the pool's text. Writes nothing of its own.
asio::awaitable<CommandResult> vault_read_snapshot(Runtime& rt, std::shared_ptr<VaultManager> vault,
                                                   std::string competitionId, std::string filename);

}  // namespace vanto

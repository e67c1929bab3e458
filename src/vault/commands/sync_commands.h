// Page commands on a competition's sync state with the web service (the
// cursor, the uploaded ids and the refused metadata operations, kept in
// sync.json) and on the per-process unsynced counts. All run on the GUI
// thread; each change is made in memory first, so a failed write leaves it
// there for the next successful write of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/command_result.h"
#include "vault/change_reporter.h"
#include "vault/competition_meta.h"
#include "vault/vault_manager.h"

namespace vanto {

// {"cloudRead","uploadedIds","deadLetterMetaOps"}, compact.
CommandResult vault_sync_cursor_get(VaultManager& vault, std::string competitionId);

// Sets the cursor and replaces the whole uploaded list. Replies null; error
// "Could not persist sync cursor: " and the writer's text.
CommandResult vault_sync_cursor_set(VaultManager& vault, std::string competitionId, std::uint64_t cloudRead,
                                    std::vector<std::string> uploadedIds);

// Records how many of the competition's entries the page has not synced
// (0 forgets it). A malformed id is ignored; nothing is opened or written.
// Replies null.
CommandResult vault_set_unsynced_count(VaultManager& vault, std::string competitionId, std::uint64_t count);

// Appends {op, reason, failedAt: now} unless a dead letter with the same
// operation id exists (then nothing changes). Replies null; error "Could
// not record dead-letter op: " and the writer's text. The operation stays
// pending in the metadata.
CommandResult vault_dead_letter_meta_op(VaultManager& vault, std::string competitionId, PendingMetaOp op,
                                        std::string reason);

// The dead letters in recorded order, as a compact JSON array.
CommandResult vault_list_dead_letter_meta_ops(VaultManager& vault, std::string competitionId);

// Moves the dead letters' operations to the front of the pending queue
// (each operation id at most once, none that is still pending), empties the
// dead letters and writes meta.json then sync.json. Replies the number put
// back; when that is not 0, reports the new metaVersion. Error: "Could not retry dead-letter
// ops: " and the writer's text (nobody is told).
CommandResult vault_retry_dead_letter_meta_ops(VaultManager& vault, VaultChangeReporter& changes,
                                               std::string competitionId);

// Empties the dead letters; replies how many there were (0 writes nothing).
// Error: "Could not dismiss dead-letter ops: " and the writer's text.
CommandResult vault_clear_dead_letter_meta_ops(VaultManager& vault, std::string competitionId);

}  // namespace vanto

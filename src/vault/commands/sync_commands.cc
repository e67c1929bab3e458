/*
 * Reads and changes a competition's sync state, and puts refused metadata operations back into the
 * pending queue of its metadata. Commands that need the state open the competition first and touch
 * it under its lock. A dead letter is recorded once per operation id, and later either returned to
 * the queue by the retry or dropped by the clear.
 */
#include "vault/commands/sync_commands.h"

#include <string_view>
#include <unordered_set>

#include "common/state_file.h"
#include "common/utc_time.h"
#include "vault/open_competition.h"
#include "vault/sync_state.h"

namespace vanto {

CommandResult vault_sync_cursor_get(VaultManager& vault, std::string competitionId) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  // The temporary lock lives to the end of this statement, so the text is complete before it is
  // released.
  return serialize_sync_state((*competition)->lock()->sync);
}

CommandResult vault_sync_cursor_set(VaultManager& vault, std::string competitionId, std::uint64_t cloudRead,
                                    std::vector<std::string> uploadedIds) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  // One lock covers both assignments and the write, so a reader that locks cannot see the new
  // cursor with the old list.
  auto c = (*competition)->lock();
  c->sync.cloudRead = cloudRead;
  c->sync.uploadedIds = std::move(uploadedIds);
  if (auto r = write_sync_json(c->folder, c->sync); !r)
    return std::unexpected("Could not persist sync cursor: " + r.error());
  return null_result();
}

CommandResult vault_set_unsynced_count(VaultManager& vault, std::string competitionId, std::uint64_t count) {
  if (is_valid_competition_id(competitionId)) vault.set_unsynced_count(competitionId, count);
  return null_result();
}

CommandResult vault_dead_letter_meta_op(VaultManager& vault, std::string competitionId, PendingMetaOp op,
                                        std::string reason) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  auto c = (*competition)->lock();
  auto& letters = c->sync.deadLetterMetaOps;
  for (const DeadLetterMetaOp& d : letters) {
    if (d.op.id == op.id) return null_result();  // the first failure is the one kept
  }
  letters.push_back(DeadLetterMetaOp{std::move(op), std::move(reason), utc_now_iso()});
  // One that would make sync.json unreadable is refused, not kept in memory.
  if (auto r = check_state_file_depth(sync_json_text(c->sync)); !r) {
    // The letter just added is still the last one, since the lock is held, so this puts memory
    // back as it was. A failed write below keeps the letter instead.
    letters.pop_back();
    return std::unexpected("Could not record dead-letter op: " + r.error());
  }
  if (auto r = write_sync_json(c->folder, c->sync); !r)
    return std::unexpected("Could not record dead-letter op: " + r.error());
  return null_result();
}

CommandResult vault_list_dead_letter_meta_ops(VaultManager& vault, std::string competitionId) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  return serialize_dead_letter_ops((*competition)->lock()->sync.deadLetterMetaOps);
}

CommandResult vault_retry_dead_letter_meta_ops(VaultManager& vault, VaultChangeReporter& changes,
                                               std::string competitionId) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  std::size_t taken = 0;
  std::uint64_t metaVersion = 0;
  {
    auto c = (*competition)->lock();
    std::vector<DeadLetterMetaOp> letters = std::move(c->sync.deadLetterMetaOps);
    c->sync.deadLetterMetaOps.clear();
    if (letters.empty()) return std::string("0");

    std::vector<PendingMetaOp>& pending = c->meta.pendingMetaOps;
    // Owns copies of the ids, because the operations they come from are moved away below.
    std::unordered_set<std::string> skip;
    for (const PendingMetaOp& op : pending) skip.insert(op.id);
    std::vector<PendingMetaOp> queue;
    for (DeadLetterMetaOp& d : letters) {
      // The insert tests and records in one step. With p2 and p3 pending and letters p1, p2, p1,
      // just the first p1 is taken: the queue becomes p1, p2, p3 and the reply is 1.
      if (!skip.insert(d.op.id).second) continue;  // still pending, or taken already
      queue.push_back(std::move(d.op));
    }
    taken = queue.size();
    if (taken > 0) {
      queue.insert(queue.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
      pending = std::move(queue);
    }
    // Written even when nothing was taken, as the dead letters are emptied all the same. With
    // meta.json first, a failure of the second write leaves an operation in both files rather than
    // in neither, and a later retry skips one that is still pending.
    auto written = write_meta_json(c->folder, c->meta);
    if (written) written = write_sync_json(c->folder, c->sync);
    if (!written) return std::unexpected("Could not retry dead-letter ops: " + written.error());
    metaVersion = c->meta.metaVersion;
  }
  if (taken > 0) changes.meta_changed(competitionId, metaVersion);
  return std::to_string(taken);
}

CommandResult vault_clear_dead_letter_meta_ops(VaultManager& vault, std::string competitionId) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  auto c = (*competition)->lock();
  // Counted first, since the clear loses the number the reply needs.
  const std::size_t removed = c->sync.deadLetterMetaOps.size();
  if (removed == 0) return std::string("0");
  c->sync.deadLetterMetaOps.clear();
  if (auto r = write_sync_json(c->folder, c->sync); !r) {
    return std::unexpected("Could not dismiss dead-letter ops: " + r.error());
  }
  return std::to_string(removed);
}

}  // namespace vanto

// Changes of a competition's metadata document from the page: the merge of
// an incoming document.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "common/command_result.h"
#include "vault/backup_archive.h"
#include "vault/competition_vault.h"
#include "vault/permissions.h"
#include "vault/vault_manager.h"

namespace vanto {

// Merges `incoming` into the competition's document so that empty incoming
// lists and maps never wipe stored ones and events added on the LAN but not
// yet acknowledged survive a page that does not know them:
// - `competition` is replaced only by a record with a non-empty string `name`;
// - `events`, when incoming ones are given, become them followed by the
//   stored events whose id is the payload id of a pending "add_event" and is
//   not among the incoming ids;
// - organisers, referees, screens, both permission maps and the host account
//   are replaced when the incoming ones are non-empty, payments when not null;
// - `metaVersion` goes up by one; the incoming version, id, metaVersion and
//   pending operations are ignored.
// Then every referee gets a join code, the dirty flag is set, and meta.json
// and sessions.json are written. Returns the new metaVersion, or the first
// writer's error with memory already changed (the next write catches up).
// The caller holds the competition's lock.
std::expected<std::uint64_t, std::string> apply_competition_meta(CompetitionState& competition,
                                                                 const LocalServerMeta& incoming);

// Merges the page's five members into the competition's document (the rest
// kept as stored). Replies null; errors: the open's text, or "Could not
// persist metadata: " and the writer's text. Devices are not told; the page
// calls local_server_sync_meta for that.
CommandResult vault_sync_meta(VaultManager& vault, std::string competitionId, VantoBackupMeta meta);

}  // namespace vanto

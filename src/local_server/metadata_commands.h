// The page's metadata brought into the competition the LAN server hosts:
// the merge of a fresh document (told to every LAN event stream) and the
// acknowledgement of queued metadata operations. The referee and captain
// permissions are set by permission_commands.h.
//
// Both run on the GUI thread and write meta.json holding the manager's lock
// and, inside it, the competition's.
#pragma once

#include <string>
#include <vector>

#include "common/command_result.h"
#include "local_server/local_server_manager.h"
#include "vault/competition_meta.h"

namespace vanto {

// Merges `meta` by the vault's rules (apply_competition_meta: the incoming
// versions and pending operations are ignored, metaVersion goes up by one)
// and, once the competition's lock is released, broadcasts the new
// metaVersion to the LAN; the page is not told, it made the change. Replies
// the new metaVersion as a number. Errors: "Local server is not running",
// "Different competition is hosted", "Could not persist metadata: " and the
// cause (nothing is broadcast; memory keeps the merge).
CommandResult local_server_sync_meta(LocalServerManager& local_server, std::string competitionId, LocalServerMeta meta);

// Removes the pending metadata operations whose ids are in `ids` (the rest
// keep their order; unknown ids are ignored) and writes meta.json, also when
// nothing matched. metaVersion and the devices are left alone. Replies
// null; errors: "Local server is not running", "Different competition is
// hosted" (nothing changes), "Could not save acknowledged metadata ops: "
// and the writer's text (memory keeps the removal).
CommandResult local_server_ack_meta_ops(LocalServerManager& local_server, std::string competitionId,
                                        std::vector<std::string> ids);

}  // namespace vanto

// The LAN write permissions of referees and team captains of the hosted
// competition, set from the page.
#pragma once

#include <optional>
#include <string>

#include "common/command_result.h"
#include "local_server/local_server_manager.h"
#include "vault/permissions.h"

namespace vanto {

// Replaces the referee permissions (even with an empty map) and, when given,
// the captain permissions of the hosted competition, and writes meta.json
// under the manager's and the competition's locks. metaVersion, the dirty
// flag and the devices are left alone. Replies null; errors: "Local server
// is not running", "Different competition is hosted" (nothing changes),
// "Could not save permissions: " and the writer's text (memory keeps them).
CommandResult local_server_set_permissions(LocalServerManager& local_server, std::string competitionId,
                                           RefereePermissions permissions,
                                           std::optional<CaptainPermissions> captainPermissions);

}  // namespace vanto

#include "local_server/permission_commands.h"

#include "vault/competition_meta.h"

namespace vanto {

CommandResult local_server_set_permissions(LocalServerManager& local_server, std::string competitionId,
                                           RefereePermissions permissions,
                                           std::optional<CaptainPermissions> captainPermissions) {
  return local_server.with_state([&](std::optional<RunningLocalServer>& running) -> CommandResult {
    if (!running || !running->state || !running->state->vault) {
      return std::unexpected(std::string("Local server is not running"));
    }
    // Answering success here would tell the page its permissions are in
    // force when nothing was stored.
    if (running->state->competitionId != competitionId) {
      return std::unexpected(std::string("Different competition is hosted"));
    }
    auto c = running->state->vault->lock();  // the manager's lock before the competition's
    c->meta.refereePermissions = std::move(permissions);
    if (captainPermissions) c->meta.captainPermissions = std::move(*captainPermissions);
    if (auto r = write_meta_json(c->folder, c->meta); !r)
      return std::unexpected("Could not save permissions: " + r.error());
    return null_result();
  });
}

}  // namespace vanto

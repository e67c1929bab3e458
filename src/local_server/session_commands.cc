/*
 * Carries out the page's commands on the hosted competition's session store. Each command supplies
 * a change to run_store_command, which fetches the running server's state under the manager's
 * lock, then applies the change and writes sessions.json under the competition's lock on the
 * blocking pool. The change's return value decides whether the file is written and the follow-up
 * step runs. A successful command ends by returning a status snapshot taken after the job.
 */
#include "local_server/session_commands.h"

#include <functional>

#include "local_server/local_server_status.h"
#include "local_server/running_local_server.h"
#include "platform/lan_address.h"

namespace vanto {

namespace {

// Changes the store under the competition's lock and writes it; on a failed
// write the change stays in memory and the error is `failure` and the text.
// `after` runs once the lock is released, whenever the change was made.
using StoreChange = std::function<bool(SessionStore&)>;  // false: nothing changed, nothing to write

// The texts and callbacks are taken by value because the coroutine may run after the calling
// function has returned. The runtime is held by reference and has to outlive the command.
boost::asio::awaitable<CommandResult> run_store_command(Runtime& rt, std::shared_ptr<LocalServerManager> manager,
                                                        std::string task_name, std::string failure, StoreChange change,
                                                        std::function<void(LanServerState&)> after) {
  // Copying the shared_ptr out keeps the state alive if the run is stopped meanwhile, and releases
  // the manager's lock before the competition's is taken.
  std::shared_ptr<LanServerState> state = manager->with_state([](std::optional<RunningLocalServer>& running) {
    return running ? running->state : std::shared_ptr<LanServerState>();
  });
  if (!state) co_return std::unexpected(std::string("Local server is not running"));
  auto job = [state, failure, change, after]() -> std::expected<std::vector<LanAddress>, std::string> {
    std::optional<std::string> save_error;
    bool changed = false;
    {
      auto c = state->vault->lock();
      changed = change(c->sessions);
      if (changed) {
        // The error is kept rather than returned here, so that the follow-up below still runs for
        // a change that is already in force in memory.
        if (auto saved = write_sessions_json(c->folder, c->sessions); !saved) save_error = saved.error();
      }
    }
    if (changed && after) after(*state);
    if (save_error) return std::unexpected(failure + *save_error);
    // Addresses are listed on the blocking pool too, and also when nothing changed, since the
    // status reply needs them either way.
    return list_lan_addresses();
  };
  auto result = co_await rt.run_blocking(std::move(job));
  // Two results are nested: the outer one fails when the pool could not complete the job, the
  // inner one when the job reported a failed save.
  if (!result) co_return std::unexpected(task_name + " task failed: " + result.error());
  if (!*result) co_return std::unexpected(std::move(result->error()));
  co_return serialize_local_server_status(snapshot_local_server_status(*manager, std::move(**result)));
}

}  // namespace

void rotate_join_codes(SessionStore& store, const std::optional<std::string>& role,
                       const std::optional<std::string>& official_id) {
  // Each new code is drawn against the codes already replaced as well.
  auto renew = [&store](std::string& code) { code = generate_unused_join_code(store); };
  auto renew_referees = [&] {
    // Only the values are replaced in place, so the referee ids stay and the iteration remains
    // valid.
    for (auto& [id, code] : store.refereeCodes) renew(code);
  };
  // An absent role equals none of these texts and so reaches the last branch. official_id matters
  // only for "referee"; with "desk", for instance, it is ignored.
  if (role == "organizer") {
    renew(store.joinCodes.organizer);
  } else if (role == "desk") {
    renew(store.joinCodes.desk);
  } else if (role == "display") {
    renew(store.joinCodes.display);
  } else if (role == "referee" && official_id) {
    // Drawn before the map is indexed, because indexing an unknown id inserts an empty code that
    // the draw would otherwise find in the store.
    std::string code = generate_unused_join_code(store);
    store.refereeCodes[*official_id] = std::move(code);
  } else if (role == "referee") {
    renew_referees();
  } else {
    renew(store.joinCodes.organizer);
    renew(store.joinCodes.desk);
    renew(store.joinCodes.display);
    renew_referees();
  }
}

boost::asio::awaitable<CommandResult> local_server_rotate_codes(Runtime& rt,
                                                                std::shared_ptr<LocalServerManager> manager,
                                                                std::optional<std::string> role,
                                                                std::optional<std::string> officialId) {
  auto change = [role, officialId](SessionStore& store) {
    rotate_join_codes(store, role, officialId);
    // A rotation counts as a change every time, so the file is written on each call.
    return true;
  };
  return run_store_command(rt, std::move(manager), "Rotate codes", "Could not save rotated join codes: ", change,
                           nullptr);
}

boost::asio::awaitable<CommandResult> local_server_revoke_session(Runtime& rt,
                                                                  std::shared_ptr<LocalServerManager> manager,
                                                                  std::string peerId) {
  auto change = [peerId](SessionStore& store) {
    for (Session& s : store.sessions) {
      // Host sessions are passed over even when the peer id matches, so this command cannot cut
      // off the host laptop.
      if (s.peerId != peerId || s.isHost) continue;
      s.revoked = true;
      // Stops at the first match. A session that was already revoked matches as well, so repeating
      // the command writes and broadcasts again.
      return true;
    }
    // With no match there is no write and no broadcast, yet the command still succeeds and returns
    // the status.
    return false;
  };
  // The token is refused from the moment it is revoked in memory, so the
  // device's streams are told then too, whether or not the file was written.
  auto after = [peerId](LanServerState& state) { state.broadcast(LanRevokedEvent{peerId}); };
  return run_store_command(rt, std::move(manager), "Revoke session", "Could not persist revoked session: ", change,
                           after);
}

// Sets the given value rather than flipping the stored one, so a repeated call leaves the same
// setting, though the file is written again.
boost::asio::awaitable<CommandResult> local_server_toggle_display_public(Runtime& rt,
                                                                         std::shared_ptr<LocalServerManager> manager,
                                                                         bool isPublic) {
  auto change = [isPublic](SessionStore& store) {
    store.displayPublic = isPublic;
    return true;
  };
  return run_store_command(rt, std::move(manager), "Display setting", "Could not save display setting: ", change,
                           nullptr);
}

}  // namespace vanto

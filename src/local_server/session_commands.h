// The page's commands that manage who may join the hosted competition and
// who stays connected: new join codes, cutting one device off, and whether
// the piste feed is open to anyone. Each answers with the fresh status.
//
// Errors: "Local server is not running"; "<Command> task failed: <why>";
// "Could not save rotated join codes: ", "Could not persist revoked
// session: ", "Could not save display setting: " and the writer's text (the
// change is in force in memory all the same).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "common/command_result.h"
#include "common/runtime.h"
#include "local_server/local_server_manager.h"
#include "vault/session_store.h"

namespace vanto {

// Which codes a rotation replaces: one role code; one referee's (added when
// it had none); every referee's; or, for no role or any other text, all.
void rotate_join_codes(SessionStore& store, const std::optional<std::string>& role,
                       const std::optional<std::string>& official_id);

boost::asio::awaitable<CommandResult> local_server_rotate_codes(Runtime& rt,
                                                                std::shared_ptr<LocalServerManager> manager,
                                                                std::optional<std::string> role,
                                                                std::optional<std::string> officialId);
// The first session with `peerId` that is not the host's becomes revoked;
// its event streams hear "revoked" and end. None: nothing changes.
boost::asio::awaitable<CommandResult> local_server_revoke_session(Runtime& rt,
                                                                  std::shared_ptr<LocalServerManager> manager,
                                                                  std::string peerId);
boost::asio::awaitable<CommandResult> local_server_toggle_display_public(Runtime& rt,
                                                                         std::shared_ptr<LocalServerManager> manager,
                                                                         bool isPublic);

}  // namespace vanto

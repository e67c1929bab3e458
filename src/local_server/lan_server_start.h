// Starting a LAN server run: the page command local_server_start (the
// competition's metadata and first entries made durable, then the server
// started, then config.json naming it) and start_lan_server, the start
// proper, which the resume of hosting at start-up uses as well.
//
// Locks: the manager's lock only to take the old record out and to store
// the new one (with the status built under it); the wake-lock reason is
// held and released without it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/command_result.h"
#include "common/json/record.h"
#include "common/runtime.h"
#include "local_server/lan_server_host.h"
#include "local_server/local_server_status.h"
#include "vault/competition_meta.h"
#include "vault/entry.h"
#include "vault/vault_manager.h"

namespace vanto {

class LocalServerManager;

// The argument `args` of local_server_start, as an object or as an array
// of its members in this order (port may be null).
struct StartArgs {
  std::string competitionId;
  std::string hostAccount;
  std::optional<std::uint16_t> port;  // none: kDefaultLanPort
  LocalServerMeta meta;
  std::vector<Entry> initialEntries;
};
VANTO_JSON_RECORD(StartArgs, (competitionId, hostAccount, port, meta, initialEntries),
                  json::field(&StartArgs::port).defaulted(), json::field(&StartArgs::initialEntries).defaulted())

// A take-over on the same port waits this long at most for the old run's
// listener to close before binding.
inline constexpr std::chrono::milliseconds kListenerCloseWait{3000};

// Opens the competition (or takes the open one), merges `meta` and appends
// the new ones of `entries`, under the competition's lock. Blocking.
// Errors: the open's text; "Could not save competition metadata: " or
// "Could not persist log entries: " with the cause.
std::expected<std::shared_ptr<CompetitionVault>, std::string> open_hosted_competition(VaultManager& vault,
                                                                                      const StartArgs& args);

// The host laptop's session, made or refreshed (device prefix
// `hostAccount` + ".h-host", lastSeenAt now; a revoked one is never
// reused), sessions.json written; with the competition's name. Blocking.
// Error: "Could not save local server sessions: " and the cause (memory
// keeps the change).
std::expected<std::pair<Session, std::string>, std::string> ensure_host_session(const std::string& hostAccount,
                                                                                CompetitionVault& vault);

// Starts a run hosting `vault` on `port` (0: the system picks one) and
// stores it in the manager, replacing the run there was. Errors: the host
// session's; "Local server session task failed: " + why; the listener's
// texts; "Local server network setup failed: " + why. A failure before the
// take-over leaves a running server running. When a run was taken over and
// the start then fails, nothing runs: the "local-server" reason is released
// and `config` (when given) clears config.json's active server, so that
// neither names a server that is gone.
asio::awaitable<std::expected<LocalServerStatus, std::string>> start_lan_server(
    Runtime& rt, LanServerHost host, std::shared_ptr<LocalServerManager> manager,
    std::shared_ptr<CompetitionVault> vault, std::string competitionId, std::string hostAccount, std::uint16_t port,
    std::shared_ptr<VaultManager> config);

// The page command; the reply is the new run's status.
asio::awaitable<CommandResult> local_server_start(Runtime& rt, LanServerHost host,
                                                  std::shared_ptr<LocalServerManager> manager,
                                                  std::shared_ptr<VaultManager> vault, StartArgs args);

}  // namespace vanto

// Stopping the LAN server from the page: the run (if any) ends, its advert
// is withdrawn, config.json forgets the active server, the "local-server"
// wake-lock reason goes; whether or not a server ran. Never fails.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/command_result.h"
#include "common/runtime.h"
#include "local_server/lan_server_host.h"
#include "local_server/running_local_server.h"
#include "platform/lan_address.h"
#include "vault/vault_manager.h"

namespace vanto {

class LocalServerManager;

// Ends `record`'s run (stop signal, advert withdrawn, record dropped),
// clears the active server in config.json and lists the LAN addresses.
// Blocking.
std::vector<LanAddress> stop_lan_server(std::optional<RunningLocalServer> record, VaultManager& vault);

// The page command; the reply is the not-running status with the current
// addresses.
asio::awaitable<CommandResult> local_server_stop(Runtime& rt, LanServerHost host,
                                                 std::shared_ptr<LocalServerManager> manager,
                                                 std::shared_ptr<VaultManager> vault);

}  // namespace vanto

// The page's cyrano_ commands. cyrano_send runs on the GUI thread; the four
// others are tasks that run their work as one job on the blocking pool and
// answer the CyranoStatus after it. A bind failure is no error of a
// command: the status then shows `listening` false and the `problem`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/command_result.h"
#include "common/runtime.h"
#include "links/cyrano_host.h"
#include "links/cyrano_manager.h"

namespace vanto {

// Failures of the job itself: "Cyrano status task failed: " and so on,
// followed by the runtime's text.
asio::awaitable<CommandResult> cyrano_status(Runtime& rt, std::shared_ptr<const CyranoHost> host,
                                             std::shared_ptr<CyranoManager> manager);
// Absent, null or 0 mean 50100.
asio::awaitable<CommandResult> cyrano_start(Runtime& rt, std::shared_ptr<const CyranoHost> host,
                                            std::shared_ptr<CyranoManager> manager, std::optional<std::uint16_t> port);
// Binds the manager's `port` again.
asio::awaitable<CommandResult> cyrano_retry_bind(Runtime& rt, std::shared_ptr<const CyranoHost> host,
                                                 std::shared_ptr<CyranoManager> manager);
asio::awaitable<CommandResult> cyrano_stop(Runtime& rt, std::shared_ptr<const CyranoHost> host,
                                           std::shared_ptr<CyranoManager> manager);

// null, or the send's error text.
CommandResult cyrano_send_command(const CyranoHost& host, CyranoManager& manager, const std::string& piste,
                                  const std::string& text);

}  // namespace vanto

#include "local_server/metadata_commands.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "vault/commands/meta_commands.h"

namespace vanto {
namespace {

// The hosted state for `competitionId`, or the error the commands answer.
// Called with the manager's lock held.
std::expected<LanServerState*, std::string> hosted(std::optional<RunningLocalServer>& running,
                                                   std::string_view competitionId) {
  if (!running || !running->state || !running->state->vault) {
    return std::unexpected(std::string("Local server is not running"));
  }
  // A silent null here would tell the page that a competition which is not
  // hosted took the change.
  if (running->state->competitionId != competitionId) {
    return std::unexpected(std::string("Different competition is hosted"));
  }
  return running->state.get();
}

}  // namespace

CommandResult local_server_sync_meta(LocalServerManager& local_server, std::string competitionId,
                                     LocalServerMeta meta) {
  return local_server.with_state([&](std::optional<RunningLocalServer>& running) -> CommandResult {
    auto state = hosted(running, competitionId);
    if (!state) return std::unexpected(state.error());
    std::uint64_t metaVersion = 0;
    {
      auto c = (*state)->vault->lock();  // the manager's lock before the competition's
      auto merged = apply_competition_meta(*c, meta);
      if (!merged) return std::unexpected("Could not persist metadata: " + merged.error());
      metaVersion = *merged;
    }
    (*state)->broadcast(LanMetaEvent{metaVersion});
    return std::to_string(metaVersion);
  });
}

CommandResult local_server_ack_meta_ops(LocalServerManager& local_server, std::string competitionId,
                                        std::vector<std::string> ids) {
  return local_server.with_state([&](std::optional<RunningLocalServer>& running) -> CommandResult {
    auto state = hosted(running, competitionId);
    if (!state) return std::unexpected(state.error());
    const std::unordered_set<std::string> acknowledged(ids.begin(), ids.end());
    auto c = (*state)->vault->lock();
    std::erase_if(c->meta.pendingMetaOps, [&](const PendingMetaOp& op) { return acknowledged.contains(op.id); });
    if (auto r = write_meta_json(c->folder, c->meta); !r) {
      return std::unexpected("Could not save acknowledged metadata ops: " + r.error());
    }
    return null_result();
  });
}

}  // namespace vanto

/*
 * Builds the server's status for the page under two nested locks and turns it into JSON text. The
 * command waits for the address listing first, then enters the manager's lock through with_state,
 * and the inner snapshot takes the competition's lock only once it has found a running server. The
 * record holds its own copies, so it is serialized after both locks are released. Code already
 * inside with_state must call the overload that takes the running record, because the manager's
 * mutex is not recursive.
 */
#include "local_server/local_server_status.h"

#include "local_server/local_server_manager.h"

namespace vanto {

std::string serialize_local_server_status(const LocalServerStatus& s) { return json::record_text(s); }

std::string competition_name(const LocalServerMeta& meta) {
  if (!meta.competition.is_object()) return {};
  const json::Value* name = meta.competition.as_object().find("name");
  return name && name->is_string() ? std::string(name->as_string()) : std::string();
}

LocalServerStatus snapshot_local_server_status(const std::optional<RunningLocalServer>& running,
                                               std::vector<LanAddress> addresses) {
  LocalServerStatus s;
  s.addresses = std::move(addresses);
  // A record that lacks its state or vault counts as not running too: the reply keeps its
  // defaults, such as port 50180, but still carries the addresses.
  if (!running || !running->state || !running->state->vault) return s;
  s.running = true;
  s.port = running->port;
  if (running->advert) s.mdnsHost = running->advert->host_name();
  s.hostToken = running->hostToken;
  s.hostDevicePrefix = running->hostDevicePrefix;
  auto c = running->state->vault->lock();  // the manager's lock is held: manager, then competition
  s.competitionId = c->meta.competitionId;
  s.competitionName = competition_name(c->meta);
  s.joinCodes = c->sessions.joinCodes;
  s.refereeCodes.insert(c->sessions.refereeCodes.begin(), c->sessions.refereeCodes.end());
  s.displayPublic = c->sessions.displayPublic;
  for (const Session& session : c->sessions.sessions) {
    if (session.revoked || session.isHost) continue;
    // Filled by position, so the order must follow SessionView's members. The two closing values
    // are revoked and isHost, both false for any session that passed the filter above.
    s.sessions.push_back(SessionView{session.peerId, session.role, session.label, session.officialId,
                                     session.devicePrefix, session.createdAt, session.lastSeenAt,
                                     session.entriesWritten, false, false});
  }
  s.logCount = c->log.size();
  s.metaVersion = c->meta.metaVersion;
  s.pendingMetaOps = c->meta.pendingMetaOps;
  return s;
}

LocalServerStatus snapshot_local_server_status(LocalServerManager& manager, std::vector<LanAddress> addresses) {
  return manager.with_state([&](const std::optional<RunningLocalServer>& running) {
    return snapshot_local_server_status(running, std::move(addresses));
  });
}

boost::asio::awaitable<CommandResult> local_server_status(Runtime& rt, std::shared_ptr<LocalServerManager> manager) {
  // Awaited before any lock is taken, so the manager's mutex is never held while the coroutine is
  // suspended.
  std::vector<LanAddress> addresses = co_await list_lan_addresses_job(rt);
  co_return serialize_local_server_status(snapshot_local_server_status(*manager, std::move(addresses)));
}

}  // namespace vanto

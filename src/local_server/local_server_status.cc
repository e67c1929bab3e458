#include "local_server/local_server_status.h"

#include "local_server/local_server_manager.h"

namespace vanto {

void write_json(json::Writer& w, const SessionView& s) {
  w.begin_object();
  w.key("peerId");
  w.string(s.peerId);
  w.key("role");
  write_json(w, s.role);
  w.key("label");
  w.string(s.label);
  w.key("officialId");
  w.optional_string(s.officialId);
  w.key("devicePrefix");
  w.string(s.devicePrefix);
  w.key("createdAt");
  w.string(s.createdAt);
  w.key("lastSeenAt");
  w.string(s.lastSeenAt);
  w.key("entriesWritten");
  w.unsigned_integer(s.entriesWritten);
  w.key("revoked");
  w.boolean(s.revoked);
  w.key("isHost");
  w.boolean(s.isHost);
  w.end_object();
}

void write_json(json::Writer& w, const LocalServerStatus& s) {
  w.begin_object();
  w.key("running");
  w.boolean(s.running);
  w.key("competitionId");
  w.optional_string(s.competitionId);
  w.key("competitionName");
  w.optional_string(s.competitionName);
  w.key("port");
  w.unsigned_integer(s.port);
  w.key("addresses");
  write_lan_addresses(w, s.addresses);
  w.key("mdnsHost");
  w.optional_string(s.mdnsHost);
  w.key("hostToken");
  w.optional_string(s.hostToken);
  w.key("hostDevicePrefix");
  w.optional_string(s.hostDevicePrefix);
  w.key("joinCodes");
  if (s.joinCodes) {
    write_json(w, *s.joinCodes);
  } else {
    w.null();
  }
  w.key("refereeCodes");
  w.begin_object();
  for (const auto& [official, code] : s.refereeCodes) {
    w.key(official);
    w.string(code);
  }
  w.end_object();
  w.key("displayPublic");
  w.boolean(s.displayPublic);
  w.key("sessions");
  w.begin_array();
  for (const SessionView& v : s.sessions) write_json(w, v);
  w.end_array();
  w.key("logCount");
  w.unsigned_integer(s.logCount);
  w.key("metaVersion");
  w.unsigned_integer(s.metaVersion);
  w.key("pendingMetaOps");
  w.begin_array();
  for (const PendingMetaOp& op : s.pendingMetaOps) write_json(w, op);
  w.end_array();
  w.end_object();
}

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
  std::vector<LanAddress> addresses = co_await list_lan_addresses_job(rt);
  co_return serialize_local_server_status(snapshot_local_server_status(*manager, std::move(addresses)));
}

}  // namespace vanto

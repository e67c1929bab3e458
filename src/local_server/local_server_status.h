// The one picture of the LAN server the page works from: returned by the
// status command and, built the same way, by every command that changes
// the server.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/command_result.h"
#include "common/json/record.h"
#include "common/json/writer.h"
#include "common/runtime.h"
#include "platform/lan_address.h"
#include "vault/competition_meta.h"
#include "vault/session_store.h"

namespace vanto {

class LocalServerManager;
struct RunningLocalServer;

inline constexpr std::uint16_t kDefaultLanPort = 50180;

// A listed session: a Session without its token and team fields.
struct SessionView {
  std::string peerId;
  Role role = Role::organizer;
  std::string label;
  std::optional<std::string> officialId;
  std::string devicePrefix;
  std::string createdAt;
  std::string lastSeenAt;
  std::uint64_t entriesWritten = 0;
  bool revoked = false;
  bool isHost = false;
};
VANTO_JSON_RECORD(SessionView, (peerId, role, label, officialId, devicePrefix, createdAt, lastSeenAt, entriesWritten,
                                revoked, isHost))

// Members always present, written in this order; the defaults are the
// not-running form.
struct LocalServerStatus {
  bool running = false;
  std::optional<std::string> competitionId;
  std::optional<std::string> competitionName;  // "" while running without a name
  std::uint16_t port = kDefaultLanPort;
  std::vector<LanAddress> addresses;
  std::optional<std::string> mdnsHost;
  std::optional<std::string> hostToken;
  std::optional<std::string> hostDevicePrefix;
  std::optional<JoinCodes> joinCodes;
  std::map<std::string, std::string> refereeCodes;
  bool displayPublic = true;
  std::vector<SessionView> sessions;  // neither revoked nor the host's, in store order
  std::uint64_t logCount = 0;
  std::uint64_t metaVersion = 0;
  std::vector<PendingMetaOp> pendingMetaOps;
};
VANTO_JSON_RECORD(LocalServerStatus,
                  (running, competitionId, competitionName, port, addresses, mdnsHost, hostToken, hostDevicePrefix,
                   joinCodes, refereeCodes, displayPublic, sessions, logCount, metaVersion, pendingMetaOps))

std::string serialize_local_server_status(const LocalServerStatus& s);  // compact

// The competition's name in its metadata: `competition.name` when that is
// a string, else "".
std::string competition_name(const LocalServerMeta& meta);

// Builds the status of `running` (none: not running) with `addresses`. The
// caller holds the manager's lock; a running status takes the
// competition's lock inside it.
LocalServerStatus snapshot_local_server_status(const std::optional<RunningLocalServer>& running,
                                               std::vector<LanAddress> addresses);
// The same under the manager's lock.
LocalServerStatus snapshot_local_server_status(LocalServerManager& manager, std::vector<LanAddress> addresses);

// The page command: the addresses (listed first, off any lock; empty when
// the listing fails), then the snapshot. Never an error.
boost::asio::awaitable<CommandResult> local_server_status(Runtime& rt, std::shared_ptr<LocalServerManager> manager);

}  // namespace vanto

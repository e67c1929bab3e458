// The first routes a device on the LAN talks to: which competition is
// hosted (GET /api/lan/info, no session), joining it with a code
// (POST /api/lan/join) and the start page of a joined organizer, desk or
// referee (GET /api/lan/referee/{id}).
//
// Join refusals (status, problem text):
//   429 "Too many join attempts; wait a minute"   (the address's attempts are used up)
//   401 "Invalid or expired join code"            (counted as a failed attempt)
//   500 "Join task failed: <why>"
// An unreadable body is the JSON body reader's refusal and is not counted.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "common/json/record.h"
#include "local_server/http/request.h"
#include "local_server/http/response.h"
#include "local_server/lan_server_state.h"
#include "vault/session_store.h"

namespace vanto {

struct JoinRequest {
  std::string code;   // as typed: hyphens, blanks and lower case allowed
  std::string label;  // the name the device wants to be shown under
};
VANTO_JSON_RECORD(JoinRequest, (code, label), json::field(&JoinRequest::label).defaulted())

// The referee whose personal code was used, and the label the metadata gives them.
struct JoinedOfficial {
  std::string id;
  std::string label;
};
VANTO_JSON_RECORD(JoinedOfficial, (id, label))

// The 200 reply: the new session's secrets and names, and the competition.
struct JoinReply {
  std::string token;  // in the clear, this once
  std::string peerId;
  Role role = Role::organizer;
  std::string competitionId;
  std::string competitionName;
  std::string devicePrefix;
  std::optional<JoinedOfficial> official;  // null unless a referee's personal code was used
};
// Written in this order.
VANTO_JSON_RECORD(JoinReply, (token, peerId, role, competitionId, competitionName, devicePrefix, official))

// The reply's JSON text, or nothing when no code matched.
using JoinOutcome = std::optional<std::string>;

// Matches the code and, on a match, creates, stores and saves the session.
// Takes the competition's lock; blocks on the file write.
JoinOutcome join_with_code_job(LanServerState& state, const JoinRequest& request);

boost::asio::awaitable<http::Response> handle_lan_info(LanServerState& state, const http::Request& request);
boost::asio::awaitable<http::Response> handle_lan_join(LanServerState& state, const http::Request& request);
boost::asio::awaitable<http::Response> handle_referee_portal(LanServerState& state, const http::Request& request);

}  // namespace vanto

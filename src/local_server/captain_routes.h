// The team captains' routes. A captain needs no join code: the portal
// lists a team event and its teams without a session, the unlock trades
// the team's code (kept by the organiser in the team's log record) for a
// captain session bound to that event, team and code, and the exchange
// lets that session write its team's few records while the code is
// unchanged.
//
//   GET  /api/lan/captain/{id}[?event=]   no session
//   POST /api/lan/captain/{id}/unlock     attempt limiter (shared with the join)
//   POST /captain/{id}/log                session of role captain
//
// Refusals (status, problem text), after the body reader's and the session
// gate's, and 404 {"gone": true} for another competition:
//   portal   404 "No team event found"
//   unlock   429 "Too many failed attempts; wait a minute"
//            403 "Wrong team code"       (unknown event or team, empty or
//                                         wrong code; counted as a failed attempt)
//            500 "Captain unlock task failed: <why>"
//   exchange 401 "Team code rotated or expired"   (nothing appended)
//            the log exchange's refusals, with
//            500 "Captain exchange task failed: <why>"
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "common/json/record.h"
#include "local_server/http/request.h"
#include "local_server/http/response.h"
#include "local_server/lan_server_state.h"
#include "local_server/log_exchange.h"

namespace vanto {

struct CaptainUnlockRequest {
  std::string teamId;
  std::string eventId;
  std::string code;  // as typed
};
// All three required.
VANTO_JSON_RECORD(CaptainUnlockRequest, (teamId, eventId, code))

// The unlock reply's JSON text, or nothing when the event, the team or the
// code did not match. `code` is already normalised. Takes the
// competition's lock; creates the session and blocks on writing it.
std::optional<std::string> unlock_captain_job(LanServerState& state, const CaptainUnlockRequest& request,
                                              const std::string& code);

// The write rule of a captain's exchange: first the session's team code
// must still be its team's, then each entry goes by captain_may_write over
// the heads of the log before the exchange.
WriteRule captain_write_rule(const Session& caller);

boost::asio::awaitable<http::Response> handle_captain_portal(LanServerState& state, const http::Request& request);
boost::asio::awaitable<http::Response> handle_captain_unlock(LanServerState& state, const http::Request& request);
boost::asio::awaitable<http::Response> handle_captain_log_exchange(LanServerState& state, const http::Request& request);

}  // namespace vanto

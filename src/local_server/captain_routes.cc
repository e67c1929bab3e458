/*
 * Serves the captains' portal, unlock and log exchange. The unlock and the exchange do their work
 * in a job that runs through state.runtime, or inline when that is null. The unlock binds a new
 * session to the event, team and code; captain_write_rule later compares the session's code with
 * the team's current one, so changing a team's code shuts out the sessions opened with the old
 * one.
 */
#include "local_server/captain_routes.h"

#include <algorithm>
#include <memory>

#include "common/diag_log.h"
#include "common/runtime.h"
#include "local_server/admission.h"
#include "local_server/captain_rules.h"
#include "local_server/http/json_body.h"
#include "local_server/http/query.h"
#include "local_server/lan_replies.h"
#include "local_server/local_server_status.h"
#include "local_server/session_create.h"
#include "vault/team_list.h"

namespace vanto {

namespace {

using http::bh::status;

// An event that is not an object, or whose id is not text, matches no id: the number 7 is not "7".
bool has_text_id(const json::Value& event, std::string_view id) {
  const json::Value* v = event.is_object() ? event.find("id") : nullptr;
  return v && v->is_string() && v->as_string() == id;
}

// The event the portal shows: the one named, or else the first team event.
const json::Value* choose_event(const std::vector<json::Value>& events, const std::optional<std::string>& named) {
  for (const json::Value& e : events) {
    // An empty ?event= counts as not named. A named event is taken even if it is not a team event,
    // and an unknown name gives nothing instead of falling back to the first team event.
    if (named && !named->empty() ? has_text_id(e, *named) : is_team_event(e)) return &e;
  }
  return nullptr;
}

// Leaves captainCode out on purpose: the portal answers without a session, so a code listed here
// would be readable by anyone who can reach the route.
json::Value team_view(const TeamRecord& t) {
  return json::Object{{"club", json::Value(t.club)},
                      {"id", json::Value(t.id)},
                      {"name", json::Value(t.name)},
                      {"nation", json::Value(t.nation)}};
}

}  // namespace

std::optional<std::string> unlock_captain_job(LanServerState& state, const CaptainUnlockRequest& request,
                                              const std::string& code) {
  json::Object reply;
  {
    // One hold of the lock covers the checks and the creation of the session, so the code cannot
    // change between being compared and being bound to the session.
    auto c = state.vault->lock();
    const auto& events = c->meta.events;
    if (std::none_of(events.begin(), events.end(),
                     [&](const json::Value& e) { return has_text_id(e, request.eventId); })) {
      return std::nullopt;
    }
    const std::vector<TeamRecord> teams = list_teams(*c, request.eventId);
    if (!team_code_is_current(teams, request.teamId, code)) return std::nullopt;
    // The search cannot miss, because team_code_is_current has just found a team with this id in
    // the same list. The reference points into `teams`, which lives to the end of this block.
    const TeamRecord& team =
        *std::find_if(teams.begin(), teams.end(), [&](const TeamRecord& t) { return t.id == request.teamId; });
    const Session s =
        create_captain_session(c->sessions, c->meta.hostAccount, request.eventId, team.id, team.name, team.captainCode);
    // A failed write is only logged: the unlock still succeeds and the captain gets the token.
    if (auto saved = write_sessions_json(c->folder, c->sessions); !saved) {
      log_diag_event(DiagLevel::warn, "local_server_save_sessions_failed",
                     json::Object{{"error", json::Value(saved.error())}});
    }
    reply = json::Object{
        {"competitionId", json::Value(c->meta.competitionId)},
        {"devicePrefix", json::Value(s.devicePrefix)},
        {"eventId", json::Value(request.eventId)},
        {"peerId", json::Value(s.peerId)},
        {"teamCode", json::Value(team.captainCode)},
        {"teamId", json::Value(team.id)},
        {"token", json::Value(s.token)},
    };
  }
  // Comes after the block that holds the lock, so whatever the notice sets off does not run under
  // it.
  state.notify("session");
  return json::to_compact(json::Value(std::move(reply)));
}

// The rule keeps a reference to `caller`, so the session must outlive it;
// handle_captain_log_exchange passes the copy owned by its job.
WriteRule captain_write_rule(const Session& caller) {
  return [&caller](CompetitionState& c, const ExchangeRequest& request) -> std::expected<EntryCheck, http::Response> {
    const std::string event_id = caller.teamEventId.value_or("");
    // Stands before the shortcut for an empty exchange, so a session with an outdated code is
    // refused even when it sends no entries. A session without a team or code is refused the same
    // way.
    if (!caller.teamId || !caller.captainCode ||
        !team_code_is_current(list_teams(c, event_id), *caller.teamId, *caller.captainCode)) {
      return std::unexpected(problem_reply(status::unauthorized, "Team code rotated or expired"));
    }
    // With no entries to judge, collecting the heads of the whole log would be wasted work.
    if (request.entries.empty()) return [](const Entry&) { return false; };
    // Taken once, before anything is appended: entries of one exchange
    // never satisfy each other's conditions.
    auto heads = std::make_shared<const HeadValues>(collect_head_values(c.log.entries()));
    // Copies of this check share one map of heads through the pointer. The permissions are held by
    // reference, so the check must not outlive the competition state it was made from.
    return [heads, event_id, team_id = *caller.teamId, &permissions = c.meta.captainPermissions](const Entry& e) {
      return captain_may_write(*heads, permissions, event_id, team_id, e.key);
    };
  };
}

boost::asio::awaitable<http::Response> handle_captain_portal(LanServerState& state, const http::Request& request) {
  auto named = http::query_param(request, "event");
  if (!named) co_return std::move(named.error());
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  json::Object portal;
  {
    // `event` and `id` point into the competition's data, so everything the reply needs is copied
    // into `portal` before the lock goes. No co_await happens while it is held.
    auto c = state.vault->lock();
    const json::Value* event = choose_event(c->meta.events, *named);
    if (!event) co_return problem_reply(status::not_found, "No team event found");
    const json::Value* id = event->find("id");
    json::Array teams;
    // An event without a text id looks up its teams under the empty id.
    for (const TeamRecord& t : list_teams(*c, id && id->is_string() ? id->as_string() : "")) {
      teams.push_back(team_view(t));
    }
    portal = json::Object{
        {"competition",
         json::Object{{"id", json::Value(c->meta.competitionId)}, {"name", json::Value(competition_name(c->meta))}}},
        {"event", *event},
        {"teams", json::Value(std::move(teams))},
    };
  }
  co_return http::json_reply(status::ok, json::to_compact(json::Value(std::move(portal))));
}

boost::asio::awaitable<http::Response> handle_captain_unlock(LanServerState& state, const http::Request& request) {
  auto body = http::read_json_body<CaptainUnlockRequest>(request);
  if (!body) co_return std::move(body.error());
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  // Taken only after the body and the competition id are accepted, so malformed requests use up no
  // place. From here on, a return that does not call failed() gives the place back when `attempt`
  // is destroyed.
  std::optional<AttemptLimiter::Attempt> attempt = state.attempts.begin_attempt(client_ip(request));
  if (!attempt) co_return problem_reply(status::too_many_requests, "Too many failed attempts; wait a minute");
  // The job compares codes byte for byte, so the typed form has to be normalised first.
  std::string code = normalize_code(body->code);

  // The job is named before the co_await: g++ 12 frees a temporary lambda
  // that owns memory twice in a co_await's operand.
  auto job = [&state, req = std::move(*body), code = std::move(code)] { return unlock_captain_job(state, req, code); };
  JobResult<std::optional<std::string>> outcome;
  if (state.runtime) {
    outcome = co_await state.runtime->run_blocking(std::move(job));
  } else {
    outcome = job();
  }
  // The job itself did not complete, which says nothing about the code, so the attempt is not
  // counted.
  if (!outcome)
    co_return problem_reply(status::internal_server_error, "Captain unlock task failed: " + outcome.error());
  if (!*outcome) {
    // Keeps the place for the rest of the window: after ten such failures within 60 seconds, the
    // eleventh attempt from the address gets the 429.
    attempt->failed();
    co_return problem_reply(status::forbidden, "Wrong team code");
  }
  co_return http::json_reply(status::ok, std::move(**outcome));
}

boost::asio::awaitable<http::Response> handle_captain_log_exchange(LanServerState& state,
                                                                   const http::Request& request) {
  auto body = http::read_json_body<ExchangeRequest>(request);
  if (!body) co_return std::move(body.error());
  auto caller = require_session(state, request, {Role::captain});
  if (!caller) co_return std::move(caller.error());
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  // Exactly kMaxExchangeEntries still passes; a larger exchange is refused before any job is
  // started.
  if (body->entries.size() > kMaxExchangeEntries) {
    co_return problem_reply(status::bad_request, "Too many entries in one exchange");
  }
  // The job owns the session and the request, because the write rule refers to the session for as
  // long as exchange_entries runs.
  auto job = [&state, session = std::move(*caller), req = std::move(*body)] {
    return exchange_entries(state, session, req, true, captain_write_rule(session));
  };
  JobResult<ExchangeResult> result;
  if (state.runtime) {
    result = co_await state.runtime->run_blocking(std::move(job));
  } else {
    result = job();
  }
  if (!result)
    co_return problem_reply(status::internal_server_error, "Captain exchange task failed: " + result.error());
  // There are two layers of failure: the outer one means the job did not complete, the inner one
  // carries the exchange's own refusal, already a finished response.
  if (!*result) co_return std::move(result->error());
  co_return http::json_reply(status::ok, std::move(**result));
}

}  // namespace vanto

/*
 * Lets a device join the hosted competition with a typed code and serves the pages around that
 * step. A join passes the body reader and the attempt limiter, then a job matches the code,
 * creates and saves a session and builds the reply text; the handler turns the outcome into a
 * status. All handlers work on the competition data behind the vault's lock, and the two GET
 * handlers copy what they need under it and write the JSON text afterwards.
 */
#include "local_server/join_routes.h"

#include "common/app_version.h"
#include "common/diag_log.h"
#include "common/json/writer.h"
#include "common/runtime.h"
#include "local_server/admission.h"
#include "local_server/http/json_body.h"
#include "local_server/lan_replies.h"
#include "local_server/local_server_status.h"
#include "local_server/session_create.h"

namespace vanto {

namespace {

using http::bh::status;

// The official's label: the first referee object with that `id`; its
// non-empty `name`, else its `email` (even empty), else "Referee".
std::string official_label(const LocalServerMeta& meta, std::string_view official_id) {
  for (const json::Value& r : meta.referees) {
    const json::Value* id = r.find("id");
    if (!id || !id->is_string() || id->as_string() != official_id) continue;
    const json::Value* name = r.find("name");
    if (name && name->is_string() && !name->as_string().empty()) return std::string(name->as_string());
    const json::Value* email = r.find("email");
    if (email && email->is_string()) return std::string(email->as_string());
    return "Referee";
  }
  return "Referee";
}

// official_id is set only for a referee's personal code; the fallback label and the reply's
// official field depend on that.
struct CodeMatch {
  Role role;
  std::optional<std::string> official_id;
};

// The first stored code equal to `code`, in the order organizer, desk,
// display, referees. Every comparison takes the same time wherever the
// codes differ, and all of them are made.
std::optional<CodeMatch> match_code(const SessionStore& store, const std::string& code) {
  // A code that normalize_code leaves at another length is refused before any stored code is
  // looked at.
  if (code.size() != kCodeLength) return std::nullopt;
  std::optional<CodeMatch> found;
  const auto consider = [&](const std::string& stored, Role role, const std::string* official) {
    const bool equal = stored.size() == kCodeLength && tokens_equal(stored, code);
    // Keeps the first match while the later calls still run, so a code stored for both the desk
    // and a referee gives the desk role.
    if (equal && !found) found = CodeMatch{role, official ? std::optional(*official) : std::nullopt};
  };
  consider(store.joinCodes.organizer, Role::organizer, nullptr);
  consider(store.joinCodes.desk, Role::desk, nullptr);
  consider(store.joinCodes.display, Role::display, nullptr);
  for (const auto& [official, stored] : store.refereeCodes) consider(stored, Role::referee, &official);
  return found;
}

}  // namespace

JoinOutcome join_with_code_job(LanServerState& state, const JoinRequest& request) {
  std::string reply;
  {
    // Held from the match to the end of the save, so no other holder of the lock can change codes
    // or sessions in between.
    auto c = state.vault->lock();
    const std::optional<CodeMatch> match = match_code(c->sessions, normalize_code(request.code));
    if (!match) return std::nullopt;
    std::optional<std::string> label_of_official;
    if (match->official_id) label_of_official = official_label(c->meta, *match->official_id);
    // A blank typed label gives the official's label or the role's name.
    std::string label = request.label;
    // Trimming serves only this test: a label with text in it goes on as typed, outer blanks
    // included. For a label of two blanks, a referee's personal code gives the official's label
    // and the desk code the desk's display name.
    if (trimmed_label(label).empty()) {
      label = label_of_official ? *label_of_official : std::string(role_display_name(match->role));
    }
    const Session session = create_session(c->sessions, c->meta.hostAccount, match->role, label, match->official_id);
    // A failed write is only logged; the join goes on and the device still gets its token.
    if (auto saved = write_sessions_json(c->folder, c->sessions); !saved) {
      log_diag_event(DiagLevel::warn, "local_server_save_sessions_failed",
                     json::Object{{"error", json::Value(saved.error())}});
    }
    JoinReply joined{.token = session.token,
                     .peerId = session.peerId,
                     .role = session.role,
                     .competitionId = c->meta.competitionId,
                     .competitionName = competition_name(c->meta),
                     .devicePrefix = session.devicePrefix,
                     .official = std::nullopt};
    // Reading session.officialId unchecked relies on create_session keeping the official id it was
    // given.
    if (label_of_official) joined.official = JoinedOfficial{*session.officialId, *label_of_official};
    reply = json::record_text(joined);
  }
  // Comes after the block above has released the lock.
  state.notify("session");
  return reply;
}

boost::asio::awaitable<http::Response> handle_lan_info(LanServerState& state, const http::Request&) {
  json::Object info;
  {
    auto c = state.vault->lock();
    info = json::Object{
        {"competitionId", json::Value(c->meta.competitionId)},
        {"competitionName", json::Value(competition_name(c->meta))},
        {"displayPublic", json::Value(c->sessions.displayPublic)},
        {"hostVersion", json::Value(app_version())},
        {"metaVersion", json::Value(static_cast<unsigned long long>(c->meta.metaVersion))},
    };
  }
  co_return http::json_reply(status::ok, json::to_compact(json::Value(std::move(info))));
}

boost::asio::awaitable<http::Response> handle_lan_join(LanServerState& state, const http::Request& request) {
  auto body = http::read_json_body<JoinRequest>(request);
  if (!body) co_return std::move(body.error());
  // Begun once the body has parsed and before the job starts, so an address out of attempts never
  // gets its code compared.
  std::optional<AttemptLimiter::Attempt> attempt = state.attempts.begin_attempt(client_ip(request));
  if (!attempt) co_return problem_reply(status::too_many_requests, "Too many join attempts; wait a minute");

  JobResult<JoinOutcome> outcome;
  if (state.runtime) {
    // The body is moved into the job and must not be read after this; state is held by reference
    // and has to outlive the job.
    auto job = [&state, req = std::move(*body)] { return join_with_code_job(state, req); };
    outcome = co_await state.runtime->run_blocking(std::move(job));
  } else {
    outcome = join_with_code_job(state, *body);
  }
  // The outer result tells whether the job ran, the inner optional whether a code matched. A job
  // that fails returns here without marking the attempt as failed.
  if (!outcome) co_return problem_reply(status::internal_server_error, "Join task failed: " + outcome.error());
  if (!*outcome) {
    attempt->failed();
    co_return problem_reply(status::unauthorized, "Invalid or expired join code");
  }
  co_return http::json_reply(status::ok, std::move(**outcome));
}

boost::asio::awaitable<http::Response> handle_referee_portal(LanServerState& state, const http::Request& request) {
  auto caller = require_session(state, request, {Role::organizer, Role::desk, Role::referee});
  if (!caller) co_return std::move(caller.error());
  // The id is read unchecked, which relies on the route's pattern containing {id}.
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  json::Object portal;
  {
    auto c = state.vault->lock();
    const LocalServerMeta& meta = c->meta;
    // A referee gets an empty payments object, the organizer and the desk the stored one. The id
    // under "me" is the official's when the session has one, else its peerId.
    portal = json::Object{
        {"competition",
         json::Object{{"id", json::Value(meta.competitionId)}, {"name", json::Value(competition_name(meta))}}},
        {"desk", json::Value(caller->role == Role::desk)},
        {"devicePrefix", json::Value(caller->devicePrefix)},
        {"events", json::Value(json::Array(meta.events))},
        {"me", json::Object{{"id", json::Value(caller->officialId.value_or(caller->peerId))},
                            {"label", json::Value(caller->label)}}},
        {"payments", caller->role == Role::referee ? json::Value(json::Object{}) : meta.payments},
    };
  }
  co_return http::json_reply(status::ok, json::to_compact(json::Value(std::move(portal))));
}

}  // namespace vanto

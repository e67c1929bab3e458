#include "local_server/log_exchange.h"

#include "common/json/writer.h"
#include "common/utc_time.h"
#include "local_server/admission.h"
#include "local_server/entry_rules.h"
#include "local_server/http/json_body.h"
#include "local_server/lan_replies.h"

namespace vanto {

namespace {

using http::bh::status;

// Keys in the order at, id, key, replaces, value; the value's objects are
// already sorted in its canonical text.
void write_entry_object(json::Writer& w, const Entry& e) {
  w.begin_object();
  w.key("at");
  w.string(e.at);
  w.key("id");
  w.string(e.id);
  w.key("key");
  w.string(e.key);
  w.key("replaces");
  w.begin_array();
  for (const std::string& r : e.replaces) w.string(r);
  w.end_array();
  w.key("value");
  w.raw(e.value.text());
  w.end_object();
}

std::string reply_text(const std::vector<Entry>& entries, const std::vector<std::string>& events, std::uint64_t next,
                       const std::vector<std::string>& refused) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("entries");
  w.begin_array();
  for (const Entry& e : entries) write_entry_object(w, e);
  w.end_array();
  w.key("events");
  w.begin_array();
  for (const std::string& id : events) w.string(id);
  w.end_array();
  w.key("next");
  w.unsigned_integer(next);
  w.key("refused");
  w.begin_array();
  for (const std::string& id : refused) w.string(id);
  w.end_array();
  w.end_object();
  return out;
}

// The session the caller's token named. Every host session has the peer id
// "host", so the token, not the peer id, tells them apart.
Session* session_of(SessionStore& store, const Session& caller) {
  for (Session& s : store.sessions) {
    if (tokens_equal(s.token, caller.token)) return &s;
  }
  return nullptr;
}

// The referee route admits desks and referees too, and redacts for them.
boost::asio::awaitable<http::Response> handle_exchange(LanServerState& state, const http::Request& request,
                                                       bool referee_route) {
  auto body = http::read_json_body<ExchangeRequest>(request);
  if (!body) co_return std::move(body.error());
  auto caller = referee_route ? require_session(state, request, {Role::organizer, Role::desk, Role::referee})
                              : require_session(state, request, {Role::organizer});
  if (!caller) co_return std::move(caller.error());
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  const bool redact = referee_route && caller->role != Role::organizer;

  JobResult<ExchangeResult> result;
  if (state.runtime) {
    auto job = [&state, session = std::move(*caller), req = std::move(*body), redact] {
      return exchange_entries(state, session, req, redact);
    };
    result = co_await state.runtime->run_blocking(std::move(job));
  } else {
    result = exchange_entries(state, *caller, *body, redact);
  }
  if (!result) co_return problem_reply(status::internal_server_error, "Log exchange task failed: " + result.error());
  if (!*result) co_return std::move(result->error());
  co_return http::json_reply(status::ok, std::move(**result));
}

}  // namespace

ExchangeResult exchange_entries(LanServerState& state, const Session& caller, const ExchangeRequest& request,
                                bool redact) {
  const WriteRule by_role = [&caller](CompetitionState& c,
                                      const ExchangeRequest&) -> std::expected<EntryCheck, http::Response> {
    return [&caller, &permissions = c.meta.refereePermissions](const Entry& e) {
      return role_may_write(caller, permissions, e.key);
    };
  };
  return exchange_entries(state, caller, request, redact, by_role);
}

ExchangeResult exchange_entries(LanServerState& state, const Session& caller, const ExchangeRequest& request,
                                bool redact, const WriteRule& rule) {
  if (request.entries.size() > kMaxExchangeEntries) {
    return std::unexpected(problem_reply(status::bad_request, "Too many entries in one exchange"));
  }
  std::size_t appended = 0;
  std::uint64_t position = 0;
  std::string reply;
  {
    auto c = state.vault->lock();
    auto may_write = rule(*c, request);
    if (!may_write) return std::unexpected(std::move(may_write.error()));
    std::vector<Entry> accepted;
    std::vector<std::string> refused;
    for (const Entry& e : request.entries) {
      if (is_valid_entry(e) && entry_belongs_to_session(caller, e.id) && (*may_write)(e)) {
        accepted.push_back(e);
      } else {
        refused.push_back(e.id);
      }
    }
    auto added = append_entries(*c, std::move(accepted));
    if (!added) {
      return std::unexpected(problem_reply(status::internal_server_error, "Could not persist log: " + added.error()));
    }
    appended = *added;
    if (appended > 0) {
      if (Session* s = session_of(c->sessions, caller)) {
        s->entriesWritten += appended;
        s->lastSeenAt = utc_now_iso();
      }
    }
    std::erase_if(refused, [&](const std::string& id) { return c->log.contains(id); });
    const EntryList& log = c->log.entries();
    position = log.size();
    std::vector<Entry> tail;
    if (request.after < position) tail.assign(log.at(request.after), log.end());
    if (redact) redact_entries(tail);
    reply = reply_text(tail, collect_object_ids(c->meta.events), position, refused);
  }
  if (appended > 0) {
    // The counters follow within the saver's interval; the entries are on disk already.
    state.sessions_saver.changed(state.runtime, state.vault);
    state.broadcast(LanLogEvent{position});
    state.notify("log");
  }
  return reply;
}

boost::asio::awaitable<http::Response> handle_organizer_log_exchange(LanServerState& state,
                                                                     const http::Request& request) {
  return handle_exchange(state, request, false);
}

boost::asio::awaitable<http::Response> handle_referee_log_exchange(LanServerState& state,
                                                                   const http::Request& request) {
  return handle_exchange(state, request, true);
}

}  // namespace vanto

#include "local_server/log_exchange.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/utc_time.h"
#include "local_server/admission.h"
#include "local_server/entry_rules.h"
#include "local_server/http/json_body.h"
#include "local_server/lan_replies.h"
#include "vault/entry_log.h"

namespace vanto {

namespace {

using http::bh::status;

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

namespace {

struct PendingExchange : ExchangeGroups::Item {
  PendingExchange(const Session& c, const ExchangeRequest& r, bool d, const WriteRule& w)
      : caller(c), request(r), redact(d), rule(w), devicePrefix(c.devicePrefix) {}
  const Session& caller;
  const ExchangeRequest& request;
  const bool redact;
  const WriteRule& rule;
  std::optional<ExchangeResult> result;  // set early only for a refusal
  std::string devicePrefix;              // the caller's, read again under the lock
  std::vector<Entry> accepted;
  std::vector<std::string> refused;
  std::size_t appended = 0;
};

// The ids an exchange's entries carry, with their keys, for the check that
// an entry replaces only entries of its own key. Empty when no entry names
// any.
std::unordered_map<std::string_view, std::string_view> request_keys(const ExchangeRequest& request) {
  std::unordered_map<std::string_view, std::string_view> keys;
  const bool any =
      std::any_of(request.entries.begin(), request.entries.end(), [](const Entry& e) { return !e.replaces.empty(); });
  if (!any) return keys;
  for (const Entry& e : request.entries) keys.emplace(e.id, e.key);
  return keys;
}

// No id in `e`'s replaces is that of an entry of another key, in the log or
// in the same request: a writer may unseat only values of the key it writes.
bool replaces_only_its_key(const CompetitionState& c, const Entry& e,
                           const std::unordered_map<std::string_view, std::string_view>& sent) {
  for (const std::string& id : e.replaces) {
    if (auto logged = c.log.find(id); logged && logged->key != e.key) return false;
    if (auto it = sent.find(id); it != sent.end() && it->second != e.key) return false;
  }
  return true;
}

// How many of `p`'s accepted entries are new to the log and to the group
// before it (`seen`): those the append adds for it.
std::size_t count_new(const CompetitionState& c, const PendingExchange& p, std::unordered_set<std::string>& seen) {
  std::size_t n = 0;
  for (const Entry& e : p.accepted) {
    if (!c.log.contains(e.id) && seen.insert(e.id).second) ++n;
  }
  return n;
}

// One group of exchanges under one hold of the competition's lock: every
// accepted entry in one append (one sync), then each reply from the log as
// it then stands. When the shared append fails, each exchange is appended
// on its own, so that one exchange's refusal is not another's.
void run_exchange_group(LanServerState& state, const std::vector<ExchangeGroups::Item*>& items) {
  std::vector<PendingExchange*> group;
  for (ExchangeGroups::Item* item : items) group.push_back(static_cast<PendingExchange*>(item));
  std::size_t appended = 0;
  std::uint64_t position = 0;
  {
    auto c = state.vault->lock();
    std::vector<Entry> all;
    std::unordered_set<std::string> seen;
    for (PendingExchange* p : group) {
      auto may_write = p->rule(*c, p->request);
      if (!may_write) {
        p->result = std::unexpected(std::move(may_write.error()));
        continue;
      }
      // The session as it stands now: a rename of device prefixes may have
      // moved it since the request was admitted.
      if (const Session* now = session_of(c->sessions, p->caller)) p->devicePrefix = now->devicePrefix;
      Session owner = p->caller;
      owner.devicePrefix = p->devicePrefix;
      const auto sent = request_keys(p->request);
      for (const Entry& e : p->request.entries) {
        if (is_valid_entry(e) && entry_belongs_to_session(owner, e.id) && replaces_only_its_key(*c, e, sent) &&
            (*may_write)(e) && value_fits_log(e)) {
          p->accepted.push_back(e);
        } else {
          p->refused.push_back(e.id);
        }
      }
      p->appended = count_new(*c, *p, seen);
      all.insert(all.end(), p->accepted.begin(), p->accepted.end());
    }
    auto added = append_entries(*c, std::move(all));
    if (!added && group.size() > 1) {
      for (PendingExchange* p : group) {
        if (p->result) continue;
        std::unordered_set<std::string> own;
        p->appended = count_new(*c, *p, own);
        auto alone = append_entries(*c, p->accepted);
        if (!alone) {
          p->result =
              std::unexpected(problem_reply(status::internal_server_error, "Could not persist log: " + alone.error()));
        }
      }
    } else if (!added) {
      group.front()->result =
          std::unexpected(problem_reply(status::internal_server_error, "Could not persist log: " + added.error()));
    }
    position = c->log.size();
    const std::vector<std::string> event_ids = collect_object_ids(c->meta.events);
    const EntryList& log = c->log.entries();
    for (PendingExchange* p : group) {
      if (p->result) continue;
      if (p->appended > 0) {
        appended += p->appended;
        if (Session* s = session_of(c->sessions, p->caller)) {
          s->entriesWritten += p->appended;
          s->lastSeenAt = utc_now_iso();
        }
      }
      std::erase_if(p->refused, [&](const std::string& id) { return c->log.contains(id); });
      ExchangeReply reply{{}, event_ids, position, std::move(p->refused), p->devicePrefix, c->sessions.prefixRenames};
      if (p->request.after < position) {
        reply.entries.reserve(position - p->request.after);
        for (auto it = log.at(p->request.after); it != log.end(); ++it) reply.entries.push_back((*it).to_entry());
      }
      if (p->redact) redact_entries(reply.entries);
      p->result = json::canonical_record_text(reply);
    }
  }
  if (appended > 0) {
    // The counters follow within the saver's interval; the entries are on disk already.
    state.sessions_saver.changed(state.runtime, state.vault);
    state.broadcast(LanLogEvent{position});
    state.notify("log");
  }
}

}  // namespace

ExchangeResult exchange_entries(LanServerState& state, const Session& caller, const ExchangeRequest& request,
                                bool redact, const WriteRule& rule) {
  if (request.entries.size() > kMaxExchangeEntries) {
    return std::unexpected(problem_reply(status::bad_request, "Too many entries in one exchange"));
  }
  PendingExchange mine(caller, request, redact, rule);
  state.exchange_groups.run(
      mine, [&state](const std::vector<ExchangeGroups::Item*>& group) { run_exchange_group(state, group); });
  if (mine.failed || !mine.result) {
    return std::unexpected(problem_reply(status::internal_server_error, "Log exchange task failed"));
  }
  return std::move(*mine.result);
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

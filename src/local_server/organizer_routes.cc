/*
 * Answers an organizer device's reads with JSON copied from the hosted competition's metadata.
 * Each handler passes the session gate first, and those whose path carries a competition id
 * compare it with the hosted one before they lock the vault. Metadata is copied inside a short
 * block that holds the competition's lock, and a successful reply is turned into text after that
 * block ends. No handler awaits anything, so none can be suspended while it holds the lock.
 */
#include "local_server/organizer_routes.h"

#include "common/json/value.h"
#include "common/json/writer.h"
#include "local_server/admission.h"
#include "local_server/event_identity.h"
#include "local_server/lan_replies.h"

namespace vanto {

namespace {

using http::bh::status;

http::Response json_ok(json::Object body) {
  return http::json_reply(status::ok, json::to_compact(json::Value(std::move(body))));
}

json::Value age_categories() {
  json::Array list;
  list.reserve(AGE_CATEGORIES.size());
  for (std::string_view c : AGE_CATEGORIES) list.emplace_back(c);
  return json::Value(std::move(list));
}

}  // namespace

boost::asio::awaitable<http::Response> handle_competition_list(LanServerState& state, const http::Request& request) {
  auto caller = require_session(state, request, {Role::organizer});
  if (!caller) co_return std::move(caller.error());
  json::Array competitions;
  {
    auto c = state.vault->lock();
    competitions.push_back(c->meta.competition);
  }
  co_return json_ok(
      json::Object{{"competitions", json::Value(std::move(competitions))}, {"refereeing", json::Value(json::Array{})}});
}

boost::asio::awaitable<http::Response> handle_competition_get(LanServerState& state, const http::Request& request) {
  auto caller = require_session(state, request, {Role::organizer});
  if (!caller) co_return std::move(caller.error());
  // The parameter is dereferenced unchecked, so the handler must be bound to a route that has an
  // {id}.
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  json::Object reply{{"categories", age_categories()}};
  {
    auto c = state.vault->lock();
    reply.insert_or_assign("competition", c->meta.competition);
    // Array(...) copies the stored list, so moving the reply later leaves the metadata intact.
    reply.insert_or_assign("events", json::Value(json::Array(c->meta.events)));
    reply.insert_or_assign("organisers", json::Value(json::Array(c->meta.organisers)));
    reply.insert_or_assign("referees", json::Value(json::Array(c->meta.referees)));
  }
  co_return json_ok(std::move(reply));
}

boost::asio::awaitable<http::Response> handle_event_get(LanServerState& state, const http::Request& request) {
  auto caller = require_session(state, request, {Role::organizer});
  if (!caller) co_return std::move(caller.error());
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  json::Object reply{{"bf", json::Value(false)}};
  {
    auto c = state.vault->lock();
    // The result points into the locked metadata, so it may be used only inside this block; the
    // reply takes its own copy below.
    const json::Value* event = find_object_by_id(c->meta.events, *request.param("event"));
    // Returning from here also releases the lock, as the guard goes out of scope.
    if (!event) co_return http::json_reply(status::not_found, "{}");
    reply.insert_or_assign("competition", c->meta.competition);
    reply.insert_or_assign("event", *event);
    reply.insert_or_assign("events", json::Value(json::Array(c->meta.events)));
    reply.insert_or_assign("referees", json::Value(json::Array(c->meta.referees)));
  }
  co_return json_ok(std::move(reply));
}

boost::asio::awaitable<http::Response> handle_venues(LanServerState& state, const http::Request& request) {
  auto caller = require_session(state, request, {Role::organizer});
  if (!caller) co_return std::move(caller.error());
  // Nothing is read from the competition, so no lock is needed, yet the session gate still
  // applies.
  co_return json_ok(json::Object{{"venues", json::Value(json::Array{})}});
}

}  // namespace vanto

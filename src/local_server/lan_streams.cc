/*
 * Feeds LAN devices from the run's event channel and takes in the page's pushes of the piste
 * board. A stream handler checks access, builds the opening event from current state, and wraps a
 * subscription in a source that turns channel messages into SSE events through one of the two
 * translate functions. A push replaces the board and broadcasts it, so new streams read it from
 * the state and open ones get it from the channel. The one-off feed shares the board stream's
 * access check and text.
 */
#include "local_server/lan_streams.h"

#include "common/json/writer.h"
#include "local_server/admission.h"
#include "local_server/lan_replies.h"

namespace vanto {

namespace {

using http::bh::status;

std::string pistes_text(const std::string& title, const json::Value& pistes) {
  return json::to_compact(json::Value(json::Object{{"pistes", pistes}, {"title", json::Value(title)}}));
}

// Title and pistes are rendered under one lock, so a push cannot pair a new title with an old
// board.
std::string board_text(PistesFeed& feed) {
  std::lock_guard lock(feed.mutex);
  return pistes_text(feed.title, feed.pistes);
}

// The stream's source: `first`, then what `translate` makes of each message,
// until the channel closes or `translate` says the stream ends.
template <class Translate>
http::EventSource stream_source(LanEventReceiver receiver, http::SseEvent first, Translate translate) {
  struct Pump {
    LanEventReceiver receiver;
    std::optional<http::SseEvent> first;
    bool ends = false;
  };
  // Shared, since the returned closure is called once per event and each copy of it must go on
  // from the same receiver, `first` and `ends`.
  auto pump = std::make_shared<Pump>(Pump{std::move(receiver), std::move(first)});
  return [pump, translate]() -> boost::asio::awaitable<std::optional<http::SseEvent>> {
    // Given out by the first call alone; the exchange leaves nothing behind, so the next call
    // waits on the channel.
    if (pump->first) co_return std::exchange(pump->first, std::nullopt);
    // Checked before receiving, not right after `translate`: the call that sets `ends` still
    // returns its last event, and the following call yields nothing, which ends the stream.
    while (!pump->ends) {
      LanReceived r = co_await pump->receiver.receive();
      if (r.closed) break;
      if (!r.event) continue;  // a gap: go on with the oldest kept
      // Nothing from `translate` means the message is not for this stream, so the loop waits for
      // the next one.
      if (auto e = translate(*r.event, pump->ends)) co_return e;
    }
    co_return std::nullopt;
  };
}

// The query is read first: a repeated `token` is the query reader's
// refusal, whatever the competition.
std::expected<std::optional<std::string>, http::Response> check_pistes_access(LanServerState& state,
                                                                              const http::Request& request) {
  auto token = extract_token_query(request);
  if (!token) return std::unexpected(std::move(token.error()));
  // The dereference relies on the route having an `id` parameter.
  if (*request.param("id") != state.competitionId) return std::unexpected(gone_reply());
  // Yields the peer id of the session that let the board in, or nothing for a public display.
  return check_display_access(*state.vault, request, *token);
}

}  // namespace

// The events carry numbers, not the log entries or the metadata themselves: position 42 is written
// as {"position":42}.
std::optional<http::SseEvent> log_stream_events(const LanEvent& event, const std::string& peer_id, bool& ends) {
  if (const auto* log = std::get_if<LanLogEvent>(&event)) {
    return http::SseEvent{"log", R"({"position":)" + std::to_string(log->position) + "}"};
  }
  if (const auto* meta = std::get_if<LanMetaEvent>(&event)) {
    return http::SseEvent{"meta", R"({"metaVersion":)" + std::to_string(meta->metaVersion) + "}"};
  }
  // Another device's revocation falls through to nothing and the stream goes on.
  if (const auto* revoked = std::get_if<LanRevokedEvent>(&event); revoked && revoked->peerId == peer_id) {
    // A revoked device must not go on hearing of the competition.
    ends = true;
    return http::SseEvent{"revoked", "{}"};
  }
  return std::nullopt;
}

std::optional<http::SseEvent> pistes_stream_events(const LanEvent& event, const std::optional<std::string>& peer_id,
                                                   bool& ends) {
  if (const auto* p = std::get_if<LanPistesEvent>(&event))
    return http::SseEvent{"pistes", pistes_text(p->title, p->pistes)};
  // Without a peer id the display was public, so no revocation ends the stream.
  if (const auto* revoked = std::get_if<LanRevokedEvent>(&event); revoked && peer_id && revoked->peerId == *peer_id) {
    // A board let in by its session sees the hall no longer once it is revoked.
    ends = true;
    return http::SseEvent{"revoked", "{}"};
  }
  return std::nullopt;
}

boost::asio::awaitable<http::Response> handle_log_stream(LanServerState& state, const http::Request& request) {
  auto query_token = extract_token_query(request);
  if (!query_token) co_return std::move(query_token.error());
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  // A bearer token wins over the query's, which serves only when there is no bearer token.
  std::optional<std::string> token = bearer_token(request);
  if (!token) token = *query_token;
  if (!token) co_return problem_reply(status::unauthorized, "Missing session token");
  std::string peer_id;
  std::string first;
  {
    // The braces end the lock before the stream starts. Both numbers are read under it, so they
    // belong to the same moment.
    auto c = state.vault->lock();
    const std::optional<Session> session = find_session_by_token(*c, *token);
    if (!session) co_return problem_reply(status::unauthorized, "Session expired or revoked");
    peer_id = session->peerId;
    first = R"({"metaVersion":)" + std::to_string(c->meta.metaVersion) + R"(,"position":)" +
            std::to_string(c->log.size()) + "}";
  }
  // The peer id is captured by value, because the translator lives on in the stream after this
  // handler has returned.
  auto translate = [peer_id](const LanEvent& e, bool& ends) { return log_stream_events(e, peer_id, ends); };
  co_return http::event_stream(
      stream_source(subscribe_lan_events(state.events), http::SseEvent{"log", std::move(first)}, translate));
}

boost::asio::awaitable<http::Response> handle_pistes_stream(LanServerState& state, const http::Request& request) {
  auto admitted = check_pistes_access(state, request);
  if (!admitted) co_return std::move(admitted.error());
  std::string first = board_text(state.pistes);
  auto translate = [peer_id = std::move(*admitted)](const LanEvent& e, bool& ends) {
    return pistes_stream_events(e, peer_id, ends);
  };
  co_return http::event_stream(
      stream_source(subscribe_lan_events(state.events), http::SseEvent{"pistes", std::move(first)}, translate));
}

boost::asio::awaitable<http::Response> handle_pistes_feed(LanServerState& state, const http::Request& request) {
  if (auto ok = check_pistes_access(state, request); !ok) co_return std::move(ok.error());
  http::Response r = http::json_reply(status::ok, board_text(state.pistes));
  // The board changes with each push, so a cached copy could show an old one.
  r.reply.set(http::bh::field::cache_control, "no-store");
  co_return r;
}

CommandResult local_server_push_pistes(LocalServerManager& local_server, std::string competitionId, std::string title,
                                       json::Value pistes) {
  // The manager's lock is held throughout, so the run cannot be swapped between the check and the
  // broadcast, and pushes go out in the order they were stored.
  return local_server.with_state([&](std::optional<RunningLocalServer>& running) -> CommandResult {
    if (!running || !running->state || running->state->competitionId != competitionId) return null_result();
    LanServerState& state = *running->state;
    {
      std::lock_guard lock(state.pistes.mutex);
      // Copied, not moved, because the broadcast below still needs both values.
      state.pistes.title = title;
      state.pistes.pistes = pistes;
    }
    state.broadcast(LanPistesEvent{std::move(title), std::move(pistes)});
    return null_result();
  });
}

}  // namespace vanto

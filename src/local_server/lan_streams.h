// The event streams of LAN devices and the piste board.
//
//   GET /api/lan/competitions/{id}/stream         any live session (bearer or ?token=)
//   GET /api/lan/competitions/{id}/pistes/stream  display access
//   GET /api/lan/competitions/{id}/pistes         display access; the board once
//
// The log stream opens with "log" {metaVersion, position}, then carries
// "log" {position} and "meta" {metaVersion}; when its own session is revoked
// it writes "revoked" {} and ends. The pistes stream opens with the current
// board and carries every push; one that a session let in (the display not
// public) ends the same way when that session is revoked. Messages a stream
// missed are skipped. A repeated `token` parameter is refused (400) before
// the competition id is looked at.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "common/command_result.h"
#include "local_server/http/request.h"
#include "local_server/http/response.h"
#include "local_server/lan_server_state.h"
#include "local_server/local_server_manager.h"

namespace vanto {

// What one message means on a log stream opened by `peer_id`: an event to
// write, or nothing. `ends` is set after the stream's own revocation.
std::optional<http::SseEvent> log_stream_events(const LanEvent& event, const std::string& peer_id, bool& ends);
// The same on a pistes stream let in by the session of `peer_id` (nothing:
// the display was public).
std::optional<http::SseEvent> pistes_stream_events(const LanEvent& event, const std::optional<std::string>& peer_id,
                                                   bool& ends);

boost::asio::awaitable<http::Response> handle_log_stream(LanServerState& state, const http::Request& request);
boost::asio::awaitable<http::Response> handle_pistes_stream(LanServerState& state, const http::Request& request);
boost::asio::awaitable<http::Response> handle_pistes_feed(LanServerState& state, const http::Request& request);

// Replaces the board of the running server and sends it to the pistes
// streams; does nothing when no server runs or another competition is
// hosted. Replies null.
CommandResult local_server_push_pistes(LocalServerManager& local_server, std::string competitionId, std::string title,
                                       json::Value pistes);

}  // namespace vanto

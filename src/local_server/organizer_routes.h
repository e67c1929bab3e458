// The read routes an organizer device runs the web application on, answered
// from the hosted competition's metadata as the web service would answer
// them. Every route needs an organizer session (admission.h's refusals come
// first); the ones with `{id}` then answer 404 {"gone": true} for another
// competition.
//
//   GET /api/competitions                        {"competitions": [the competition], "refereeing": []}
//   GET /api/competitions/{id}                   {"categories", "competition", "events", "organisers", "referees"}
//   GET /api/competitions/{id}/events/{event}    {"bf": false, "competition", "event", "events", "referees"};
//                                                404 {} when no event has that id
//   GET /api/venues                              {"venues": []}
//
// The stored values are sent as they are. The competition's lock is held
// only while they are copied, so a reply shows one moment of the metadata.
#pragma once

#include <array>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "local_server/http/request.h"
#include "local_server/http/response.h"
#include "local_server/lan_server_state.h"

namespace vanto {

// The age categories an event may be given, in the order the form lists them.
inline constexpr std::array<std::string_view, 17> AGE_CATEGORIES = {
    "Senior",  "Junior",  "Cadet",      "Under 15",   "Under 14",   "Under 13",   "Under 12", "Under 11", "Under 10",
    "Under 9", "Veteran", "Veteran 40", "Veteran 50", "Veteran 60", "Veteran 70", "Novice",   "Open",
};

boost::asio::awaitable<http::Response> handle_competition_list(LanServerState& state, const http::Request& request);
boost::asio::awaitable<http::Response> handle_competition_get(LanServerState& state, const http::Request& request);
boost::asio::awaitable<http::Response> handle_event_get(LanServerState& state, const http::Request& request);
boost::asio::awaitable<http::Response> handle_venues(LanServerState& state, const http::Request& request);

}  // namespace vanto

// The two metadata changes an organizer device may make on the LAN without
// the web service: adding an event and changing an event's age category.
//
//   POST /api/competitions/{id}   multipart/form-data; organizer sessions
//
// Fields read: "action" ("add" or "rename", exactly), "id", "weapon",
// "gender", "category", "mode", "participants", "format"; others are
// ignored, a repeated one keeps its last value. An applied change is added
// to the metadata, queued as a PendingMetaOp for the page to replay to the
// web service, raises metaVersion by one and is written to meta.json under
// the competition's lock; once the lock is released a Meta event goes to
// every LAN event stream and the page is told "meta".
//
// Replies (status, body):
//   200 {"done":"added","id":<event id>}
//   200 {"done":"changed"}        (also for a rename of an id no event has:
//                                  then nothing changes)
//   400 "Choose weapon, gender and age category"
//   400 "Give the age category"
//   400 "This competition already has that event"
//   400 "This action requires a connection to vanto on the host laptop"
//   500 "Could not persist metadata: <why>"   (memory keeps the change; no
//                                              event, no notification)
//   500 "Metadata update task failed: <why>"
// and before them the multipart reader's plain-text refusals (a body that
// cannot be read whole changes nothing), the session gate's and 404 gone.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "local_server/http/request.h"
#include "local_server/http/response.h"
#include "local_server/lan_server_state.h"

namespace vanto {

// An age category is 1 to this many characters (Unicode scalar values)
// once trimmed.
inline constexpr std::size_t kMaxCategoryChars = 40;

using ActionFields = std::map<std::string, std::string>;

// The 200 reply's JSON text, or the refusal.
using ActionResult = std::expected<std::string, http::Response>;

// Applies one action to the hosted competition. A supplied event id is kept
// only when it has the UUID layout and no event has it yet; otherwise a
// fresh UUID is the id. Takes the competition's lock; blocks on the file
// write.
ActionResult apply_competition_action(LanServerState& state, const ActionFields& fields);

boost::asio::awaitable<http::Response> handle_competition_action(LanServerState& state, const http::Request& request);

}  // namespace vanto

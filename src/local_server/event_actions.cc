/*
 * Turns a multipart form into one change of the hosted competition's event list. The handler reads
 * the body, checks the session and the competition id, then runs apply_competition_action through
 * the runtime, or in place when there is none. Under the lock, add_event or rename_event checks
 * the fields, edits the list, queues the matching operation and has commit_change write the file.
 * The new version travels back through an out-parameter that stays empty after a refusal or a
 * failed write, and this decides whether streams and page are told.
 */
#include "local_server/event_actions.h"

#include <optional>
#include <string_view>
#include <utility>

#include "common/diag_log.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/utf8.h"
#include "local_server/admission.h"
#include "local_server/event_identity.h"
#include "local_server/http/multipart.h"
#include "local_server/lan_replies.h"
#include "local_server/uuid.h"
#include "vault/competition_meta.h"

namespace vanto {

namespace {

using http::bh::status;

constexpr std::string_view kNeedsHost = "This action requires a connection to vanto on the host laptop";
constexpr std::string_view kDuplicate = "This competition already has that event";
constexpr std::string_view kEventGone = "That event is no longer in this competition.";

// An absent field and an empty one look the same here. The view points into `fields`, so it must
// not outlive the map.
std::string_view text_field(const ActionFields& fields, const std::string& name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string_view() : std::string_view(it->second);
}

// Keeps an absent field distinct from an empty one, as the optional parameters of
// parse_event_format expect.
std::optional<std::string_view> optional_field(const ActionFields& fields, const std::string& name) {
  auto it = fields.find(name);
  if (it == fields.end()) return std::nullopt;
  return std::string_view(it->second);
}

// Scalar values of valid UTF-8: every byte that does not continue a sequence.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    // Continuation bytes have the form 10xxxxxx. An "é" is 0xC3 0xA9: 0xA9 & 0xC0 is 0x80 and is
    // skipped, so the two bytes count as one character.
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
  }
  return n;
}

// Expects text that is already trimmed, so a category of nothing but whitespace arrives empty and
// is refused. The limit counts characters, so 40 two-byte letters (80 bytes) still pass.
bool is_category(std::string_view trimmed) { return !trimmed.empty() && char_count(trimmed) <= kMaxCategoryChars; }

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> options) {
  for (std::string_view o : options) {
    if (text == o) return true;
  }
  return false;
}

// The supplied id when it looks like a UUID that is not taken: a device
// choosing an id already in use would make two events one.
std::string event_id_for(std::string_view supplied, const std::vector<json::Value>& events) {
  if (has_uuid_layout(supplied) && !find_object_by_id(events, supplied)) return std::string(supplied);
  return new_uuid_v4();
}

http::Response refusal(std::string_view problem) { return problem_reply(status::bad_request, problem); }

// Raises metaVersion and writes meta.json; on success the new metaVersion.
// The caller holds the competition's lock.
std::expected<std::uint64_t, http::Response> commit_change(CompetitionState& c) {
  // Raised before the write so that meta.json holds the same number that is later announced.
  c.meta.metaVersion += 1;
  if (auto written = write_meta_json(c.folder, c.meta); !written) {
    log_diag_event(DiagLevel::warn, "local_server_save_meta_failed",
                   json::Object{{"error", json::Value(written.error())}});
    return std::unexpected(
        problem_reply(status::internal_server_error, "Could not persist metadata: " + written.error()));
  }
  return c.meta.metaVersion;
}

// The checks come before the first edit, so a refused request leaves the metadata untouched.
// `meta_version` is set last, after the write succeeded.
ActionResult add_event(CompetitionState& c, const ActionFields& fields, std::optional<std::uint64_t>& meta_version) {
  const std::string_view weapon = text_field(fields, "weapon");
  const std::string_view gender = text_field(fields, "gender");
  const std::string_view category = utf8::trim_whitespace(text_field(fields, "category"));
  if (!is_one_of(weapon, {"foil", "epee", "sabre"}) || !is_one_of(gender, {"women", "mixed", "men"}) ||
      !is_category(category)) {
    return std::unexpected(refusal("Choose weapon, gender and age category"));
  }
  const EventFormat format = parse_event_format(optional_field(fields, "mode"), optional_field(fields, "participants"),
                                                optional_field(fields, "format"));
  // Compares the normalized format, so "team_relay" and participants "team" with no format are the
  // same event: both become team and relay.
  if (event_matches_request(c.meta.events, weapon, gender, category, format.participants, format.format)) {
    return std::unexpected(refusal(kDuplicate));
  }
  const std::string id = event_id_for(text_field(fields, "id"), c.meta.events);
  json::Value event(json::Object{
      {"category", json::Value(category)},
      {"format", json::Value(format.format)},
      {"gender", json::Value(gender)},
      {"id", json::Value(id)},
      {"mode", json::Value(format.mode)},
      {"participants", json::Value(format.participants)},
      {"uploaded", json::Value(false)},
      {"weapon", json::Value(weapon)},
  });
  // The list takes a copy before the queued operation takes the value itself. The two steps cannot
  // be swapped, because the move leaves `event` without its content. Both carry the same id, so a
  // replay names the event stored here.
  c.meta.events.push_back(event);
  c.meta.pendingMetaOps.push_back(PendingMetaOp{new_uuid_v4(), "add_event", std::move(event)});
  auto committed = commit_change(c);
  if (!committed) return std::unexpected(std::move(committed.error()));
  meta_version = *committed;
  return json::to_compact(json::Value(json::Object{{"done", json::Value("added")}, {"id", json::Value(id)}}));
}

ActionResult rename_event(CompetitionState& c, const ActionFields& fields, std::optional<std::uint64_t>& meta_version) {
  const std::string_view id = text_field(fields, "id");
  const std::string_view category = utf8::trim_whitespace(text_field(fields, "category"));
  if (!is_category(category)) return std::unexpected(refusal("Give the age category"));
  const std::string changed = R"({"done":"changed"})";
  // Points into the events vector, so nothing may add or remove events until the category has been
  // set through it.
  json::Value* event = find_object_by_id(c.meta.events, id);
  // Not "changed": the page would read an event that is gone as done, and
  // the competition page as the whole competition gone.
  if (!event) return std::unexpected(refusal(kEventGone));
  // Runs before the edit, since it needs the new category beside the event's other, unchanged
  // members. Giving an event the category it already has is not a duplicate of itself: it goes
  // through, queues an operation and raises the version.
  if (rename_duplicates_event(c.meta.events, *event, category)) return std::unexpected(refusal(kDuplicate));
  event->as_object().insert_or_assign("category", json::Value(category));
  c.meta.pendingMetaOps.push_back(
      PendingMetaOp{new_uuid_v4(), "rename_event",
                    json::Value(json::Object{{"category", json::Value(category)}, {"id", json::Value(id)}})});
  auto committed = commit_change(c);
  if (!committed) return std::unexpected(std::move(committed.error()));
  meta_version = *committed;
  return changed;
}

}  // namespace

ActionResult apply_competition_action(LanServerState& state, const ActionFields& fields) {
  std::optional<std::uint64_t> meta_version;  // set once a change is on disk
  ActionResult result;
  {
    // The lock lives to the end of this block, covering checks, edit and file write as one step.
    // Two identical adds arriving together therefore cannot both pass the duplicate check.
    auto c = state.vault->lock();
    const std::string_view action = text_field(fields, "action");
    if (action == "add") {
      result = add_event(*c, fields, meta_version);
    } else if (action == "rename") {
      result = rename_event(*c, fields, meta_version);
    } else {
      result = std::unexpected(refusal(kNeedsHost));
    }
  }
  // Placed after the block so that listeners are told with the lock already released.
  if (meta_version) {
    state.broadcast(LanMetaEvent{*meta_version});
    state.notify("meta");
  }
  return result;
}

boost::asio::awaitable<http::Response> handle_competition_action(LanServerState& state, const http::Request& request) {
  // The whole body is read before anything is looked at: a form cut short
  // must not apply the fields that happened to arrive.
  auto parts = http::read_multipart(request);
  if (!parts) co_return std::move(parts.error());
  auto caller = require_session(state, request, {Role::organizer});
  if (!caller) co_return std::move(caller.error());
  // The route has to supply an "id" parameter, as it is dereferenced without a test.
  if (*request.param("id") != state.competitionId) co_return gone_reply();
  ActionFields fields = http::form_fields(*parts);

  // Two layers of failure: the outer one means the job itself failed and becomes a 500, the inner
  // one is a reply the action chose.
  JobResult<ActionResult> result;
  if (state.runtime) {
    // The job owns the fields by move but holds `state` by reference, so `state` must outlive it.
    auto job = [&state, fields = std::move(fields)] { return apply_competition_action(state, fields); };
    result = co_await state.runtime->run_blocking(std::move(job));
  } else {
    // Without a runtime the lock and the file write block the calling thread.
    result = apply_competition_action(state, fields);
  }
  if (!result) {
    co_return problem_reply(status::internal_server_error, "Metadata update task failed: " + result.error());
  }
  if (!*result) co_return std::move(result->error());
  co_return http::json_reply(status::ok, std::move(**result));
}

}  // namespace vanto

/*
 * Reduces the differing texts of forms and stored events to one normalized participants and format
 * pair, then compares events on it. parse_event_format does the reduction, and event_format_of
 * feeds it a stored event's members through text_member. Both duplicate checks normalize stored
 * events as they compare, so an event saved with an older or combined spelling still matches.
 * Nothing here locks, so callers must keep the list unchanged during a call.
 */
#include "local_server/event_identity.h"

#include <algorithm>
#include <array>

namespace vanto {

namespace {

// One row maps a single sent text to the pair it stands for.
struct CombinedFormat {
  std::string_view sent;
  std::string_view participants;
  std::string_view format;
};
constexpr std::array<CombinedFormat, 5> kCombined = {{
    {"individual", "individual", "standard"},
    {"team_relay", "team", "relay"},
    {"team_bucs_3w", "team", "bucs_3w"},
    {"team_best_of_9", "team", "best_of_9"},
    {"team_winton_6w", "team", "winton_6w"},
}};
// "relay" is left out because it is the fallback for teams and is handled by name where the format
// alone decides.
constexpr std::array<std::string_view, 3> kTeamOnlyFormats = {"bucs_3w", "best_of_9", "winton_6w"};

bool is_team_only(std::optional<std::string_view> format) {
  return format && std::find(kTeamOnlyFormats.begin(), kTeamOnlyFormats.end(), *format) != kTeamOnlyFormats.end();
}

}  // namespace

EventFormat parse_event_format(std::optional<std::string_view> mode, std::optional<std::string_view> participants,
                               std::optional<std::string_view> format) {
  EventFormat out;
  // Any other text, or none, gives standing.
  out.mode = mode == "seated" ? "seated" : "standing";
  for (const CombinedFormat& c : kCombined) {
    // An absent format equals no row. A match wins over `participants`: "team_relay" sent with
    // "individual" still gives team and relay.
    if (format == c.sent) {
      out.participants = c.participants;
      out.format = c.format;
      return out;
    }
  }
  if (participants == "team") {
    out.participants = "team";
    // A format that does not fit a team is replaced, not refused: "sparring" with "team" becomes
    // "relay".
    out.format = is_team_only(format) ? std::string(*format) : "relay";
  } else if (participants == "individual") {
    out.participants = "individual";
    out.format = format == "sparring" ? "sparring" : "standard";
  } else if (is_team_only(format) || format == "relay") {
    out.participants = "team";
    // The dereference is sound because both conditions of this branch require a format to be
    // present.
    out.format = *format;
  } else {
    out.participants = "individual";
    out.format = format == "sparring" ? "sparring" : "standard";
  }
  return out;
}

// The returned view points into `value` and lasts until that member changes.
std::optional<std::string_view> text_member(const json::Value& value, std::string_view key) {
  const json::Value* member = value.find(key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->as_string();
}

EventFormat event_format_of(const json::Value& event) {
  return parse_event_format(text_member(event, "mode"), text_member(event, "participants"),
                            text_member(event, "format"));
}

const json::Value* find_object_by_id(const std::vector<json::Value>& list, std::string_view id) {
  for (const json::Value& v : list) {
    // An element without a text id yields no value, which differs from every `id`, even an empty
    // one.
    if (v.is_object() && text_member(v, "id") == id) return &v;
  }
  return nullptr;
}

json::Value* find_object_by_id(std::vector<json::Value>& list, std::string_view id) {
  // as_const selects the const overload; without it this function would call itself endlessly.
  // Casting const away is sound since `list` came in as non-const.
  return const_cast<json::Value*>(find_object_by_id(std::as_const(list), id));
}

bool event_matches_request(const std::vector<json::Value>& events, std::string_view weapon, std::string_view gender,
                           std::string_view category, std::string_view participants, std::string_view format) {
  return std::any_of(events.begin(), events.end(), [&](const json::Value& e) {
    if (!e.is_object()) return false;
    if (text_member(e, "weapon") != weapon || text_member(e, "gender") != gender ||
        text_member(e, "category") != category) {
      return false;
    }
    const EventFormat f = event_format_of(e);
    return f.participants == participants && f.format == format;
  });
}

bool rename_duplicates_event(const std::vector<json::Value>& events, const json::Value& renamed,
                             std::string_view category) {
  // Without a text id nothing is skipped below, so the event would also be compared with itself.
  const std::optional<std::string_view> id = text_member(renamed, "id");
  const EventFormat own = event_format_of(renamed);
  return std::any_of(events.begin(), events.end(), [&](const json::Value& e) {
    if (!e.is_object() || (id && text_member(e, "id") == id)) return false;
    // Two absent members compare equal here, unlike in event_matches_request, where an absent
    // member differs from the requested text.
    if (text_member(e, "weapon") != text_member(renamed, "weapon") ||
        text_member(e, "gender") != text_member(renamed, "gender") || text_member(e, "category") != category) {
      return false;
    }
    const EventFormat f = event_format_of(e);
    return f.participants == own.participants && f.format == own.format;
  });
}

}  // namespace vanto

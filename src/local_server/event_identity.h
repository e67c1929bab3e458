// What makes two events of a competition the same event: weapon, gender,
// age category, and the participants and format their texts normalize to.
// The mode (standing or seated) is not part of it. Pure functions over the
// metadata's `events` list, whose elements are the page's own JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"

namespace vanto {

struct EventFormat {
  std::string mode;          // "standing" or "seated"
  std::string participants;  // "individual" or "team"
  std::string format;        // "standard", "sparring", "relay", "bucs_3w", "best_of_9" or "winton_6w"

  friend bool operator==(const EventFormat&, const EventFormat&) = default;
};

// Normalizes the texts a form or a stored event gives (compared byte for
// byte, nothing trimmed). A combined format ("individual", "team_relay",
// "team_bucs_3w", "team_best_of_9", "team_winton_6w") decides both
// participants and format; otherwise the participants decide which formats
// stay, and without them the format tells the participants.
EventFormat parse_event_format(std::optional<std::string_view> mode, std::optional<std::string_view> participants,
                               std::optional<std::string_view> format);

// The format of a stored event from its own "mode", "participants" and
// "format" members, each taken only when it is a text.
EventFormat event_format_of(const json::Value& event);

// The member `key` of `value` when `value` is an object and the member a text.
std::optional<std::string_view> text_member(const json::Value& value, std::string_view key);

// The first element that is an object whose "id" is a text equal to `id`.
const json::Value* find_object_by_id(const std::vector<json::Value>& list, std::string_view id);
json::Value* find_object_by_id(std::vector<json::Value>& list, std::string_view id);

// Whether an event with this identity is already in `events`.
bool event_matches_request(const std::vector<json::Value>& events, std::string_view weapon, std::string_view gender,
                           std::string_view category, std::string_view participants, std::string_view format);

// Whether giving the event `renamed` the category `category` would make it
// the same event as another one. Elements with its id are not compared;
// weapon and gender are equal when both are the same text or both are not
// texts.
bool rename_duplicates_event(const std::vector<json::Value>& events, const json::Value& renamed,
                             std::string_view category);

}  // namespace vanto

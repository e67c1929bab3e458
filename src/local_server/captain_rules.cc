#include "local_server/captain_rules.h"

#include <algorithm>

#include "local_server/admission.h"

namespace vanto {

namespace {

bool is_live(const HeadValues& heads, const std::string& key) {
  auto it = heads.find(key);
  return it != heads.end() && !it->second.is_null();
}

// One path segment: not empty, no "/".
bool is_segment(std::string_view s) { return !s.empty() && s.find('/') == std::string_view::npos; }

// "X/S" with X a segment and S a side, "0" or "1".
bool split_subject_and_side(std::string_view rest, std::string_view& subject, std::string_view& side) {
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  subject = rest.substr(0, slash);
  side = rest.substr(slash + 1);
  return is_segment(subject) && (side == "0" || side == "1");
}

bool text_equals(const json::Value* v, std::string_view text) { return v && v->is_string() && v->as_string() == text; }

bool is_locked_lineup(const HeadValues& heads, const std::string& key) {
  auto it = heads.find(key);
  if (it == heads.end()) return false;
  const json::Value v = it->second.to_value();
  const json::Value* locked = v.is_object() ? v.find("locked") : nullptr;
  return locked && locked->is_bool() && locked->as_bool();
}

bool allowlist_names(const CaptainPermissions& permissions, const std::string& allow_key, std::string_view key) {
  auto it = permissions.find(allow_key);
  if (it == permissions.end()) return false;
  const std::vector<std::string>& exact = it->second.exact;
  return std::find(exact.begin(), exact.end(), key) != exact.end();
}

}  // namespace

bool is_team_event(const json::Value& event) {
  if (!event.is_object()) return false;
  if (text_equals(event.find("participants"), "team")) return true;
  const json::Value* format = event.find("format");
  return format && format->is_string() &&
         std::find(std::begin(kTeamEventFormats), std::end(kTeamEventFormats), format->as_string()) !=
             std::end(kTeamEventFormats);
}

bool team_code_is_current(const std::vector<TeamRecord>& teams, std::string_view team_id, std::string_view code) {
  auto team = std::find_if(teams.begin(), teams.end(), [&](const TeamRecord& t) { return t.id == team_id; });
  if (team == teams.end() || team->captainCode.empty() || code.empty()) return false;
  return tokens_equal(team->captainCode, code);
}

bool has_live_head_with_prefix(const HeadValues& heads, std::string_view prefix) {
  return std::any_of(heads.begin(), heads.end(),
                     [&](const auto& head) { return head.first.starts_with(prefix) && !head.second.is_null(); });
}

bool team_is_on_side(const json::Value& fixture, std::string_view team_id, std::string_view side) {
  if (!fixture.is_object()) return false;
  if (side == "0") return text_equals(fixture.find("home"), team_id);
  if (side == "1") return text_equals(fixture.find("away"), team_id);
  return false;
}

bool fixture_lists_team_match(const HeadValues& heads, std::string_view event_id, std::string_view team_id,
                              std::string_view match_id, std::string_view side) {
  const std::string prefix = "event/" + std::string(event_id) + "/fixture/";
  for (const auto& [key, raw] : heads) {
    if (!key.starts_with(prefix)) continue;
    const json::Value fixture = raw.to_value();
    if (!team_is_on_side(fixture, team_id, side)) continue;
    const json::Value* matches = fixture.find("weaponMatches");
    if (!matches || !matches->is_object()) continue;
    const json::Object& list = matches->as_object();
    if (std::any_of(list.begin(), list.end(),
                    [&](const json::Object::Member& m) { return text_equals(&m.value(), match_id); })) {
      return true;
    }
  }
  return false;
}

bool captain_may_write(const HeadValues& heads, const CaptainPermissions& permissions, std::string_view event_id,
                       std::string_view team_id, std::string_view key) {
  const std::string E(event_id);
  const std::string T(team_id);
  const std::string event_prefix = "event/" + E + "/";
  if (!key.starts_with(event_prefix) || !is_live(heads, event_prefix + "team/" + T)) return false;
  const std::string_view rest = key.substr(event_prefix.size());

  if (rest == "defaultLineup/" + T) return true;

  if (const std::string present = "memberPresent/" + T + "/"; rest.starts_with(present)) {
    const std::string_view member = rest.substr(present.size());
    if (!is_segment(member)) return false;
    const std::string members = event_prefix + "member/" + T + "/";
    return !has_live_head_with_prefix(heads, members) || is_live(heads, members + std::string(member));
  }

  std::string_view subject, side;
  if (rest.starts_with("lineup/")) {
    if (!split_subject_and_side(rest.substr(7), subject, side)) return false;
    const std::string match(subject);
    if (is_live(heads, event_prefix + "leg/" + match + "/1") ||
        is_live(heads, event_prefix + "boutLeg/" + match + "/1") || is_locked_lineup(heads, std::string(key))) {
      return false;
    }
    return fixture_lists_team_match(heads, E, T, match, side) || allowlist_names(permissions, E + ":" + T, key);
  }

  if (rest.starts_with("approval/")) {
    if (!split_subject_and_side(rest.substr(9), subject, side)) return false;
    auto fixture = heads.find(event_prefix + "fixture/" + std::string(subject));
    return fixture != heads.end() && team_is_on_side(fixture->second.to_value(), T, side);
  }
  return false;
}

}  // namespace vanto

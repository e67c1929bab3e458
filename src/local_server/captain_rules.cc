/*
 * Decides what a captain may do from values passed in, with no state and no locking of its own.
 * captain_may_write first refuses keys of other events or kinds and teams without a live record,
 * then applies the rule for the key's kind through the smaller tests above it. Missing data does
 * not always refuse: a missing fixture does, while a missing leg, lock or member list leaves the
 * captain free to write.
 */
#include "local_server/captain_rules.h"

#include <algorithm>

#include "local_server/admission.h"
#include "vault/log_key.h"

namespace vanto {

namespace {

// A null head counts the same as no head at all.
bool is_live(const HeadValues& heads, const std::string& key) {
  auto it = heads.find(key);
  return it != heads.end() && !it->second.is_null();
}

bool is_log_kind_of(std::string_view kind, std::span<const std::string_view> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Takes null so that the result of a find can be passed straight in.
bool text_equals(const json::Value* v, std::string_view text) { return v && v->is_string() && v->as_string() == text; }

// Only the boolean true locks. A missing head, a value that is not an object, or a `locked` of
// another type leaves the line-up open.
bool is_locked_lineup(const HeadValues& heads, const std::string& key) {
  auto it = heads.find(key);
  if (it == heads.end()) return false;
  const json::Value v = it->second.to_value();
  const json::Value* locked = v.is_object() ? v.find("locked") : nullptr;
  return locked && locked->is_bool() && locked->as_bool();
}

// Compares whole keys: a listed key does not cover longer keys that begin with it.
bool allowlist_names(const CaptainPermissions& permissions, const std::string& allow_key, std::string_view key) {
  auto it = permissions.find(allow_key);
  if (it == permissions.end()) return false;
  const std::vector<std::string>& exact = it->second.exact;
  return std::find(exact.begin(), exact.end(), key) != exact.end();
}

}  // namespace

bool is_team_event(const json::Value& event) {
  if (!event.is_object()) return false;
  // Enough by itself, whatever `format` says; the format decides only when `participants` is not
  // "team".
  if (text_equals(event.find("participants"), "team")) return true;
  const json::Value* format = event.find("format");
  return format && format->is_string() &&
         std::find(std::begin(kTeamEventFormats), std::end(kTeamEventFormats), format->as_string()) !=
             std::end(kTeamEventFormats);
}

bool team_code_is_current(const std::vector<TeamRecord>& teams, std::string_view team_id, std::string_view code) {
  auto team = std::find_if(teams.begin(), teams.end(), [&](const TeamRecord& t) { return t.id == team_id; });
  // Empty codes must be refused here, because tokens_equal finds two empty texts equal and a team
  // without a code would then accept an empty one.
  if (team == teams.end() || team->captainCode.empty() || code.empty()) return false;
  return tokens_equal(team->captainCode, code);
}

// Callers end the prefix with '/', or the members of team T1 would take in those of T10. Looks
// through the heads one by one, as the map has no order.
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
  const std::string prefix = log_key(event_id, "fixture") + "/";
  for (const auto& [key, raw] : heads) {
    // Tested before to_value, so that only the event's fixtures are parsed out of the whole log.
    if (!key.starts_with(prefix)) continue;
    const json::Value fixture = raw.to_value();
    if (!team_is_on_side(fixture, team_id, side)) continue;
    const json::Value* matches = fixture.find("weaponMatches");
    if (!matches || !matches->is_object()) continue;
    const json::Object& list = matches->as_object();
    // Compares the values of the object's members, not their names.
    if (std::any_of(list.begin(), list.end(),
                    [&](const json::Object::Member& m) { return text_equals(&m.value(), match_id); })) {
      return true;
    }
  }
  return false;
}

bool captain_may_write(const HeadValues& heads, const CaptainPermissions& permissions, std::string_view event_id,
                       std::string_view team_id, std::string_view key) {
  const std::optional<LogKey> parsed = parse_log_key(key);
  if (!parsed || parsed->event != event_id || !is_log_kind_of(parsed->kind, kCaptainKinds)) return false;
  // Applies to every kind, so a captain whose team record is gone or null can write nothing, not
  // even a default line-up.
  if (!is_live(heads, log_key(event_id, "team", {team_id}))) return false;
  const std::string_view kind = parsed->kind;
  const std::vector<std::string_view>& rest = parsed->rest;

  if (kind == "defaultLineup") return rest.size() == 1 && rest[0] == team_id;

  if (kind == "memberPresent") {
    if (rest.size() != 2 || rest[0] != team_id || rest[1].empty()) return false;
    const std::string members = log_key(event_id, "member", {team_id}) + "/";
    // With no live member record any non-empty M passes. Once event/E/member/T/7 is the only live
    // one, memberPresent/T/7 passes and memberPresent/T/8 does not.
    return !has_live_head_with_prefix(heads, members) || is_live(heads, members + std::string(rest[1]));
  }

  // lineup/<match>/<side> and approval/<fixture>/<side>. A team match's id may
  // have several segments (a table bout's "<table>/<round>/<n>", a pool bout's
  // key), so a line-up's side is its last segment.
  if (rest.size() < 2 || (rest.back() != "0" && rest.back() != "1")) return false;
  // An approval's fixture id is a single segment, so only a line-up may have more than two.
  if (kind != "lineup" && rest.size() != 2) return false;
  std::string subject;
  // Joins all segments but the last: m/2/3/0 after the kind gives the subject "m/2/3" and the side
  // "0". An empty segment is refused.
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
    if (rest[i].empty()) return false;
    if (i > 0) subject += '/';
    subject += rest[i];
  }
  const std::string_view side = rest.back();
  if (kind == "lineup") {
    // Comes before the allowlist, so a listed key does not reopen a line-up once a first leg is
    // recorded or the line-up is locked.
    if (is_live(heads, log_key(event_id, "leg", {subject, "1"})) ||
        is_live(heads, log_key(event_id, "boutLeg", {subject, "1"})) || is_locked_lineup(heads, std::string(key))) {
      return false;
    }
    // The allowlist is looked up under "E:T" and lets the captain set a line-up for a match that
    // no fixture gives to the team.
    return fixture_lists_team_match(heads, event_id, team_id, subject, side) ||
           allowlist_names(permissions, std::string(event_id) + ":" + std::string(team_id), key);
  }
  auto fixture = heads.find(log_key(event_id, "fixture", {subject}));
  // A null fixture head needs no test of its own, since team_is_on_side refuses whatever is not an
  // object.
  return fixture != heads.end() && team_is_on_side(fixture->second.to_value(), team_id, side);
}

}  // namespace vanto

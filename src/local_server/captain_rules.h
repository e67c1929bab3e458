// What a team captain may do on the LAN: which events are team events,
// whether a session's team code is still the team's, and which log keys
// the captain may write. Pure functions over the head values of the log
// (the current value of every key, see vault/team_list.h).
//
// Keys a captain may write, E and T being the session's event and team:
//   event/E/defaultLineup/T      always
//   event/E/memberPresent/T/M    while the team has no live member record,
//                                or event/E/member/T/M is live
//   event/E/lineup/X/S           S "0" or "1"; the match's first leg and
//                                bout-leg unrecorded; the line-up not
//                                locked; a fixture has the team on side S
//                                with match X, or the allowlist names the key
//   event/E/approval/F/S         the fixture F has the team on side S
// and only while event/E/team/T is live. "Live": a head that is not null.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json/raw_json.h"
#include "common/json/value.h"
#include "vault/permissions.h"
#include "vault/team_record.h"

namespace vanto {

using HeadValues = std::unordered_map<std::string, json::RawJson>;

inline constexpr std::string_view kTeamEventFormats[] = {
    "relay", "bucs_3w", "best_of_9", "winton_6w", "team_relay", "team_bucs_3w", "team_best_of_9", "team_winton_6w"};

// An event object whose `participants` is "team" or whose `format` is one
// of kTeamEventFormats.
bool is_team_event(const json::Value& event);

// Whether the code a captain's session was unlocked with is the current
// code of its team in `teams`: both non-empty and equal, compared in
// constant time.
bool team_code_is_current(const std::vector<TeamRecord>& teams, std::string_view team_id, std::string_view code);

// Some head under `prefix` is live.
bool has_live_head_with_prefix(const HeadValues& heads, std::string_view prefix);
// The fixture value is an object whose `home` (side "0") or `away` (side
// "1") is the text `team_id`.
bool team_is_on_side(const json::Value& fixture, std::string_view team_id, std::string_view side);
// Some fixture of the event has the team on `side` and `match_id` among
// the texts of its `weaponMatches` object.
bool fixture_lists_team_match(const HeadValues& heads, std::string_view event_id, std::string_view team_id,
                              std::string_view match_id, std::string_view side);

// The kinds of the keys of the table above.
inline constexpr std::string_view kCaptainKinds[] = {"defaultLineup", "memberPresent", "lineup", "approval"};

// The write rule of the table above for `key`, the entry's validity and
// device prefix aside.
bool captain_may_write(const HeadValues& heads, const CaptainPermissions& permissions, std::string_view event_id,
                       std::string_view team_id, std::string_view key);

}  // namespace vanto

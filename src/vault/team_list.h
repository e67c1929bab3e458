// Views of the competition log that the LAN server needs to check what a
// team captain may read or write: the current value of every key, and the
// teams of a team event.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json/raw_json.h"
#include "vault/entry_list.h"
#include "vault/team_record.h"

namespace vanto {

struct CompetitionState;

// The head value of every key: among the entries of a key that no entry of
// the same key lists in `replaces`, the last one in log order. An id named
// by an entry of another key changes nothing.
std::unordered_map<std::string, json::RawJson> collect_head_values(const EntryList& entries);

// The teams of an event from the heads of the keys event/{eventId}/team/{teamId},
// sorted by lower-cased name; cached per event in the competition until the
// next append or id rename. The caller holds the competition's lock.
std::vector<TeamRecord> list_teams(CompetitionState& competition, std::string_view eventId);

}  // namespace vanto

// The write permissions the page computes for referees and team captains
// and the LAN server enforces on log exchanges. They travel in meta.json
// and as command arguments, read by the same rules in both places.
//
// An allowlist is an object whose members default to [] when absent
// (unknown members skipped, a repeated one refused) or an array of the
// members in list order, which may stop early but not run over. Each member
// must be a list of strings. The maps are written as objects in key byte
// order, so that the same permissions always give the same text.
#pragma once

#include <expected>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json/record.h"
#include "common/json/value.h"

namespace vanto {

// What one referee may write.
struct RefereeAllowlist {
  std::vector<std::string> exact;     // whole log keys
  std::vector<std::string> prefixes;  // key prefixes under which any key may be written

  friend bool operator==(const RefereeAllowlist&, const RefereeAllowlist&) = default;
};
VANTO_JSON_RECORD(RefereeAllowlist, (exact, prefixes), json::all_defaulted)

// What the captain of one team may write.
struct CaptainAllowlist {
  std::vector<std::string> exact;  // whole log keys

  friend bool operator==(const CaptainAllowlist&, const CaptainAllowlist&) = default;
};
VANTO_JSON_RECORD(CaptainAllowlist, (exact), json::all_defaulted)

using RefereePermissions = std::unordered_map<std::string, RefereeAllowlist>;  // official id -> allowlist
using CaptainPermissions = std::unordered_map<std::string, CaptainAllowlist>;  // "eventId:teamId" -> allowlist

// The maps from a command argument; the value must be an object of
// allowlists. The error is the JSON reader's message.
std::expected<RefereePermissions, std::string> referee_permissions_from_value(const json::Value& v);
std::expected<CaptainPermissions, std::string> captain_permissions_from_value(const json::Value& v);

}  // namespace vanto

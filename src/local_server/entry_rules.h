// Which sent entries a LAN device may add to the log, and what of the log a
// device that is not an organizer gets to see. Pure functions over entries,
// keys and sessions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "vault/competition_meta.h"
#include "vault/entry.h"
#include "vault/session_store.h"

namespace vanto {

inline constexpr std::string_view kDeskKinds[] = {"present", "memberPresent"};
inline constexpr std::string_view kRefereeKinds[] = {"bout", "de", "card", "leg", "boutLeg", "matchMeta", "lineup"};
inline constexpr std::string_view kRedactDobKinds[] = {"fencer", "member"};
inline constexpr std::string_view kRedactCaptainCodeKinds[] = {"team"};

// A top-level member of the values of some kinds that only organizers see.
struct RedactedField {
  std::string_view member;
  std::span<const std::string_view> kinds;
};
inline constexpr RedactedField kRedactedFields[] = {{"dob", kRedactDobKinds}, {"captainCode", kRedactCaptainCodeKinds}};

// No text and no member name anywhere inside `v` holds a NUL byte.
bool is_clean_value(const json::Value& v);
// id 1-80 bytes, key 1-200 bytes, every `replaces` id 1-80 bytes, none with
// a NUL byte, and a clean value. `at` is not looked at.
bool is_valid_entry(const Entry& e);
// The host writes any id; any other session only ids that begin with its
// device prefix and then "-" or "/".
bool entry_belongs_to_session(const Session& s, std::string_view id);
// The kind of "event/<36 hex digits or dashes>/<kind>/<rest of 1+ bytes>",
// a kind of kLogKinds (vault/log_key.h).
std::optional<std::string_view> key_kind(std::string_view key);
bool key_kind_in(std::string_view key, std::span<const std::string_view> kinds);
// The write rule of the session's role for `key` (organizer: all; desk:
// desk kinds; referee: referee kinds within its official's allowlist;
// display and captain: nothing).
bool role_may_write(const Session& s, const RefereePermissions& permissions, std::string_view key);
// Without the kRedactedFields members: "dob" in the top level of fencer
// and member values, "captainCode" in team values.
void redact_entries(std::vector<Entry>& entries);
// The text `id` of every element that is an object with one, in order.
std::vector<std::string> collect_object_ids(const std::vector<json::Value>& list);

}  // namespace vanto

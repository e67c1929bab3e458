// Making the session of a device that joins with a code: its peer id,
// device prefix, token and label. The caller holds the competition's lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vault/session_store.h"

namespace vanto {

inline constexpr std::size_t kMaxLabelChars = 60;

// `typed` without leading and trailing Unicode white space, cut to its first
// kMaxLabelChars scalar values (possibly empty). Bytes that are not UTF-8
// count as one character each and are kept.
std::string trimmed_label(std::string_view typed);
// trimmed_label, or the role's display name when nothing is left.
std::string session_label(std::string_view typed, Role role);

// Appends a fresh session of `role` for a join and returns a copy: a new
// token (clear in the copy, hashed in the store) and lower-case peer id, the prefix `base` "." letter "-" peer id,
// the label by session_label, created and last seen now, nothing written.
Session create_session(SessionStore& store, std::string_view base, Role role, std::string_view label,
                       std::optional<std::string> official_id);
// The same for a captain who unlocked a team: role captain, the team's
// event, id and normalised code kept on the session.
Session create_captain_session(SessionStore& store, std::string_view base, std::string event_id, std::string team_id,
                               std::string_view label, std::string team_code);

}  // namespace vanto

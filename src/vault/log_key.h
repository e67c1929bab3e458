// The grammar of the log's register keys: "event/<event>/<kind>/<rest>",
// the rest being "/"-separated segments whose meaning depends on the kind.
// The vault stores keys without reading them; this is for the rules that
// do (who may write a key, what is redacted, which entries are teams).
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanto {

// Every kind of record the competition log holds.
inline constexpr std::string_view kLogKinds[] = {
    "fencer",   "present",  "format", "targets",       "rounds",        "rankings",  "seeding", "pools", "bout",
    "move",     "late",     "out",    "tableau",       "swap",          "de",        "card",    "where", "source",
    "dispatch", "team",     "member", "memberPresent", "defaultLineup", "matchMeta", "lineup",  "leg",   "boutLeg",
    "fixture",  "approval", "league", "sparring"};

bool is_log_kind(std::string_view kind) noexcept;

// A parsed key; the views point into the parsed text, which must outlive it.
struct LogKey {
  std::string_view event;              // never empty
  std::string_view kind;               // one of kLogKinds
  std::vector<std::string_view> rest;  // what follows "<kind>/", split at every "/"; none without that "/"
};

// The parts of `key`: none unless it starts with "event/", the event
// segment is not empty and the next segment is a kind of kLogKinds.
std::optional<LogKey> parse_log_key(std::string_view key);

// "event/<event>/<kind>" and a "/" before each of `rest`. `kind` must be
// one of kLogKinds.
std::string log_key(std::string_view event, std::string_view kind, std::initializer_list<std::string_view> rest = {});

}  // namespace vanto

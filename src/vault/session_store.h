// The LAN sessions and join codes of one competition, sessions.json in its
// folder. The store belongs to the competition, not to a server run, so
// sessions and codes survive restarts; it is read and changed only under
// the competition's lock.
//
// Tokens and codes are bearer secrets: they come from the system's
// cryptographic random source, and the file is private to the user.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json/record.h"
#include "common/json/value.h"

namespace vanto {

enum class Role : std::uint8_t { organizer, desk, referee, display, captain };
inline constexpr std::array<Role, 5> kRoles = {Role::organizer, Role::desk, Role::referee, Role::display,
                                               Role::captain};

std::string_view role_wire_name(Role r) noexcept;     // "organizer", the text in every JSON form
std::string_view role_display_name(Role r) noexcept;  // "Organizer", the default label
char role_letter(Role r) noexcept;                    // 'd', the letter in device prefixes
// The role with that wire name; any other text fails with a message that
// lists the five wire names.
std::expected<Role, std::string> role_from_wire_name(std::string_view name);
// A role travels as its wire name.
json::Status read_json(json::Node n, Role& r);
void write_json(json::Writer& w, Role r);

// The 31 characters of join codes and peer ids: digits 2-9 and the capital
// letters without I, L and O.
inline constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::size_t kCodeLength = 6;

// The role codes of a competition (captains unlock with team codes kept in
// the log instead).
struct JoinCodes {
  std::string organizer;
  std::string desk;
  std::string display;

  friend bool operator==(const JoinCodes&, const JoinCodes&) = default;
};
// All three codes required.
VANTO_JSON_RECORD(JoinCodes, (organizer, desk, display))

// One joined device.
struct Session {
  std::string token;   // bearer secret: 64 lower-case hex digits
  std::string peerId;  // 6 code characters in lower case; "host" for the host laptop
  Role role = Role::organizer;
  std::string label;                      // shown for the device
  std::optional<std::string> officialId;  // the referee whose personal code was used
  std::string devicePrefix;               // the ids of the entries it writes must carry it
  std::string createdAt;                  // UTC time text
  std::string lastSeenAt;                 // UTC time text of the last request with the token
  std::uint64_t entriesWritten = 0;       // entries it has added to the log
  bool revoked = false;                   // never set back
  bool isHost = false;
  std::optional<std::string> teamEventId;  // captains: their team event
  std::optional<std::string> teamId;       // captains: their team
  std::optional<std::string> captainCode;  // captains: the normalised team code at the unlock

  friend bool operator==(const Session&, const Session&) = default;
};
// `officialId`, `isHost` and the three team fields may be absent (none,
// false); null reads as none and an empty optional is written as null.
// Every other member is required.
VANTO_JSON_RECORD(Session,
                  (token, peerId, role, label, officialId, devicePrefix, createdAt, lastSeenAt, entriesWritten, revoked,
                   isHost, teamEventId, teamId, captainCode),
                  json::field(&Session::officialId).defaulted(), json::field(&Session::isHost).defaulted(),
                  json::field(&Session::teamEventId).defaulted(), json::field(&Session::teamId).defaulted(),
                  json::field(&Session::captainCode).defaulted())

// A move of entry ids from one device prefix to another (the host signed
// in: "local." became the account's prefix). Devices that hold copies of
// entries rename them the same way.
struct PrefixRename {
  std::string from;
  std::string to;

  friend bool operator==(const PrefixRename&, const PrefixRename&) = default;
};
VANTO_JSON_RECORD(PrefixRename, (from, to))

struct SessionStore {
  JoinCodes joinCodes;
  std::unordered_map<std::string, std::string> refereeCodes;  // official id -> personal join code
  bool displayPublic = true;                                  // anyone may read the piste feed
  std::vector<Session> sessions;                              // in order of creation; only ever appended
  std::vector<PrefixRename> prefixRenames;                    // oldest first; only ever appended

  friend bool operator==(const SessionStore&, const SessionStore&) = default;
};
// `joinCodes` required; `refereeCodes`, `displayPublic`, `sessions` and
// `prefixRenames` default to {}, true, [] and []. Unknown members skipped,
// repeated ones refused. `refereeCodes` is written in key order;
// `prefixRenames` only when it holds any.
VANTO_JSON_RECORD(SessionStore, (joinCodes, refereeCodes, displayPublic, sessions, prefixRenames), json::all_defaulted,
                  json::field(&SessionStore::joinCodes).required(),
                  json::field(&SessionStore::prefixRenames).omit_when_empty())

// Moves every session's devicePrefix that starts with `from` (the host's
// too) to begin with `to` instead, and appends the rename to
// prefixRenames. Returns how many sessions changed. The caller writes the
// file.
std::size_t rename_device_prefixes(SessionStore& store, std::string_view from, std::string_view to);

// The text of sessions.json: pretty, without a final line feed.
std::string sessions_json_text(const SessionStore& s);

// A fresh code: kCodeLength independent uniform draws from kCodeAlphabet.
// Not compared with the codes in use.
std::string generate_join_code();
// A fresh code equal to none of the store's join codes, drawn from `draw`
// again until it is: one code must never open two roles.
std::string generate_unused_join_code(const SessionStore& store,
                                      const std::function<std::string()>& draw = generate_join_code);
// 32 random bytes as 64 lower-case hex digits.
std::string generate_session_token();
// Device tokens are kept, in memory and in sessions.json, only as this
// prefix and the SHA-256 of the token in lower-case hex, so that a copy of
// the file lets no one in. The host laptop's token stays clear: the host
// needs it back after a restart.
inline constexpr std::string_view kHashedTokenPrefix = "sha256:";
std::string hash_session_token(std::string_view clear_token);
// Whether `presented` is the token `stored` holds (hashed or, for the host
// and files of older versions, clear). Takes the same time wherever two
// tokens of one length differ.
bool session_token_matches(std::string_view stored, std::string_view presented) noexcept;
// Hashes every clear token of a session that is not the host's (a file
// written before tokens were hashed); the next write stores them so.
void hash_clear_device_tokens(SessionStore& store);

// The ASCII letters (as capitals) and digits of a typed code; everything
// else is dropped. The length is not checked.
std::string normalize_code(std::string_view typed);

// Three fresh codes, no referee codes, the display public, no sessions.
SessionStore new_session_store();
// Gives a fresh code to every referee that is an object with a non-empty
// string `id` and no code yet. Other elements are passed over; codes of
// referees no longer listed stay.
void ensure_referee_codes(SessionStore& store, const std::vector<json::Value>& referees);

// Writes `folder`/sessions.json atomically, keeping the previous file as
// sessions.json.bak, with mode 0600. The error is the writer's text. The
// caller holds the competition's lock, which keeps writes in order.
std::expected<void, std::string> write_sessions_json(const std::filesystem::path& folder, const SessionStore& s);

}  // namespace vanto

/*
 * Builds the session record for a device that joins and appends it to the store in memory. Both
 * create functions go through new_session, which fills in the identity, label and times, and then
 * store_session, which keeps a hashed token in the store and hands back the clear one. Labels are
 * trimmed and cut by decoded UTF-8 characters rather than bytes. Saving the store is left to the
 * caller.
 */
#include "local_server/session_create.h"

#include <cctype>
#include <cstdint>

#include "common/utc_time.h"

namespace vanto {

namespace {

struct Char {
  char32_t code;
  std::size_t size;  // bytes
};

// One UTF-8 scalar at the start of `s`; a malformed byte is itself.
Char decode(std::string_view s) {
  // Reads the first byte unconditionally, so `s` must not be empty; both loops in trimmed_label
  // stop before that.
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (n == 1) return {b0, 1};
  // A stray or truncated sequence consumes one byte, so scanning always advances. U+FFFD is not
  // white space, so such bytes survive trimming.
  if (n == 0 || n > s.size()) return {0xFFFD, 1};
  // Keeps the payload bits of the lead byte. For C3 A9, n is 2 and the mask 0x1F, giving 3; the
  // next byte makes it 3 * 64 + 0x29 = 0xE9.
  char32_t c = b0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, n};
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string trimmed_label(std::string_view typed) {
  // Scan once, remembering where the text proper starts and ends.
  std::size_t start = typed.size(), end = 0;
  for (std::size_t i = 0; i < typed.size();) {
    const Char c = decode(typed.substr(i));
    if (!is_unicode_space(c.code)) {
      // `start` equal to the size means no text found yet. For "  ab " it becomes 2 and `end`
      // finishes at 4.
      if (start == typed.size()) start = i;
      end = i + c.size;
    }
    i += c.size;
  }
  if (start >= end) return {};
  const std::string_view trimmed = typed.substr(start, end - start);
  std::size_t bytes = 0;
  for (std::size_t chars = 0; bytes < trimmed.size() && chars < kMaxLabelChars; ++chars) {
    // Advances by whole characters, so the cut never splits a valid sequence: sixty two-byte
    // letters keep all 120 bytes.
    bytes += decode(trimmed.substr(bytes)).size;
  }
  return std::string(trimmed.substr(0, bytes));
}

std::string session_label(std::string_view typed, Role role) {
  std::string label = trimmed_label(typed);
  return label.empty() ? std::string(role_display_name(role)) : label;
}

namespace {

// A new session with a clear token, in no store yet.
Session new_session(std::string_view base, Role role, std::string_view label, std::optional<std::string> official_id) {
  Session s;
  s.token = generate_session_token();
  s.peerId = lower(generate_join_code());
  s.role = role;
  s.label = session_label(label, role);
  s.officialId = std::move(official_id);
  s.devicePrefix = std::string(base) + "." + role_letter(role) + "-" + s.peerId;
  s.createdAt = utc_now_iso();
  // Copied rather than read again, so both times are identical on a new session.
  s.lastSeenAt = s.createdAt;
  return s;
}

// Stores `s` with its token hashed and returns it with the clear token.
Session store_session(SessionStore& store, Session s) {
  store.sessions.push_back(s);
  // Hashes only the stored copy. The returned session is the only place here where the clear token
  // remains, so the caller must pass it on.
  store.sessions.back().token = hash_session_token(s.token);
  return s;
}

}  // namespace

Session create_session(SessionStore& store, std::string_view base, Role role, std::string_view label,
                       std::optional<std::string> official_id) {
  return store_session(store, new_session(base, role, label, std::move(official_id)));
}

Session create_captain_session(SessionStore& store, std::string_view base, std::string event_id, std::string team_id,
                               std::string_view label, std::string team_code) {
  Session s = new_session(base, Role::captain, label, std::nullopt);
  // The team fields are set before store_session, which copies the session; later edits would miss
  // the stored one.
  s.teamEventId = std::move(event_id);
  s.teamId = std::move(team_id);
  s.captainCode = std::move(team_code);
  return store_session(store, std::move(s));
}

}  // namespace vanto

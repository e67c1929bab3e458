/*
 * Makes, stores and checks the secrets that let devices join: short join codes drawn from
 * libsodium's generator, and session tokens kept as prefixed SHA-256 digests. The prefix tells a
 * digest from a token still in clear, which lets hash_clear_device_tokens run repeatedly and
 * session_token_matches handle both. New codes are checked against those in the store, so each
 * must be stored before the next is drawn. Changes are made in memory; of the functions here,
 * write_sessions_json alone puts them on disk.
 */
#include "vault/session_store.h"

#include <sodium.h>

#include <cstdlib>

#include "common/atomic_write.h"
#include "common/random_token.h"

namespace vanto {

namespace {

struct RoleNames {
  std::string_view wire;
  std::string_view display;
  char letter;
};
// Indexed by the value of Role, so the rows must stand in the order of its values; the assertion
// below checks only their number.
constexpr RoleNames kRoleNames[] = {
    {"organizer", "Organizer", 'd'}, {"desk", "Desk", 'c'},       {"referee", "Referee", 'r'},
    {"display", "Display", 'v'},     {"captain", "Captain", 'k'},
};
static_assert(std::size(kRoleNames) == kRoles.size());
static_assert(kCodeAlphabet.size() == 31);

const RoleNames& names_of(Role r) noexcept { return kRoleNames[static_cast<std::size_t>(r)]; }

constexpr std::string_view kRoleChoice = "one of `organizer`, `desk`, `referee`, `display`, `captain`";

// libsodium must be initialised before its generator is used; a failure
// would leave no safe source of secrets, so there is nothing to go on with.
void ensure_sodium() {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

}  // namespace

std::string_view role_wire_name(Role r) noexcept { return names_of(r).wire; }
std::string_view role_display_name(Role r) noexcept { return names_of(r).display; }
char role_letter(Role r) noexcept { return names_of(r).letter; }

std::expected<Role, std::string> role_from_wire_name(std::string_view name) {
  for (Role r : kRoles) {
    if (role_wire_name(r) == name) return r;
  }
  return std::unexpected("unknown variant `" + std::string(name) + "`, expected " + std::string(kRoleChoice));
}

json::Status read_json(json::Node n, Role& r) {
  if (!n.is_string()) return std::unexpected(json::invalid_type(n, kRoleChoice));
  auto role = role_from_wire_name(n.as_string());
  if (!role) return std::unexpected(json::custom_error(std::move(role.error()), n.last_index()));
  r = *role;
  return {};
}

void write_json(json::Writer& w, Role r) { w.string(role_wire_name(r)); }

std::string sessions_json_text(const SessionStore& s) { return json::record_text(s, json::Style::pretty); }

std::string generate_join_code() {
  ensure_sodium();
  std::string code(kCodeLength, ' ');
  // randombytes_uniform draws each index without the bias that a plain remainder by 31 would have.
  for (char& c : code) c = kCodeAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kCodeAlphabet.size()))];
  return code;
}

std::string generate_session_token() { return random_hex_token(32); }

// Drops everything but ASCII letters and digits, so "ab-12 c" becomes "AB12C". Length and alphabet
// are not checked, and the result may be empty.
std::string normalize_code(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (char c : typed) {
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += c;
    }
  }
  return out;
}

std::string hash_session_token(std::string_view clear_token) {
  ensure_sodium();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(clear_token.data()), clear_token.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(kHashedTokenPrefix);
  for (unsigned char b : digest) {
    // High half first: byte 0xAF gives "af", and the 32 bytes give 64 digits after the prefix.
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

namespace {

// The running OR visits every byte even after a difference, so the time taken does not show how
// much of a secret matched; only a length mismatch returns early.
bool equal_in_constant_time(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// A presented token is hashed before it meets a stored digest, so a digest copied from the store
// does not match when it is itself presented.
bool session_token_matches(std::string_view stored, std::string_view presented) noexcept {
  if (stored.starts_with(kHashedTokenPrefix)) return equal_in_constant_time(stored, hash_session_token(presented));
  return equal_in_constant_time(stored, presented);
}

void hash_clear_device_tokens(SessionStore& store) {
  for (Session& s : store.sessions) {
    // Host sessions keep their token as it is, and the prefix test keeps a digest from being
    // hashed twice.
    if (!s.isHost && !s.token.starts_with(kHashedTokenPrefix)) s.token = hash_session_token(s.token);
  }
}

std::string generate_unused_join_code(const SessionStore& store, const std::function<std::string()>& draw) {
  const auto in_use = [&store](const std::string& code) {
    const JoinCodes& j = store.joinCodes;
    if (j.organizer == code || j.desk == code || j.display == code) return true;
    for (const auto& [id, c] : store.refereeCodes) {
      if (c == code) return true;
    }
    return false;
  };
  // The loop ends only when draw yields a code not in use, so draw must vary its results.
  std::string code = draw();
  while (in_use(code)) code = draw();
  return code;
}

SessionStore new_session_store() {
  SessionStore s;
  s.joinCodes.organizer = generate_unused_join_code(s);
  s.joinCodes.desk = generate_unused_join_code(s);
  s.joinCodes.display = generate_unused_join_code(s);
  return s;
}

void ensure_referee_codes(SessionStore& store, const std::vector<json::Value>& referees) {
  for (const json::Value& referee : referees) {
    const json::Value* id = referee.find("id");
    if (id == nullptr || !id->is_string() || id->as_string().empty()) continue;
    const std::string key(id->as_string());
    // A referee who has a code keeps it, and an id listed twice gets just one. Codes of referees
    // no longer listed stay in the store.
    if (!store.refereeCodes.contains(key)) store.refereeCodes.emplace(key, generate_unused_join_code(store));
  }
}

std::size_t rename_device_prefixes(SessionStore& store, std::string_view from, std::string_view to) {
  std::size_t changed = 0;
  for (Session& s : store.sessions) {
    if (!s.devicePrefix.starts_with(from)) continue;
    s.devicePrefix.replace(0, from.size(), to);
    ++changed;
  }
  // Recorded even when no session carried the prefix.
  store.prefixRenames.push_back({std::string(from), std::string(to)});
  return changed;
}

std::expected<void, std::string> write_sessions_json(const std::filesystem::path& folder, const SessionStore& s) {
  return write_file_atomically(folder / "sessions.json", sessions_json_text(s),
                               {.keep_backup = true, .private_file = true});
}

}  // namespace vanto

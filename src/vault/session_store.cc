#include "vault/session_store.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "common/atomic_write.h"

namespace vanto {

namespace {

struct RoleNames {
  std::string_view wire;
  std::string_view display;
  char letter;
};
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
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

void write_optional(json::Writer& w, const std::optional<std::string>& s) { w.optional_string(s); }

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

json::Status read_json(json::Node n, JoinCodes& c) {
  static constexpr json::Field kFields[] = {{"organizer"}, {"desk"}, {"display"}};
  return json::read_record(n, "JoinCodes", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(v, c.organizer);
      case 1:
        return json::read_json(v, c.desk);
      default:
        return json::read_json(v, c.display);
    }
  });
}

json::Status read_json(json::Node n, Session& s) {
  static constexpr json::Field kFields[] = {
      {"token"},
      {"peerId"},
      {"role"},
      {"label"},
      {"officialId", false},
      {"devicePrefix"},
      {"createdAt"},
      {"lastSeenAt"},
      {"entriesWritten"},
      {"revoked"},
      {"isHost", false},
      {"teamEventId", false},
      {"teamId", false},
      {"captainCode", false},
  };
  return json::read_record(n, "Session", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(v, s.token);
      case 1:
        return json::read_json(v, s.peerId);
      case 2:
        return read_json(v, s.role);
      case 3:
        return json::read_json(v, s.label);
      case 4:
        return json::read_json(v, s.officialId);
      case 5:
        return json::read_json(v, s.devicePrefix);
      case 6:
        return json::read_json(v, s.createdAt);
      case 7:
        return json::read_json(v, s.lastSeenAt);
      case 8:
        return json::read_json(v, s.entriesWritten);
      case 9:
        return json::read_json(v, s.revoked);
      case 10:
        return json::read_json(v, s.isHost);
      case 11:
        return json::read_json(v, s.teamEventId);
      case 12:
        return json::read_json(v, s.teamId);
      default:
        return json::read_json(v, s.captainCode);
    }
  });
}

json::Status read_json(json::Node n, SessionStore& s) {
  static constexpr json::Field kFields[] = {
      {"joinCodes"}, {"refereeCodes", false}, {"displayPublic", false}, {"sessions", false}};
  return json::read_record(n, "SessionStore", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return read_json(v, s.joinCodes);
      case 1:
        return json::read_json(v, s.refereeCodes);
      case 2:
        return json::read_json(v, s.displayPublic);
      default:
        return json::read_json(v, s.sessions);
    }
  });
}

void write_json(json::Writer& w, const JoinCodes& c) {
  w.begin_object();
  w.key("organizer");
  w.string(c.organizer);
  w.key("desk");
  w.string(c.desk);
  w.key("display");
  w.string(c.display);
  w.end_object();
}

void write_json(json::Writer& w, const Session& s) {
  w.begin_object();
  w.key("token");
  w.string(s.token);
  w.key("peerId");
  w.string(s.peerId);
  w.key("role");
  w.string(role_wire_name(s.role));
  w.key("label");
  w.string(s.label);
  w.key("officialId");
  write_optional(w, s.officialId);
  w.key("devicePrefix");
  w.string(s.devicePrefix);
  w.key("createdAt");
  w.string(s.createdAt);
  w.key("lastSeenAt");
  w.string(s.lastSeenAt);
  w.key("entriesWritten");
  w.unsigned_integer(s.entriesWritten);
  w.key("revoked");
  w.boolean(s.revoked);
  w.key("isHost");
  w.boolean(s.isHost);
  w.key("teamEventId");
  write_optional(w, s.teamEventId);
  w.key("teamId");
  write_optional(w, s.teamId);
  w.key("captainCode");
  write_optional(w, s.captainCode);
  w.end_object();
}

void write_json(json::Writer& w, const SessionStore& s) {
  w.begin_object();
  w.key("joinCodes");
  write_json(w, s.joinCodes);
  w.key("refereeCodes");
  std::vector<const std::pair<const std::string, std::string>*> codes;
  codes.reserve(s.refereeCodes.size());
  for (const auto& c : s.refereeCodes) codes.push_back(&c);
  std::sort(codes.begin(), codes.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  w.begin_object();
  for (const auto* c : codes) {
    w.key(c->first);
    w.string(c->second);
  }
  w.end_object();
  w.key("displayPublic");
  w.boolean(s.displayPublic);
  w.key("sessions");
  w.begin_array();
  for (const Session& session : s.sessions) write_json(w, session);
  w.end_array();
  w.end_object();
}

std::string sessions_json_text(const SessionStore& s) {
  std::string out;
  json::Writer w(out, json::Style::pretty);
  write_json(w, s);
  return out;
}

std::string generate_join_code() {
  ensure_sodium();
  std::string code(kCodeLength, ' ');
  for (char& c : code) c = kCodeAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kCodeAlphabet.size()))];
  return code;
}

std::string generate_session_token() {
  ensure_sodium();
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  sodium_memzero(bytes, sizeof bytes);
  return token;
}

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

SessionStore new_session_store() {
  SessionStore s;
  s.joinCodes = JoinCodes{generate_join_code(), generate_join_code(), generate_join_code()};
  return s;
}

void ensure_referee_codes(SessionStore& store, const std::vector<json::Value>& referees) {
  for (const json::Value& referee : referees) {
    const json::Value* id = referee.find("id");
    if (id == nullptr || !id->is_string() || id->as_string().empty()) continue;
    const std::string key(id->as_string());
    if (!store.refereeCodes.contains(key)) store.refereeCodes.emplace(key, generate_join_code());
  }
}

std::expected<void, std::string> write_sessions_json(const std::filesystem::path& folder, const SessionStore& s) {
  return write_file_atomically(folder / "sessions.json", sessions_json_text(s),
                               {.keep_backup = true, .private_file = true});
}

}  // namespace vanto

/*
 * Finds the session behind a request's token and decides whether the request may go on. Both gates
 * read the token first and look it up under the competition's lock; require_session then checks
 * the role, while check_display_access asks for no token when the display is public. The lookup
 * hands out a copy, so a session stays usable after the lock is released, but changes made to it
 * do not reach the stored one.
 */
#include "local_server/admission.h"

#include <algorithm>

#include "common/utc_time.h"
#include "local_server/http/query.h"
#include "local_server/lan_replies.h"

namespace vanto {

namespace {

using http::bh::status;

bool is_header_text(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

}  // namespace

std::optional<std::string> parse_bearer(std::string_view v) {
  // "Bearer" alone has 6 bytes and the scheme with its blank has 7, so "Bearer abc" yields "abc"
  // from offset 7.
  if (v.size() <= 6 || !is_header_text(v)) return std::nullopt;
  if (!v.starts_with("Bearer ") && !v.starts_with("bearer ")) return std::nullopt;
  return std::string(v.substr(7));
}

std::optional<std::string> bearer_token(const http::Request& request) {
  auto it = request.message.find(http::bh::field::authorization);
  if (it == request.message.end()) return std::nullopt;
  const std::string_view value(it->value().data(), it->value().size());
  // An empty token is not the same as none: require_session answers that the session expired, and
  // check_display_access does not fall back to its token parameter.
  if (value == "Bearer" || value == "bearer") return std::string();
  return parse_bearer(value);
}

std::expected<std::optional<std::string>, http::Response> extract_token_query(const http::Request& request) {
  return http::query_param(request, "token");
}

bool tokens_equal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  // Collects the differing bits of all byte pairs and stays 0 only if every pair is equal. Two
  // empty texts compare equal, so a caller that must refuse empty codes checks for them itself.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<Session> find_session_by_token(CompetitionState& competition, std::string_view token) {
  for (Session& s : competition.sessions.sessions) {
    if (s.revoked || !session_token_matches(s.token, token)) continue;
    // Set before the copy is made, so the caller sees the new time as well.
    s.lastSeenAt = utc_now_iso();
    return s;
  }
  return std::nullopt;
}

std::expected<Session, http::Response> require_session(LanServerState& state, const http::Request& request,
                                                       std::initializer_list<Role> roles) {
  const std::optional<std::string> token = bearer_token(request);
  if (!token) return std::unexpected(problem_reply(status::unauthorized, "Sign in to the local server first"));
  std::optional<Session> session;
  {
    auto c = state.vault->lock();
    session = find_session_by_token(*c, *token);
  }
  if (!session) return std::unexpected(problem_reply(status::unauthorized, "Session expired or revoked"));
  // The lookup has already updated lastSeenAt by now, even for a caller refused here.
  if (std::find(roles.begin(), roles.end(), session->role) == roles.end()) {
    return std::unexpected(problem_reply(status::forbidden, "Not permitted for this role"));
  }
  return std::move(*session);
}

std::expected<std::optional<std::string>, http::Response> check_display_access(
    CompetitionVault& vault, const http::Request& request, const std::optional<std::string>& token_param) {
  std::optional<std::string> token = bearer_token(request);
  // The parameter counts only when the header gave no token; a header token that matches no
  // session is not retried with it.
  if (!token) token = token_param;
  auto c = vault.lock();
  // Tested before the token, so an outdated token does not keep anyone from a public display.
  if (c->sessions.displayPublic) return std::nullopt;
  if (!token) return std::unexpected(problem_reply(status::unauthorized, "Display code required"));
  const std::optional<Session> session = find_session_by_token(*c, *token);
  if (!session) return std::unexpected(problem_reply(status::unauthorized, "Invalid display session"));
  return session->peerId;
}

}  // namespace vanto

// The session gates of the LAN routes: who is calling, by the bearer token
// of the request (or the `token` query parameter where a route allows it),
// and whether that caller's role may use the route.
//
// Refusals (status, problem text):
//   require_session:       401 "Sign in to the local server first"  (no usable bearer token)
//                          401 "Session expired or revoked"         (no session holds the token)
//                          403 "Not permitted for this role"
//   check_display_access:  401 "Display code required"              (feed not public, no token)
//                          401 "Invalid display session"
#pragma once

#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "local_server/http/request.h"
#include "local_server/http/response.h"
#include "local_server/lan_server_state.h"
#include "vault/competition_vault.h"
#include "vault/session_store.h"

namespace vanto {

// The token of an `authorization` header value: the text after "Bearer "
// or "bearer " (exactly that, one blank, nothing trimmed), when the value
// is longer than 6 bytes and every byte is visible ASCII or a tab.
std::optional<std::string> parse_bearer(std::string_view header_value);
// parse_bearer over the request's `authorization` header. The HTTP layer
// drops a field value's trailing blanks, so "Bearer " arrives as "Bearer":
// the scheme with an empty token, which matches no session.
std::optional<std::string> bearer_token(const http::Request& request);

// The `token` query parameter, form-decoded; a name given twice is the
// query reader's 400.
std::expected<std::optional<std::string>, http::Response> extract_token_query(const http::Request& request);

// Equal length, then every byte compared: the time taken does not depend on
// where two tokens of one length differ.
bool tokens_equal(std::string_view a, std::string_view b) noexcept;

// The first session that is not revoked and holds `token`; its lastSeenAt
// becomes now (in memory). A copy. The caller holds the competition's lock.
std::optional<Session> find_session_by_token(CompetitionState& competition, std::string_view token);

// The caller's session when its role is among `roles`. Takes the
// competition's lock for the lookup only.
std::expected<Session, http::Response> require_session(LanServerState& state, const http::Request& request,
                                                       std::initializer_list<Role> roles);

// Admits a piste-feed request: at once while the display is public, else
// by the bearer token or, failing that, `token_param`, of a session of any
// role that is not revoked. Answers the peer id of the session that
// admitted it, or nothing when the display is public.
std::expected<std::optional<std::string>, http::Response> check_display_access(
    CompetitionVault& vault, const http::Request& request, const std::optional<std::string>& token_param);

}  // namespace vanto

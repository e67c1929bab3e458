// The log exchange of LAN devices: in one POST a device sends the entries
// it wrote and the position up to which it holds the log, and gets back the
// log from there, its new position, the event ids and the ids it may not
// write.
//
//   POST /api/competitions/{id}/log   organizer sessions; nothing redacted
//   POST /referee/{id}/log            organizer, desk, referee; redacted for
//                                     every role but organizer
//
// An exchange answers only once its new entries are on disk; the "log"
// event and the page's notification go out after the competition's lock is
// released, before the answer. Exchanges that arrive while another's entries
// are being synced go together in one append and one sync (ExchangeGroups),
// each answered as if it had run alone right after the group's appends.
//
// Refusals (status, problem text), after the body reader's and the session
// gate's:
//   400 "Too many entries in one exchange"   (more than kMaxExchangeEntries)
//   500 "Could not persist log: <why>"
//   500 "Log exchange task failed: <why>"
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "common/json/record.h"
#include "local_server/http/request.h"
#include "local_server/http/response.h"
#include "local_server/lan_server_state.h"
#include "vault/entry.h"
#include "vault/session_store.h"

namespace vanto {

inline constexpr std::size_t kMaxExchangeEntries = 5000;

struct ExchangeRequest {
  std::uint64_t after = 0;     // entries the device already holds
  std::vector<Entry> entries;  // to add, in the order written
};
// Both required; also read as the array [after, entries].
VANTO_JSON_RECORD(ExchangeRequest, (after, entries))

// The 200 reply: the log from `after` (redacted as the route says), the
// event ids of the metadata, the log's new size, the ids of sent entries
// that were refused and are not in the log, the caller's device prefix as
// it stands now, and every rename of device prefixes the competition has
// seen (oldest first), so that a device renames the copies it holds and
// sends its entries under the prefix it has now.
struct ExchangeReply {
  std::vector<Entry> entries;
  std::vector<std::string> events;
  std::uint64_t next = 0;
  std::vector<std::string> refused;
  std::string devicePrefix;
  std::vector<PrefixRename> renames;
};
// Sent in the canonical form: members, and each entry's, in key order;
// `renames` only when there are any (every session has a prefix).
VANTO_JSON_RECORD(ExchangeReply, (entries, events, next, refused, devicePrefix, renames),
                  json::field(&ExchangeReply::devicePrefix).omit_when_empty(),
                  json::field(&ExchangeReply::renames).omit_when_empty())

// The 200 reply's JSON text, or the refusal.
using ExchangeResult = std::expected<std::string, http::Response>;

// Whether the caller may write a sent entry that is valid, carries its
// device prefix and replaces only entries of its own key, judged against
// the log as it stood before the exchange.
using EntryCheck = std::function<bool(const Entry&)>;
// A role's write rule for one exchange. It runs first, under the
// competition's lock; a refusal ends the exchange with nothing changed.
using WriteRule = std::function<std::expected<EntryCheck, http::Response>(CompetitionState&, const ExchangeRequest&)>;

// The core every exchange route shares: sorts the sent entries into
// accepted and refused by `rule`, appends the accepted ones, counts them on
// the caller's session, copies the log from `after` (redacted when
// `redact`), then broadcasts. Takes the competition's lock; blocks on the
// file writes. Refused whatever the rule: an entry that is not valid, whose
// id lacks the caller's device prefix as the session holds it now, whose
// `replaces` names an entry of another key (in the log or in the request),
// or whose value the log cannot store.
ExchangeResult exchange_entries(LanServerState& state, const Session& caller, const ExchangeRequest& request,
                                bool redact, const WriteRule& rule);
// The same with the write rule of the caller's role (role_may_write).
ExchangeResult exchange_entries(LanServerState& state, const Session& caller, const ExchangeRequest& request,
                                bool redact);

boost::asio::awaitable<http::Response> handle_organizer_log_exchange(LanServerState& state,
                                                                     const http::Request& request);
boost::asio::awaitable<http::Response> handle_referee_log_exchange(LanServerState& state, const http::Request& request);

}  // namespace vanto

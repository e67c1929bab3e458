// A competition's metadata document, meta.json, shared by the page and the
// LAN server, and the queued metadata operations it carries.
//
// The native side looks inside only a few members (the competition's
// `name`, the `id` of events and referees, the payload `id` of an
// "add_event" operation); everything else is the page's and is kept as
// generic JSON, written back with object keys in byte order.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/record.h"
#include "common/json/value.h"
#include "common/state_file.h"
#include "vault/permissions.h"

namespace vanto {

// A metadata change made on the LAN that the web service has not seen yet.
struct PendingMetaOp {
  std::string id;       // a version 4 UUID when the LAN server makes it
  std::string kind;     // "add_event" or "rename_event"
  json::Value payload;  // the change's data; for "add_event" the new event with its `id`

  friend bool operator==(const PendingMetaOp&, const PendingMetaOp&) = default;
};
// All three members are required; written {"id","kind","payload"}.
VANTO_JSON_RECORD(PendingMetaOp, (id, kind, payload))

std::string serialize_pending_meta_op(const PendingMetaOp& op);         // compact
std::string serialize_pending_meta_op_pretty(const PendingMetaOp& op);  // members on lines of their own

// The metadata document. Members are written in this order.
struct LocalServerMeta {
  std::uint32_t version = 1;      // format version; always 1
  std::uint64_t metaVersion = 1;  // change counter, only grows
  std::string competitionId;      // the only required member
  std::string hostAccount;        // base of the LAN devices' entry prefixes
  json::Value competition;        // the competition record
  std::vector<json::Value> events;
  std::vector<json::Value> organisers;
  std::vector<json::Value> referees;  // objects whose `id` is the official id
  json::Value payments;
  std::vector<json::Value> screens;
  RefereePermissions refereePermissions;
  CaptainPermissions captainPermissions;
  std::vector<PendingMetaOp> pendingMetaOps;  // oldest first

  friend bool operator==(const LocalServerMeta&, const LocalServerMeta&) = default;
};
// Read from an object (members in any order, unknown ones skipped, a
// repeated one refused, each absent one but `competitionId` taking its
// default) or from an array of the members in this order that reaches at
// least `competitionId`. `competition` and `payments` take any value, null
// included; every other member must have its own type. Written in this
// order, the permission maps in key order.
VANTO_JSON_RECORD(LocalServerMeta,
                  (version, metaVersion, competitionId, hostAccount, competition, events, organisers, referees,
                   payments, screens, refereePermissions, captainPermissions, pendingMetaOps),
                  json::all_defaulted, json::field(&LocalServerMeta::competitionId).required())

// The text of meta.json: pretty, without a final line feed.
std::string meta_json_text(const LocalServerMeta& meta);

// The document used when neither meta.json nor its backup can be read:
// versions 1, the id, a competition record {"id": id}, the rest empty.
LocalServerMeta default_local_server_meta(std::string_view competitionId);

// A document sent by the page, read by the rules of meta.json; the error is
// the JSON reader's message.
std::expected<LocalServerMeta, std::string> local_server_meta_from_value(const json::Value& v);

// meta.json read by the state-file rule (a damaged file is quarantined into
// `quarantine_dir`, then its backup is tried); nothing when neither reads.
std::optional<StateFileRead<LocalServerMeta>> read_meta_json(const std::filesystem::path& path,
                                                             const std::filesystem::path& quarantine_dir);

// Writes `folder`/meta.json atomically, keeping the previous file as
// meta.json.bak, with mode 0600. The error is the writer's text. The
// caller holds the competition's lock, which keeps writes in order.
std::expected<void, std::string> write_meta_json(const std::filesystem::path& folder, const LocalServerMeta& meta);

}  // namespace vanto

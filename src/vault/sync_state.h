// A competition's synchronisation state with the web service, sync.json:
// the page's cursor, the ids it has uploaded and the metadata operations
// the service refused. The native side gives none of it a meaning.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json/record.h"
#include "vault/competition_meta.h"

namespace vanto {

// A metadata operation the web service refused.
struct DeadLetterMetaOp {
  PendingMetaOp op;
  std::string reason;    // the page's text
  std::string failedAt;  // UTC time text of the recording

  friend bool operator==(const DeadLetterMetaOp&, const DeadLetterMetaOp&) = default;
};
// All three members required.
VANTO_JSON_RECORD(DeadLetterMetaOp, (op, reason, failedAt))

struct SyncCursorState {
  std::uint64_t cloudRead = 0;                      // the page's position in the service's log
  std::vector<std::string> uploadedIds;             // entries the page has uploaded
  std::vector<DeadLetterMetaOp> deadLetterMetaOps;  // in the order recorded

  friend bool operator==(const SyncCursorState&, const SyncCursorState&) = default;
};
// Every member may be absent and takes its default; {} is the empty state.
VANTO_JSON_RECORD(SyncCursorState, (cloudRead, uploadedIds, deadLetterMetaOps), json::all_defaulted)

// The compact forms of the replies.
std::string serialize_sync_state(const SyncCursorState& s);
std::string serialize_dead_letter_ops(const std::vector<DeadLetterMetaOp>& ops);  // a JSON array
// The text of sync.json: pretty, without a final line feed.
std::string sync_json_text(const SyncCursorState& s);

// Writes `folder`/sync.json atomically, keeping the previous file as
// sync.json.bak, with mode 0600. The error is the writer's text. The caller
// holds the competition's lock, which keeps writes in order.
std::expected<void, std::string> write_sync_json(const std::filesystem::path& folder, const SyncCursorState& s);

}  // namespace vanto

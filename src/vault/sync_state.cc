/*
 * Turns the sync state into JSON, compact for replies and pretty for the file, and saves it.
 */
#include "vault/sync_state.h"

#include "common/atomic_write.h"
#include "common/state_file.h"

namespace vanto {

std::string serialize_sync_state(const SyncCursorState& s) { return json::record_text(s); }

std::string serialize_dead_letter_ops(const std::vector<DeadLetterMetaOp>& ops) { return json::value_text(ops); }

std::string sync_json_text(const SyncCursorState& s) { return json::record_text(s, json::Style::pretty); }

// The depth check precedes the write, so a state nested too deeply is refused while sync.json and
// its backup stay as they were.
std::expected<void, std::string> write_sync_json(const std::filesystem::path& folder, const SyncCursorState& s) {
  const std::string text = sync_json_text(s);
  if (auto readable = check_state_file_depth(text); !readable) return readable;  // it would not read back
  return write_file_atomically(folder / "sync.json", text, {.keep_backup = true, .private_file = true});
}

}  // namespace vanto

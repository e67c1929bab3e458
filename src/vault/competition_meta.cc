/*
 * Turns a competition's metadata document into JSON text and back, and reads and writes its state
 * file. The text checked for depth is the very text written, so the check covers exactly what
 * reaches the disk.
 */
#include "vault/competition_meta.h"

#include "common/atomic_write.h"
#include "common/state_file.h"

namespace vanto {

std::string serialize_pending_meta_op(const PendingMetaOp& op) { return json::record_text(op); }
std::string serialize_pending_meta_op_pretty(const PendingMetaOp& op) {
  return json::record_text(op, json::Style::pretty);
}

std::string meta_json_text(const LocalServerMeta& meta) { return json::record_text(meta, json::Style::pretty); }

// The id is stored twice, as the document's own member and inside the competition record, which
// has no name yet. Everything else keeps its defaults.
LocalServerMeta default_local_server_meta(std::string_view competitionId) {
  LocalServerMeta meta;
  meta.competitionId = std::string(competitionId);
  meta.competition = json::Object{{"id", competitionId}};
  return meta;
}

std::expected<LocalServerMeta, std::string> local_server_meta_from_value(const json::Value& v) {
  return json::read_value<LocalServerMeta>(v);
}

std::optional<StateFileRead<LocalServerMeta>> read_meta_json(const std::filesystem::path& path,
                                                             const std::filesystem::path& quarantine_dir) {
  return try_read_state_file<LocalServerMeta>(path, quarantine_dir);
}

std::expected<void, std::string> write_meta_json(const std::filesystem::path& folder, const LocalServerMeta& meta) {
  const std::string text = meta_json_text(meta);
  if (auto readable = check_state_file_depth(text); !readable) return readable;  // it would not read back
  return write_file_atomically(folder / "meta.json", text, {.keep_backup = true, .private_file = true});
}

}  // namespace vanto

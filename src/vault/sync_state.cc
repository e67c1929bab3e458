#include "vault/sync_state.h"

#include "common/atomic_write.h"

namespace vanto {

namespace {

void write_dead_letters(json::Writer& w, const std::vector<DeadLetterMetaOp>& ops) {
  w.begin_array();
  for (const DeadLetterMetaOp& d : ops) write_json(w, d);
  w.end_array();
}

}  // namespace

json::Status read_json(json::Node n, DeadLetterMetaOp& d) {
  static constexpr json::Field kFields[] = {{"op"}, {"reason"}, {"failedAt"}};
  return json::read_record(n, "DeadLetterMetaOp", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return read_json(v, d.op);
      case 1:
        return json::read_json(v, d.reason);
      default:
        return json::read_json(v, d.failedAt);
    }
  });
}

json::Status read_json(json::Node n, SyncCursorState& s) {
  static constexpr json::Field kFields[] = {{"cloudRead", false}, {"uploadedIds", false}, {"deadLetterMetaOps", false}};
  return json::read_record(n, "SyncCursorState", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(v, s.cloudRead);
      case 1:
        return json::read_json(v, s.uploadedIds);
      default:
        return json::read_json(v, s.deadLetterMetaOps);
    }
  });
}

void write_json(json::Writer& w, const DeadLetterMetaOp& d) {
  w.begin_object();
  w.key("op");
  write_json(w, d.op);
  w.key("reason");
  w.string(d.reason);
  w.key("failedAt");
  w.string(d.failedAt);
  w.end_object();
}

void write_json(json::Writer& w, const SyncCursorState& s) {
  w.begin_object();
  w.key("cloudRead");
  w.unsigned_integer(s.cloudRead);
  w.key("uploadedIds");
  w.begin_array();
  for (const std::string& id : s.uploadedIds) w.string(id);
  w.end_array();
  w.key("deadLetterMetaOps");
  write_dead_letters(w, s.deadLetterMetaOps);
  w.end_object();
}

std::string serialize_sync_state(const SyncCursorState& s) { return json::record_text(s); }

std::string serialize_dead_letter_ops(const std::vector<DeadLetterMetaOp>& ops) {
  std::string out;
  json::Writer w(out);
  write_dead_letters(w, ops);
  return out;
}

std::string sync_json_text(const SyncCursorState& s) {
  std::string out;
  json::Writer w(out, json::Style::pretty);
  write_json(w, s);
  return out;
}

std::expected<void, std::string> write_sync_json(const std::filesystem::path& folder, const SyncCursorState& s) {
  return write_file_atomically(folder / "sync.json", sync_json_text(s), {.keep_backup = true, .private_file = true});
}

}  // namespace vanto

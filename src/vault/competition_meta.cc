#include "vault/competition_meta.h"

#include "common/atomic_write.h"

namespace vanto {

namespace {

std::string to_text(const PendingMetaOp& op, json::Style style) {
  std::string out;
  json::Writer w(out, style);
  write_json(w, op);
  return out;
}

}  // namespace

json::Status read_json(json::Node n, PendingMetaOp& op) {
  static constexpr json::Field kFields[] = {{"id"}, {"kind"}, {"payload"}};
  return json::read_record(n, "PendingMetaOp", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(v, op.id);
      case 1:
        return json::read_json(v, op.kind);
      default:
        return json::read_json(v, op.payload);
    }
  });
}

void write_json(json::Writer& w, const PendingMetaOp& op) {
  w.begin_object();
  w.key("id");
  w.string(op.id);
  w.key("kind");
  w.string(op.kind);
  w.key("payload");
  w.value(op.payload);
  w.end_object();
}

std::string serialize_pending_meta_op(const PendingMetaOp& op) { return to_text(op, json::Style::compact); }
std::string serialize_pending_meta_op_pretty(const PendingMetaOp& op) { return to_text(op, json::Style::pretty); }

json::Status read_json(json::Node n, LocalServerMeta& meta) {
  static constexpr json::Field kFields[] = {
      {"version", false},        {"metaVersion", false},        {"competitionId"},
      {"hostAccount", false},    {"competition", false},        {"events", false},
      {"organisers", false},     {"referees", false},           {"payments", false},
      {"screens", false},        {"refereePermissions", false}, {"captainPermissions", false},
      {"pendingMetaOps", false},
  };
  return json::read_record(n, "LocalServerMeta", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(v, meta.version);
      case 1:
        return json::read_json(v, meta.metaVersion);
      case 2:
        return json::read_json(v, meta.competitionId);
      case 3:
        return json::read_json(v, meta.hostAccount);
      case 4:
        return json::read_json(v, meta.competition);
      case 5:
        return json::read_json(v, meta.events);
      case 6:
        return json::read_json(v, meta.organisers);
      case 7:
        return json::read_json(v, meta.referees);
      case 8:
        return json::read_json(v, meta.payments);
      case 9:
        return json::read_json(v, meta.screens);
      case 10:
        return json::read_json(v, meta.refereePermissions);
      case 11:
        return json::read_json(v, meta.captainPermissions);
      default:
        return json::read_json(v, meta.pendingMetaOps);
    }
  });
}

void write_json(json::Writer& w, const LocalServerMeta& meta) {
  w.begin_object();
  w.key("version");
  w.unsigned_integer(meta.version);
  w.key("metaVersion");
  w.unsigned_integer(meta.metaVersion);
  w.key("competitionId");
  w.string(meta.competitionId);
  w.key("hostAccount");
  w.string(meta.hostAccount);
  w.key("competition");
  w.value(meta.competition);
  w.key("events");
  w.values(meta.events);
  w.key("organisers");
  w.values(meta.organisers);
  w.key("referees");
  w.values(meta.referees);
  w.key("payments");
  w.value(meta.payments);
  w.key("screens");
  w.values(meta.screens);
  w.key("refereePermissions");
  write_json(w, meta.refereePermissions);
  w.key("captainPermissions");
  write_json(w, meta.captainPermissions);
  w.key("pendingMetaOps");
  w.begin_array();
  for (const PendingMetaOp& op : meta.pendingMetaOps) write_json(w, op);
  w.end_array();
  w.end_object();
}

std::string meta_json_text(const LocalServerMeta& meta) {
  std::string out;
  json::Writer w(out, json::Style::pretty);
  write_json(w, meta);
  return out;
}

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
  return write_file_atomically(folder / "meta.json", meta_json_text(meta), {.keep_backup = true, .private_file = true});
}

}  // namespace vanto

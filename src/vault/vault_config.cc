#include "vault/vault_config.h"

#include "common/atomic_write.h"

namespace vanto {

json::Status read_json(json::Node n, ActiveLocalServerConfig& c) {
  static constexpr json::Field kFields[] = {{"competitionId"}, {"hostAccount"}, {"port"}};
  return json::read_record(n, "ActiveLocalServerConfig", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(v, c.competitionId);
      case 1:
        return json::read_json(v, c.hostAccount);
      default:
        return json::read_json(v, c.port);
    }
  });
}

json::Status read_active_local_server_config(json::Node n, std::optional<ActiveLocalServerConfig>& out) {
  return json::read_json(n, out);
}

json::Status read_json(json::Node n, VaultConfigFile& c) {
  static constexpr json::Field kFields[] = {
      {"mirrorDir", false}, {"tournamentLock", false}, {"activeLocalServer", false}};
  return json::read_record(n, "VaultConfigFile", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(v, c.mirrorDir);
      case 1:
        return json::read_json(v, c.tournamentLock);
      default:
        return read_active_local_server_config(v, c.activeLocalServer);
    }
  });
}

void write_json(json::Writer& w, const ActiveLocalServerConfig& c) {
  w.begin_object();
  w.key("competitionId");
  w.string(c.competitionId);
  w.key("hostAccount");
  w.string(c.hostAccount);
  w.key("port");
  w.unsigned_integer(c.port);
  w.end_object();
}

void write_json(json::Writer& w, const VaultConfigFile& c) {
  w.begin_object();
  w.key("mirrorDir");
  w.optional_string(c.mirrorDir);
  w.key("tournamentLock");
  w.boolean(c.tournamentLock);
  w.key("activeLocalServer");
  if (c.activeLocalServer) {
    write_json(w, *c.activeLocalServer);
  } else {
    w.null();
  }
  w.end_object();
}

std::string vault_config_text(const VaultConfigFile& c) {
  std::string out;
  json::Writer w(out, json::Style::pretty);
  write_json(w, c);
  return out;
}

std::expected<void, std::string> write_vault_config(const std::filesystem::path& data_dir, const VaultConfigFile& c) {
  if (auto r = write_file_atomically(data_dir / "config.json", vault_config_text(c),
                                     {.keep_backup = true, .private_file = true});
      !r) {
    return std::unexpected("Could not save desktop config: " + r.error());
  }
  return {};
}

}  // namespace vanto

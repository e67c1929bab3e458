// The desktop's vault settings, config.json in the application data folder:
// the mirror folder, the tournament lock and the competition hosted on the
// LAN when the file was written (a value found at start means the previous
// run ended while hosting).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json/record.h"

namespace vanto {

struct ActiveLocalServerConfig {
  std::string competitionId;  // the hosted competition
  std::string hostAccount;    // as given when the server was started
  std::uint16_t port = 0;     // the LAN server's TCP port

  friend bool operator==(const ActiveLocalServerConfig&, const ActiveLocalServerConfig&) = default;
};
// All three members required; `port` must be an integer 0..65535.
VANTO_JSON_RECORD(ActiveLocalServerConfig, (competitionId, hostAccount, port))

struct VaultConfigFile {
  std::optional<std::string> mirrorDir;                      // the chosen mirror folder
  bool tournamentLock = false;                               // no update offer at start while on
  std::optional<ActiveLocalServerConfig> activeLocalServer;  // the competition being hosted

  friend bool operator==(const VaultConfigFile&, const VaultConfigFile&) = default;
};
// Every member may be absent and takes its default (null, false, null);
// unknown members are skipped, a repeated one refused. `activeLocalServer`:
// null gives none, anything else must read as an ActiveLocalServerConfig.
VANTO_JSON_RECORD(VaultConfigFile, (mirrorDir, tournamentLock, activeLocalServer), json::all_defaulted)

// The text of config.json: pretty, without a final line feed.
std::string vault_config_text(const VaultConfigFile& c);

// Writes `data_dir`/config.json atomically, keeping the previous file as
// config.json.bak, with mode 0600. Error: "Could not save desktop config: "
// and the writer's text. Callers serialise their writes (the manager's
// write mutex).
std::expected<void, std::string> write_vault_config(const std::filesystem::path& data_dir, const VaultConfigFile& c);

}  // namespace vanto

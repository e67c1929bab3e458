/*
 * Turns the settings into pretty JSON and puts that text in place of config.json in one atomic
 * step, handing a failure back as a sentence that ends with the cause.
 */
#include "vault/vault_config.h"

#include "common/atomic_write.h"

namespace vanto {

std::string vault_config_text(const VaultConfigFile& c) { return json::record_text(c, json::Style::pretty); }

std::expected<void, std::string> write_vault_config(const std::filesystem::path& data_dir, const VaultConfigFile& c) {
  if (auto r = write_file_atomically(data_dir / "config.json", vault_config_text(c),
                                     {.keep_backup = true, .private_file = true});
      !r) {
    return std::unexpected("Could not save desktop config: " + r.error());
  }
  return {};
}

}  // namespace vanto

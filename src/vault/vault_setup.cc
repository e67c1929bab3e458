#include "vault/vault_setup.h"

#include "common/file_io.h"
#include "common/state_file.h"

namespace vanto {

std::shared_ptr<VaultManager> build_vault_manager(const std::filesystem::path& data_dir, bool recovered_from_crash) {
  const auto vault = data_dir / "vault";
  const auto quarantine = vault / "_quarantine";
  (void)fileio::create_directories(quarantine);
  auto config = read_state_file<VaultConfigFile>(data_dir / "config.json", quarantine, VaultConfigFile{});
  auto cache = read_state_file<std::unordered_map<std::string, std::string>>(vault / "cache.json", quarantine, {});
  return std::make_shared<VaultManager>(data_dir, std::move(config.value), std::move(cache.value), recovered_from_crash);
}

}  // namespace vanto

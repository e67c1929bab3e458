// Building the VaultManager at start-up from the data folder, the same way
// in the program and in the tools that drive the vault.
#pragma once

#include <filesystem>
#include <memory>

#include "vault/vault_manager.h"

namespace vanto {

// Creates the vault folder and its `_quarantine` folder (errors ignored),
// reads config.json and cache.json by the state-file rule and builds the
// manager.
std::shared_ptr<VaultManager> build_vault_manager(const std::filesystem::path& data_dir, bool recovered_from_crash);

}  // namespace vanto

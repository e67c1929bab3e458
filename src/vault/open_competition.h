// Opening a competition: its folder (migrated from an earlier version's
// layout when needed), its log replayed with repair, its state files read
// with the damage rule, loaded once per process and shared from then on.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "vault/competition_vault.h"
#include "vault/vault_manager.h"

namespace vanto {

// 1 to 80 bytes, each of A-Z, a-z, 0-9, "-" and "_", and not the name of
// the vault's quarantine folder ("_quarantine").
bool is_valid_competition_id(std::string_view id) noexcept;

// The competition's folder (it may not exist yet). When it is missing and
// an earlier version's folder exists in the data folder's `local-server`
// folder, that folder's files are copied over once. Error: "Invalid
// competition ID".
std::expected<std::filesystem::path, std::string> resolve_competition_dir(const VaultManager& manager,
                                                                          std::string_view id);

// The open competition `id`, loaded on first use. Damage never fails an
// open (damaged files fall back to their backup or a default, a damaged log
// is repaired); errors are "Invalid competition ID" and "Could not open
// competition vault: " with the cause (the folder cannot be made, the log
// cannot be read or repaired).
std::expected<std::shared_ptr<CompetitionVault>, std::string> open_competition_vault(VaultManager& manager,
                                                                                     std::string_view id);

}  // namespace vanto

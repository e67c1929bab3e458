// Building the VaultManager at start-up from the data folder, the same way
// in the program and in the tools that drive the vault.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "vault/vault_manager.h"

namespace vanto {

// Creates the vault folder and its `_quarantine` folder (errors ignored),
// removes what crashed deletions left, reads config.json and cache.json by
// the state-file rule and builds the manager.
std::shared_ptr<VaultManager> build_vault_manager(const std::filesystem::path& data_dir, bool recovered_from_crash);

// The text when another process holds the vault's lock.
inline constexpr std::string_view kVaultInUse = "The data folder is in use by another running vanto";

// One process at a time writes a vault: each keeps its competitions in
// memory and writes files from there, so a second writer would silently
// undo the first one's acknowledged entries. The lock is a POSIX record
// lock on vault/vault.lock (a regular file, never a link), held for as
// long as the returned descriptor is open; it is per process, so several
// managers of one process (tests) do not exclude each other, and it goes
// with the process however it ends. Errors: kVaultInUse, or the cause when
// the lock file cannot be opened. On a file system without locks the
// descriptor is returned unlocked.
std::expected<fileio::File, std::string> lock_vault_folder(const std::filesystem::path& data_dir);

// What a deletion renamed away and a crash kept from removing:
// ".<id>.deleted.<suffix>" folders in the vault folder.
inline constexpr std::string_view kDeletedFolderInfix = ".deleted.";
void remove_deleted_competition_folders(const std::filesystem::path& vault_dir);

// The lock held by the program for its life, kept among its services.
struct VaultFolderLock {
  fileio::File file;
};

}  // namespace vanto

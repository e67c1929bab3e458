/*
 * Offers the steps of start-up: taking the one-process lock on the data folder, and building a
 * VaultManager from config.json and cache.json once the remains of deletions are cleared away.
 */
#include "vault/vault_setup.h"

#include <fcntl.h>

#include <cerrno>

#include "common/state_file.h"

namespace vanto {
namespace fs = std::filesystem;

std::shared_ptr<VaultManager> build_vault_manager(const fs::path& data_dir, bool recovered_from_crash) {
  const auto vault = data_dir / "vault";
  const auto quarantine = vault / kVaultQuarantineFolder;
  (void)fileio::create_directories(quarantine);
  remove_deleted_competition_folders(vault);
  auto config = read_state_file<VaultConfigFile>(data_dir / "config.json", quarantine, VaultConfigFile{});
  auto cache = read_state_file<std::unordered_map<std::string, std::string>>(vault / "cache.json", quarantine, {});
  return std::make_shared<VaultManager>(data_dir, std::move(config.value), std::move(cache.value),
                                        recovered_from_crash);
}

std::expected<fileio::File, std::string> lock_vault_folder(const fs::path& data_dir) {
  const fs::path vault = data_dir / "vault";
  if (auto r = fileio::create_directories(vault); !r) return std::unexpected(r.error());
  auto file = fileio::open_own_file(vault / "vault.lock", O_RDWR | O_CREAT, 0600);
  if (!file) return std::unexpected(file.error());
  // l_start and l_len stay zero, which from SEEK_SET means the whole file, however long.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int rc;
  do {
    rc = ::fcntl(file->fd(), F_SETLK, &whole);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // POSIX lets a lock held elsewhere be reported with either code.
    if (errno == EAGAIN || errno == EACCES) return std::unexpected(std::string(kVaultInUse));
    if (errno != ENOLCK && errno != EOPNOTSUPP) return std::unexpected(fileio::last_error_text());
  }
  // Closing any other descriptor of this file in the process would drop the lock too.
  return file;
}

void remove_deleted_competition_folders(const fs::path& vault_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(vault_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    // Both marks are needed: ".a1.deleted.x" goes, "a1.deleted.x" stays.
    if (!name.starts_with('.') || name.find(kDeletedFolderInfix) == std::string::npos) continue;
    // A separate code, as a failed removal put in `ec` would end the loop.
    std::error_code remove_ec;
    fs::remove_all(it->path(), remove_ec);
  }
}

}  // namespace vanto

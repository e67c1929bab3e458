// Page commands on the vault's settings and the offline cache. The page
// keeps copies of server answers in the cache for use without a network;
// the vault gives its keys and values no meaning.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "common/command_result.h"
#include "common/runtime.h"
#include "vault/vault_manager.h"

namespace vanto {

// The VaultConfig reply, after a fresh check of the mirror folder.
CommandResult vault_config_get(VaultManager& vault);

// Sets the tournament lock and writes config.json; on success records
// info tournament_lock_changed {locked} and replies VaultConfig. A failed
// write is the error ("Could not save desktop config: ..."), with the lock
// kept in memory and no record written.
CommandResult vault_set_tournament_lock(VaultManager& vault, bool locked);

// The cached text as a JSON string, or null when the key is absent (exact,
// byte-wise lookup).
CommandResult vault_cache_read(VaultManager& vault, std::string key);

// Stores the text and writes cache.json (nothing is written when the same
// value is stored already). Replies null; error "Could not persist offline
// cache: " and the cause, with the value kept in memory.
CommandResult vault_cache_write(VaultManager& vault, std::string key, std::string value);

// The blocking job of vault_cache_clear_prefix: removes the keys starting
// with `prefix` (none for the empty prefix) and returns how many.
std::expected<std::size_t, std::string> clear_cache_prefix_job(VaultManager& vault, const std::string& prefix);

// Runs clear_cache_prefix_job on the blocking pool; replies the number
// removed as a JSON integer. Errors: the job's, or "Cache clear task
// failed: " and the pool's text when the job did not complete.
asio::awaitable<CommandResult> vault_cache_clear_prefix(Runtime& rt, std::shared_ptr<VaultManager> vault,
                                                        std::string prefix);

}  // namespace vanto

/*
 * Turns the page's settings and cache requests into VaultManager calls and their results into JSON
 * reply texts. Both settings commands reply the mirror status. Clearing a prefix alone goes
 * through the blocking pool; the other commands do their work on the calling thread.
 */
#include "vault/commands/config_commands.h"

#include "common/diag_log.h"
#include "common/json/writer.h"
#include "vault/commands/job_reply.h"

namespace vanto {

CommandResult vault_config_get(VaultManager& vault) { return to_json(vault.mirror_status()); }

CommandResult vault_set_tournament_lock(VaultManager& vault, bool locked) {
  if (auto r = vault.update_settings([&](VaultConfigFile& s) { s.tournamentLock = locked; }); !r) {
    return std::unexpected(r.error());
  }
  // Reached only after the settings were saved, so a record stands for a lock state that was
  // written.
  log_diag_event(DiagLevel::info, "tournament_lock_changed", json::Object{{"locked", locked}});
  return to_json(vault.mirror_status());
}

CommandResult vault_cache_read(VaultManager& vault, std::string key) {
  auto value = vault.cache_read(key);
  // Keeps an absent key apart from a stored empty text: the first replies null, the second a pair
  // of quotes.
  if (!value) return null_result();
  return json::string_text(*value);
}

CommandResult vault_cache_write(VaultManager& vault, std::string key, std::string value) {
  if (auto r = vault.cache_write(std::move(key), std::move(value)); !r) return std::unexpected(r.error());
  return null_result();
}

std::expected<std::size_t, std::string> clear_cache_prefix_job(VaultManager& vault, const std::string& prefix) {
  return vault.clear_cache_prefix(prefix);
}

asio::awaitable<CommandResult> vault_cache_clear_prefix(Runtime& rt, std::shared_ptr<VaultManager> vault,
                                                        std::string prefix) {
  // The count becomes its reply text on the pool: g++ 12 warns, wrongly, of
  // an uninitialised read when a bare integer result crosses the coroutine.
  auto job = [vault, prefix]() -> std::expected<std::string, std::string> {
    auto removed = clear_cache_prefix_job(*vault, prefix);
    if (!removed) return std::unexpected(std::move(removed.error()));
    // The digits are already a JSON integer, so three removed keys reply 3 without further
    // encoding.
    return std::to_string(*removed);
  };
  auto done = co_await rt.run_blocking(std::move(job));  // a named job: see job_reply.h
  co_return job_reply(std::move(done), "Cache clear", [](std::string& text) { return std::move(text); });
}

}  // namespace vanto

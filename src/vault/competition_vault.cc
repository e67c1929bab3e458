/*
 * Keeps what is derived from the log in step with it: a failed or all-duplicate append leaves
 * cache and flag untouched.
 */
#include "vault/competition_vault.h"

namespace vanto {

std::expected<std::size_t, std::string> append_entries(CompetitionState& competition, std::vector<Entry> batch) {
  auto added = append_log_entries(competition.folder, competition.log, std::move(batch));
  if (added && *added > 0) {
    competition.team_list_cache.clear();
    competition.dirty = true;
  }
  return added;
}

}  // namespace vanto

/*
 * Merges an incoming metadata document into the one a competition holds, then saves the result.
 * The page's command puts its five members into a document whose other members are copied from the
 * stored one, and passes it on under the competition's lock. The merge works on a copy, which
 * replaces the stored document only after the depth check; the referee codes and the two file
 * writes come after that.
 */
#include "vault/commands/meta_commands.h"

#include <string_view>
#include <unordered_set>

#include "common/state_file.h"
#include "vault/open_competition.h"

namespace vanto {

namespace {

// The `id` of an object that has a string one.
const json::Value* string_id(const json::Value& v) {
  const json::Value* id = v.find("id");
  return id && id->is_string() ? id : nullptr;
}

// Starts from the incoming list and appends the stored events that a pending add_event vouches
// for. With stored a, b, c, pending adds for b and c, and incoming a, c, the result is a, c, b. A
// stored event that is absent from the incoming list and has no pending add is dropped, as is a
// stored one without a string id.
std::vector<json::Value> merge_events(const LocalServerMeta& stored, const std::vector<json::Value>& incoming) {
  // Both sets view strings owned by the two arguments, which stay unchanged until the return.
  std::unordered_set<std::string_view> incoming_ids;
  for (const json::Value& e : incoming) {
    if (const json::Value* id = string_id(e)) incoming_ids.insert(id->as_string());
  }
  std::unordered_set<std::string_view> added_on_lan;
  for (const PendingMetaOp& op : stored.pendingMetaOps) {
    if (op.kind != "add_event") continue;
    if (const json::Value* id = string_id(op.payload)) added_on_lan.insert(id->as_string());
  }
  std::vector<json::Value> merged = incoming;
  for (const json::Value& e : stored.events) {
    const json::Value* id = string_id(e);
    if (id && added_on_lan.contains(id->as_string()) && !incoming_ids.contains(id->as_string())) merged.push_back(e);
  }
  return merged;
}

}  // namespace

std::expected<std::uint64_t, std::string> apply_competition_meta(CompetitionState& competition,
                                                                 const LocalServerMeta& incoming) {
  // Merged into a copy: a document that would not read back is refused
  // before memory changes, or every later write of meta.json would fail too.
  LocalServerMeta m = competition.meta;
  // A record holding just an id, as in a default document, must not replace a named one.
  if (const json::Value* name = incoming.competition.find("name");
      name && name->is_string() && !name->as_string().empty()) {
    m.competition = incoming.competition;
  }
  if (!incoming.events.empty()) m.events = merge_events(m, incoming.events);
  if (!incoming.organisers.empty()) m.organisers = incoming.organisers;
  if (!incoming.referees.empty()) m.referees = incoming.referees;
  if (!incoming.payments.is_null()) m.payments = incoming.payments;
  if (!incoming.screens.empty()) m.screens = incoming.screens;
  if (!incoming.refereePermissions.empty()) m.refereePermissions = incoming.refereePermissions;
  if (!incoming.captainPermissions.empty()) m.captainPermissions = incoming.captainPermissions;
  if (!incoming.hostAccount.empty()) m.hostAccount = incoming.hostAccount;
  ++m.metaVersion;
  if (auto r = check_state_file_depth(meta_json_text(m)); !r) return std::unexpected(r.error());
  competition.meta = std::move(m);
  LocalServerMeta& stored = competition.meta;
  // Runs before sessions.json is written below, so that the codes reach the file.
  ensure_referee_codes(competition.sessions, stored.referees);
  // Set before the writes, so it is already set when either of them fails.
  competition.dirty = true;

  if (auto r = write_meta_json(competition.folder, stored); !r) return std::unexpected(r.error());
  if (auto r = write_sessions_json(competition.folder, competition.sessions); !r) return std::unexpected(r.error());
  return stored.metaVersion;
}

CommandResult vault_sync_meta(VaultManager& vault, std::string competitionId, VantoBackupMeta meta) {
  auto competition = open_competition_vault(vault, competitionId);
  if (!competition) return std::unexpected(competition.error());
  // Held until the return, so the stored members copied below still match the document when the
  // merge runs.
  auto c = (*competition)->lock();
  // Only the page's five members can change; the rest come from the stored
  // document, so the merge keeps them.
  LocalServerMeta incoming;
  incoming.version = 1;
  incoming.metaVersion = c->meta.metaVersion + 1;
  incoming.competitionId = competitionId;
  incoming.hostAccount = c->meta.hostAccount;
  incoming.competition = std::move(meta.competition);
  incoming.events = std::move(meta.events);
  incoming.organisers = std::move(meta.organisers);
  incoming.referees = std::move(meta.referees);
  incoming.screens = std::move(meta.screens);
  incoming.payments = c->meta.payments;
  incoming.refereePermissions = c->meta.refereePermissions;
  incoming.captainPermissions = c->meta.captainPermissions;
  incoming.pendingMetaOps = c->meta.pendingMetaOps;
  if (auto r = apply_competition_meta(*c, incoming); !r)
    return std::unexpected("Could not persist metadata: " + r.error());
  return null_result();
}

}  // namespace vanto

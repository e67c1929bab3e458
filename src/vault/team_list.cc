#include "vault/team_list.h"

#include <glib.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "common/utf8.h"
#include "vault/competition_vault.h"
#include "vault/log_key.h"
#include "vault/session_store.h"

namespace vanto {

namespace {

// An id as named in the `replaces` of an entry of `key`.
struct ReplacedId {
  std::string_view key;
  std::string_view id;
  friend bool operator==(const ReplacedId&, const ReplacedId&) = default;
};
struct ReplacedIdHash {
  std::size_t operator()(const ReplacedId& r) const noexcept {
    const std::size_t k = std::hash<std::string_view>{}(r.key);
    return k ^ (std::hash<std::string_view>{}(r.id) + 0x9e3779b97f4a7c15ULL + (k << 6) + (k >> 2));
  }
};

}  // namespace

std::unordered_map<std::string, json::RawJson> collect_head_values(const EntryList& entries) {
  // An entry's `replaces` acts only on entries of its own key: a writer
  // must not be able to unseat another key's value by naming its id.
  std::unordered_set<ReplacedId, ReplacedIdHash> replaced;
  for (const EntryView e : entries) {
    for (std::string_view id : e.replaces) replaced.insert({e.key, id});
  }
  std::unordered_map<std::string, json::RawJson> heads;
  for (const EntryView e : entries) {
    if (replaced.contains({e.key, e.id})) continue;
    heads.insert_or_assign(std::string(e.key), e.value.to_raw());
  }
  return heads;
}

namespace {

std::string trimmed_text(const json::Value* v) {
  if (!v || !v->is_string()) return {};
  return std::string(utf8::trim_whitespace(v->as_string()));
}

// Full Unicode lower-casing, for ordering names as people expect.
std::string lower_cased(const std::string& s) {
  gchar* lower = g_utf8_strdown(s.c_str(), static_cast<gssize>(s.size()));
  std::string out(lower);
  g_free(lower);
  return out;
}

}  // namespace

std::vector<TeamRecord> list_teams(CompetitionState& competition, std::string_view eventId) {
  if (auto it = competition.team_list_cache.find(std::string(eventId)); it != competition.team_list_cache.end()) {
    return it->second;
  }
  // Matched by prefix rather than parsed: an event without a text id has
  // the empty id, and its teams are "event//team/<id>", which is no log key.
  const std::string prefix = log_key(eventId, "team") + "/";
  std::vector<std::pair<std::string, TeamRecord>> teams;  // lower-cased name, record
  for (const auto& [key, raw] : collect_head_values(competition.log.entries())) {
    if (!key.starts_with(prefix)) continue;
    const std::string_view teamId = std::string_view(key).substr(prefix.size());
    if (teamId.empty() || teamId.find('/') != std::string_view::npos) continue;
    const json::Value value = raw.to_value();
    if (!value.is_object()) continue;
    TeamRecord team;
    team.id = std::string(teamId);
    team.name = trimmed_text(value.find("name"));
    if (team.name.empty()) continue;
    team.club = trimmed_text(value.find("club"));
    team.nation = trimmed_text(value.find("nation"));
    if (const json::Value* code = value.find("captainCode"); code && code->is_string()) {
      team.captainCode = normalize_code(code->as_string());
    }
    teams.emplace_back(lower_cased(team.name), std::move(team));
  }
  std::stable_sort(teams.begin(), teams.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TeamRecord> out;
  out.reserve(teams.size());
  for (auto& [_, team] : teams) out.push_back(std::move(team));
  competition.team_list_cache.insert_or_assign(std::string(eventId), out);
  return out;
}

}  // namespace vanto

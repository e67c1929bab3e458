/*
 * Judges log entries and strips members from their values by kind. Three separate questions are
 * asked of an entry: whether it is well formed, whether its id belongs to the session, and whether
 * the session's role may write its key; a yes to one says nothing about the others. key_kind
 * serves both the role check and the redaction, so a key without a kind is refused to desk and
 * referee and passed over by redact_entries.
 */
#include "local_server/entry_rules.h"

#include <algorithm>

#include "vault/log_key.h"

namespace vanto {

namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The limit is in bytes, not characters, and a text of exactly `max` bytes passes.
bool id_text_ok(std::string_view s, std::size_t max) { return !s.empty() && s.size() <= max && !has_nul(s); }

// Checks length and alphabet only, not where the dashes stand.
bool is_event_id(std::string_view s) {
  return s.size() == 36 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
         });
}

// The separator keeps prefixes apart that begin alike: "A1" owns "A1-5" and "A1/5" but not
// "A12-5". The size test makes the index after the prefix valid.
bool has_dash_or_slash_after(std::string_view id, std::string_view prefix) {
  return id.size() > prefix.size() && id.starts_with(prefix) && (id[prefix.size()] == '-' || id[prefix.size()] == '/');
}

}  // namespace

// Goes down through arrays and objects, member names included; numbers, booleans and null cannot
// hold a NUL.
bool is_clean_value(const json::Value& v) {
  if (v.is_string()) return !has_nul(v.as_string());
  if (v.is_array()) return std::all_of(v.as_array().begin(), v.as_array().end(), is_clean_value);
  if (v.is_object()) {
    return std::all_of(v.as_object().begin(), v.as_object().end(),
                       [](const json::Object::Member& m) { return !has_nul(m.key()) && is_clean_value(m.value()); });
  }
  return true;
}

bool is_valid_entry(const Entry& e) {
  if (!id_text_ok(e.id, 80) || !id_text_ok(e.key, 200)) return false;
  for (const std::string& r : e.replaces) {
    if (!id_text_ok(r, 80)) return false;
  }
  // A NUL can only stand in the value's text as an escape.
  if (e.value.text().find("\\u0000") == std::string_view::npos) return true;
  // The search can also hit an escaped backslash followed by the letters u0000, which is no NUL,
  // so the parsed value decides.
  return is_clean_value(e.value.to_value());
}

// A host session may use any id; the others must stay under their own device prefix.
bool entry_belongs_to_session(const Session& s, std::string_view id) {
  return s.isHost || has_dash_or_slash_after(id, s.devicePrefix);
}

std::optional<std::string_view> key_kind(std::string_view key) {
  const std::optional<LogKey> parsed = parse_log_key(key);
  if (!parsed || !is_event_id(parsed->event) || parsed->rest.empty()) return std::nullopt;
  if (parsed->rest.size() == 1 && parsed->rest.front().empty()) return std::nullopt;  // nothing after "<kind>/"
  return parsed->kind;
}

bool key_kind_in(std::string_view key, std::span<const std::string_view> kinds) {
  const auto kind = key_kind(key);
  return kind && std::find(kinds.begin(), kinds.end(), *kind) != kinds.end();
}

bool role_may_write(const Session& s, const RefereePermissions& permissions, std::string_view key) {
  switch (s.role) {
    case Role::organizer:
      return true;
    case Role::desk:
      return key_kind_in(key, kDeskKinds);
    case Role::referee: {
      // The allowlist only narrows the referee kinds: a listed key of another kind is still
      // refused, and so is a referee without an official id.
      if (!key_kind_in(key, kRefereeKinds) || !s.officialId) return false;
      auto it = permissions.find(*s.officialId);
      if (it == permissions.end()) return false;
      const RefereeAllowlist& allow = it->second;
      return std::find(allow.exact.begin(), allow.exact.end(), key) != allow.exact.end() ||
             std::any_of(allow.prefixes.begin(), allow.prefixes.end(),
                         [key](const std::string& p) { return key.starts_with(p); });
    }
    case Role::display:
    // Captains are refused here because their writes are judged by captain_may_write instead.
    case Role::captain:
      return false;
  }
  return false;
}

void redact_entries(std::vector<Entry>& entries) {
  for (Entry& e : entries) {
    const std::optional<std::string_view> kind = key_kind(e.key);
    if (!kind) continue;
    // Takes the first row that names the kind, so at most one member is removed from each entry.
    const auto field = std::find_if(
        std::begin(kRedactedFields), std::end(kRedactedFields),
        [&](const RedactedField& f) { return std::find(f.kinds.begin(), f.kinds.end(), *kind) != f.kinds.end(); });
    if (field == std::end(kRedactedFields)) continue;
    json::Value v = e.value.to_value();
    // The value is rewritten only if the member was there; otherwise the entry keeps its original
    // text.
    if (v.is_object() && v.as_object().erase(field->member)) e.value = json::RawJson(v);
  }
}

std::vector<std::string> collect_object_ids(const std::vector<json::Value>& list) {
  std::vector<std::string> ids;
  for (const json::Value& v : list) {
    const json::Value* id = v.find("id");
    // Elements without a text id are skipped, so positions in the result need not match those in
    // the list.
    if (id && id->is_string()) ids.emplace_back(id->as_string());
  }
  return ids;
}

}  // namespace vanto

#include "local_server/entry_rules.h"

#include <algorithm>

namespace vanto {

namespace {

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

bool id_text_ok(std::string_view s, std::size_t max) { return !s.empty() && s.size() <= max && !has_nul(s); }

bool is_event_id(std::string_view s) {
  return s.size() == 36 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
         });
}

bool has_dash_or_slash_after(std::string_view id, std::string_view prefix) {
  return id.size() > prefix.size() && id.starts_with(prefix) && (id[prefix.size()] == '-' || id[prefix.size()] == '/');
}

}  // namespace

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
  return is_clean_value(e.value.to_value());
}

bool entry_belongs_to_session(const Session& s, std::string_view id) {
  return s.isHost || has_dash_or_slash_after(id, s.devicePrefix);
}

std::optional<std::string_view> key_kind(std::string_view key) {
  constexpr std::string_view kHead = "event/";
  if (!key.starts_with(kHead)) return std::nullopt;
  std::string_view rest = key.substr(kHead.size());
  const std::size_t id_end = rest.find('/');
  if (id_end == std::string_view::npos || !is_event_id(rest.substr(0, id_end))) return std::nullopt;
  rest = rest.substr(id_end + 1);
  const std::size_t kind_end = rest.find('/');
  if (kind_end == std::string_view::npos || kind_end + 1 >= rest.size()) return std::nullopt;
  return rest.substr(0, kind_end);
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
      if (!key_kind_in(key, kRefereeKinds) || !s.officialId) return false;
      auto it = permissions.find(*s.officialId);
      if (it == permissions.end()) return false;
      const RefereeAllowlist& allow = it->second;
      return std::find(allow.exact.begin(), allow.exact.end(), key) != allow.exact.end() ||
             std::any_of(allow.prefixes.begin(), allow.prefixes.end(),
                         [key](const std::string& p) { return key.starts_with(p); });
    }
    case Role::display:
    case Role::captain:
      return false;
  }
  return false;
}

void redact_entries(std::vector<Entry>& entries) {
  for (Entry& e : entries) {
    std::string_view member;
    if (key_kind_in(e.key, kRedactDobKinds)) {
      member = "dob";
    } else if (key_kind_in(e.key, kRedactCaptainCodeKinds)) {
      member = "captainCode";
    } else {
      continue;
    }
    json::Value v = e.value.to_value();
    if (v.is_object() && v.as_object().erase(member)) e.value = json::RawJson(v);
  }
}

std::vector<std::string> collect_object_ids(const std::vector<json::Value>& list) {
  std::vector<std::string> ids;
  for (const json::Value& v : list) {
    const json::Value* id = v.find("id");
    if (id && id->is_string()) ids.emplace_back(id->as_string());
  }
  return ids;
}

}  // namespace vanto

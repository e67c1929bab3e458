#include "vault/permissions.h"

#include <algorithm>

namespace vanto {

namespace {

void write_keys(json::Writer& w, const std::vector<std::string>& keys) {
  w.begin_array();
  for (const std::string& k : keys) w.string(k);
  w.end_array();
}

template <class Map>
void write_sorted_map(json::Writer& w, const Map& map) {
  std::vector<const typename Map::value_type*> members;
  members.reserve(map.size());
  for (const auto& m : map) members.push_back(&m);
  std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  w.begin_object();
  for (const auto* m : members) {
    w.key(m->first);
    write_json(w, m->second);
  }
  w.end_object();
}

}  // namespace

json::Status read_json(json::Node n, RefereeAllowlist& out) {
  static constexpr json::Field kFields[] = {{"exact", false}, {"prefixes", false}};
  return json::read_record(n, "RefereeAllowlist", kFields, [&](std::size_t i, json::Node v) {
    return i == 0 ? json::read_json(v, out.exact) : json::read_json(v, out.prefixes);
  });
}

json::Status read_json(json::Node n, CaptainAllowlist& out) {
  static constexpr json::Field kFields[] = {{"exact", false}};
  return json::read_record(n, "CaptainAllowlist", kFields,
                           [&](std::size_t, json::Node v) { return json::read_json(v, out.exact); });
}

void write_json(json::Writer& w, const RefereeAllowlist& a) {
  w.begin_object();
  w.key("exact");
  write_keys(w, a.exact);
  w.key("prefixes");
  write_keys(w, a.prefixes);
  w.end_object();
}

void write_json(json::Writer& w, const CaptainAllowlist& a) {
  w.begin_object();
  w.key("exact");
  write_keys(w, a.exact);
  w.end_object();
}

void write_json(json::Writer& w, const RefereePermissions& p) { write_sorted_map(w, p); }
void write_json(json::Writer& w, const CaptainPermissions& p) { write_sorted_map(w, p); }

std::expected<RefereePermissions, std::string> referee_permissions_from_value(const json::Value& v) {
  return json::read_value<RefereePermissions>(v);
}

std::expected<CaptainPermissions, std::string> captain_permissions_from_value(const json::Value& v) {
  return json::read_value<CaptainPermissions>(v);
}

}  // namespace vanto

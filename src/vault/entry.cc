#include "vault/entry.h"

namespace vanto {

json::Status read_json(json::Node n, Entry& e) {
  static constexpr json::Field kFields[] = {{"id"}, {"key"}, {"value"}, {"replaces"}, {"at"}};
  return json::read_record(n, "Entry", kFields, [&](std::size_t i, json::Node v) -> json::Status {
    switch (i) {
      case 0:
        return json::read_json(v, e.id);
      case 1:
        return json::read_json(v, e.key);
      case 2:
        return json::read_json(v, e.value);
      case 3:
        return json::read_json(v, e.replaces);
      default:
        return json::read_json(v, e.at);
    }
  });
}

void write_json(json::Writer& w, const Entry& e) {
  w.begin_object();
  w.key("id");
  w.string(e.id);
  w.key("key");
  w.string(e.key);
  w.key("value");
  w.raw(e.value.text());
  w.key("replaces");
  w.begin_array();
  for (const std::string& r : e.replaces) w.string(r);
  w.end_array();
  w.key("at");
  w.string(e.at);
  w.end_object();
}

std::string write_entry_json(const Entry& e) { return json::record_text(e); }

json::Value entry_to_value(const Entry& e) {
  json::Array replaces;
  replaces.reserve(e.replaces.size());
  for (const std::string& r : e.replaces) replaces.emplace_back(r);
  return json::Object{
      {"id", e.id}, {"key", e.key}, {"value", e.value.to_value()}, {"replaces", std::move(replaces)}, {"at", e.at}};
}

json::Value entries_to_value(const std::vector<Entry>& entries) {
  json::Array out;
  out.reserve(entries.size());
  for (const Entry& e : entries) out.push_back(entry_to_value(e));
  return out;
}

std::expected<Entry, std::string> entry_from_json_text(std::string_view text) {
  return json::read_text<Entry>(text);
}

std::expected<Entry, std::string> entry_from_valid_utf8_text(json::Document& doc, std::string_view text) {
  if (auto r = doc.parse_valid_utf8(text); !r) return std::unexpected(r.error().to_string());
  Entry e;
  if (auto st = read_json(doc.root(), e); !st) return std::unexpected(json::error_text(st.error(), text, false));
  return e;
}

std::expected<Entry, std::string> entry_from_value(const json::Value& v) { return json::read_value<Entry>(v); }

}  // namespace vanto

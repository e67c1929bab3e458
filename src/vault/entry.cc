/*
 * Thin adapters from Entry to the shared JSON record code, so that text, parsed values and log
 * replay follow one set of field rules.
 */
#include "vault/entry.h"

namespace vanto {

std::string write_entry_json(const Entry& e) { return json::record_text(e); }

json::Value entry_to_value(const Entry& e) { return json::record_value(e); }

json::Value entries_to_value(const std::vector<Entry>& entries) { return json::to_value(entries); }

std::expected<Entry, std::string> entry_from_json_text(std::string_view text) { return json::read_text<Entry>(text); }

// Parsing and decoding can each fail; `e` is returned only after both succeed, so a half-filled
// entry does not get out.
std::expected<Entry, std::string> entry_from_valid_utf8_text(json::Document& doc, std::string_view text) {
  if (auto r = doc.parse_valid_utf8(text); !r) return std::unexpected(r.error().to_string());
  Entry e;
  if (auto st = read_json(doc.root(), e); !st) return std::unexpected(json::error_text(st.error(), text, false));
  return e;
}

std::expected<Entry, std::string> entry_from_value(const json::Value& v) { return json::read_value<Entry>(v); }

}  // namespace vanto

// Reading typed records from JSON.
//
// A type T provides `Status read_json(Node, T&)` (found by argument lookup;
// records get theirs from record.h); the readers below cover strings,
// booleans, integers, generic values, lists, maps and optional values.
// Errors use the texts the rest of the system shows and matches on:
//   missing field `x`
//   duplicate field `x`
//   invalid type: null, expected a string
//   invalid value: integer `-1`, expected u64
//   invalid length 4, expected struct Entry with 5 elements
// Text readers add " at line L column C"; readers that track paths put
// "entries[2].id: " in front.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json/document.h"
#include "common/json/value.h"

namespace vanto::json {

inline constexpr std::uint32_t kNoToken = std::numeric_limits<std::uint32_t>::max();

struct DecodeError {
  std::string message;
  std::uint32_t token = kNoToken;  // the token at which the fault was found
  std::string path;                // e.g. "entries[2].id"; empty at the root

  // Puts a field name or an index ("[3]") in front of the path.
  void prefix_path(std::string_view segment);
  // prefix_path("[i]"), built out of line (g++ 12 warns falsely about the
  // inlined concatenation).
  void prefix_index(std::size_t i);
};

using Status = std::expected<void, DecodeError>;

DecodeError invalid_type(Node found, std::string_view expected);
DecodeError invalid_value(Node found, std::string_view expected);
DecodeError invalid_length(std::size_t length, std::string_view expected, std::uint32_t token);
DecodeError missing_field(std::string_view name, std::uint32_t token);
DecodeError duplicate_field(std::string_view name, std::uint32_t token);
DecodeError custom_error(std::string message, std::uint32_t token);

Status read_json(Node n, std::string& out);  // a string
Status read_json(Node n, bool& out);         // a boolean
Status read_json(Node n, std::uint64_t& out);
Status read_json(Node n, std::uint32_t& out);
Status read_json(Node n, std::uint16_t& out);
Status read_json(Node n, std::uint8_t& out);
Status read_json(Node n, std::int64_t& out);
Status read_json(Node n, std::int32_t& out);
Status read_json(Node n, Value& out);  // anything

// A list: "a sequence".
template <class T>
Status read_json(Node n, std::vector<T>& out);
// null gives nothing; anything else is read as T.
template <class T>
Status read_json(Node n, std::optional<T>& out);
// An object read as a map: "a map"; a repeated key keeps its last value.
template <class T>
Status read_json(Node n, std::map<std::string, T>& out);
template <class T>
Status read_json(Node n, std::unordered_map<std::string, T>& out);

// Records (structs read member by member) are described in record.h.

// Parses `text` and reads it as a T. The error is the message with its
// position ("... at line 1 column 7"), with the path in front when
// `with_path` is set.
template <class T>
std::expected<T, std::string> read_text(std::string_view text, bool with_path = false);
// The same, parsing into `doc` (reused by hot loops to spare allocations).
template <class T>
std::expected<T, std::string> read_text(Document& doc, std::string_view text, bool with_path = false);

// Reads an already parsed value as a T. The error carries no position.
template <class T>
std::expected<T, std::string> read_value(const Value& v, bool with_path = false);

// Formats a DecodeError found in a document parsed from `text`.
std::string error_text(const DecodeError& e, std::string_view text, bool with_path);
// Formats a DecodeError without a position (the source was no text).
std::string error_text(const DecodeError& e, bool with_path);

// ---- implementation ----

template <class T>
Status read_json(Node n, std::vector<T>& out) {
  if (!n.is_array()) return std::unexpected(invalid_type(n, "a sequence"));
  out.clear();
  out.reserve(n.size());
  Status st;
  std::size_t i = 0;
  n.for_each_element([&](Node item) {
    T value{};
    st = read_json(item, value);
    if (!st) {
      st.error().prefix_index(i);
      return false;
    }
    out.push_back(std::move(value));
    ++i;
    return true;
  });
  return st;
}

template <class T>
Status read_json(Node n, std::optional<T>& out) {
  if (n.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto st = read_json(n, value); !st) return st;
  out = std::move(value);
  return {};
}

namespace detail {
template <class Map>
Status read_map(Node n, Map& out) {
  if (!n.is_object()) return std::unexpected(invalid_type(n, "a map"));
  out.clear();
  Status st;
  n.for_each_member([&](std::string_view key, Node v, std::uint32_t) {
    typename Map::mapped_type value{};
    st = read_json(v, value);
    if (!st) {
      st.error().prefix_path(key);
      return false;
    }
    out.insert_or_assign(std::string(key), std::move(value));
    return true;
  });
  return st;
}
}  // namespace detail

template <class T>
Status read_json(Node n, std::map<std::string, T>& out) {
  return detail::read_map(n, out);
}

template <class T>
Status read_json(Node n, std::unordered_map<std::string, T>& out) {
  return detail::read_map(n, out);
}

template <class T>
std::expected<T, std::string> read_text(std::string_view text, bool with_path) {
  Document doc;
  return read_text<T>(doc, text, with_path);
}

template <class T>
std::expected<T, std::string> read_text(Document& doc, std::string_view text, bool with_path) {
  if (auto r = doc.parse(text); !r) return std::unexpected(r.error().to_string());
  T out{};
  if (auto st = read_json(doc.root(), out); !st) return std::unexpected(error_text(st.error(), text, with_path));
  return out;
}

template <class T>
std::expected<T, std::string> read_value(const Value& v, bool with_path) {
  Document doc;
  doc.assign(v);
  T out{};
  if (auto st = read_json(doc.root(), out); !st) return std::unexpected(error_text(st.error(), with_path));
  return out;
}

}  // namespace vanto::json

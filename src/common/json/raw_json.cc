/*
 * Turns a parsed document node into canonical JSON text, and such text back into a value tree. Two
 * functions calling each other walk the token tape and append to one string, so no tree is built
 * on the way. Objects are checked for key order first, and only those that fail are collected and
 * sorted.
 */
#include "common/json/raw_json.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace vanto::json {

Value RawJson::to_value() const {
  // from_canonical stores its text unchecked, so bad text shows up only here: the assert fires, or
  // with NDEBUG the result is null.
  auto v = parse(text_);
  assert(v && "a RawJson always holds valid JSON");
  return v ? std::move(*v) : Value();
}

namespace {

// Both fields are views into the Document, which must outlive them.
struct MemberRef {
  std::string_view key;
  Node value;
};

void write_object(std::string& out, Node n);

void write_node(std::string& out, Node n) {
  switch (n.token_kind()) {
    case TokenKind::null:
      out += "null";
      return;
    case TokenKind::true_:
      out += "true";
      return;
    case TokenKind::false_:
      out += "false";
      return;
    case TokenKind::int64:
      append_integer(out, n.as_int64());
      return;
    case TokenKind::uint64:
      append_unsigned(out, n.as_uint64());
      return;
    case TokenKind::double_:
      append_double(out, n.as_double());
      return;
    case TokenKind::string:
    case TokenKind::key:
      append_string(out, n.as_string());
      return;
    case TokenKind::begin_array: {
      out += '[';
      bool first = true;
      n.for_each_element([&](Node item) {
        if (!first) out += ',';
        first = false;
        write_node(out, item);
      });
      out += ']';
      return;
    }
    case TokenKind::begin_object:
      write_object(out, n);
      return;
    case TokenKind::end_array:
    case TokenKind::end_object:
      break;
  }
  // The walks step over end tokens, so only a node built directly on one gets here.
  assert(false && "write_node on an end token");
}

void write_object(std::string& out, Node n) {
  // Objects written by this program arrive sorted; only others need sorting.
  bool sorted = true;
  std::string_view previous;
  bool first = true;
  n.for_each_member([&](std::string_view key, Node, std::uint32_t) {
    // Strictly ascending, so a repeated key also counts as unsorted and reaches the branch that
    // drops duplicates. Comparison is by unsigned bytes.
    if (!first && !(previous < key)) sorted = false;
    previous = key;
    first = false;
    return sorted;
  });
  out += '{';
  if (sorted) {
    first = true;
    n.for_each_member([&](std::string_view key, Node value, std::uint32_t) {
      if (!first) out += ',';
      first = false;
      append_string(out, key);
      out += ':';
      write_node(out, value);
    });
  } else {
    std::vector<MemberRef> members;
    members.reserve(n.size());
    n.for_each_member([&](std::string_view key, Node value, std::uint32_t) { members.push_back({key, value}); });
    // Stability keeps equal keys in source order: {"b":1,"a":2,"a":3} becomes a:2, a:3, b:1 and is
    // written as {"a":3,"b":1}.
    std::stable_sort(members.begin(), members.end(),
                     [](const MemberRef& a, const MemberRef& b) { return a.key < b.key; });
    first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;  // the last one wins
      if (!first) out += ',';
      first = false;
      append_string(out, members[i].key);
      out += ':';
      write_node(out, members[i].value);
    }
  }
  out += '}';
}

}  // namespace

void write_canonical(std::string& out, Node n) { write_node(out, n); }

Status read_json(Node n, RawJson& out) {
  std::string text;
  write_canonical(text, n);
  out = RawJson::from_canonical(std::move(text));
  return {};
}

}  // namespace vanto::json

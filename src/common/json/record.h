// Records: structs whose JSON forms follow from one declaration.
//
// A record is described right after its struct, in the struct's namespace:
//
//   struct Entry { std::string id; std::string key; ... };
//   VANTO_JSON_RECORD(Entry, (id, key, value, replaces, at))
//
// The list names the members that travel, in file order. From it follow
// - the reader: an object whose members are found by their keys, in any
//   order (unknown keys skipped, a repeated one refused, an absent required
//   one reported as missing, in list order), or an array holding the values
//   in list order (trailing members that may be absent may be left off);
// - the file writer: an object with the members in list order;
// - the canonical writer and value: the members in the byte order of their
//   keys, records inside in their canonical form too.
// The error texts are decode.h's; a record's name in them ("expected struct
// Entry") is the struct's name.
//
// Rules for single members follow the list, each naming its member:
//
//   VANTO_JSON_RECORD(Session, (token, ..., isHost, teamId),
//                     json::field(&Session::isHost).defaulted(),
//                     json::field(&Session::teamId).defaulted())
//
//   .key("k")            the key, when it is not the member's name
//   .defaulted()         may be absent; the member keeps its preset value
//   .required()          must be present, even with json::all_defaulted
//   .not_canonical()     left out of the canonical forms (a seal over them)
//   .omit_when_empty()   the writers leave it out when it holds nothing
//                        (no value, "", []), instead of writing null or []
//   .codec(read, write)  read and written by these functions
// and `json::all_defaulted` makes every member of the record defaulted.
// A rule for a member the list does not name fails to compile.
//
// The macro defines read_json and write_json for the record in its own
// namespace, so lists, maps, optionals and records that hold it read and
// write it as well, and read_text / read_value / record_text work on it.
//
// Members are read and written by their types: strings, booleans, the
// integers decode.h reads (unsigned ones written unsigned), doubles, Value
// (any value), RawJson (copied as its text), std::optional (null for none),
// std::vector (an array), maps keyed by strings (objects, written in key
// byte order), other records, and any type with its own read_json and
// write_json found by argument lookup.
#pragma once

#include <algorithm>
#include <array>
#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json/decode.h"
#include "common/json/raw_json.h"
#include "common/json/value.h"
#include "common/json/writer.h"

namespace vanto::json {

enum class Presence : std::uint8_t { unset, required, defaulted };

// The rules of one member; see the top of the file.
template <class T, class M>
struct FieldRule {
  M T::*member;
  std::string_view key_name{};  // empty: the member's name
  Presence presence = Presence::unset;
  bool canonical = true;
  bool omit_empty = false;
  Status (*reader)(Node, M&) = nullptr;
  void (*writer)(Writer&, const M&) = nullptr;

  constexpr FieldRule key(std::string_view k) const {
    FieldRule r = *this;
    r.key_name = k;
    return r;
  }
  constexpr FieldRule defaulted() const {
    FieldRule r = *this;
    r.presence = Presence::defaulted;
    return r;
  }
  constexpr FieldRule required() const {
    FieldRule r = *this;
    r.presence = Presence::required;
    return r;
  }
  constexpr FieldRule not_canonical() const {
    FieldRule r = *this;
    r.canonical = false;
    return r;
  }
  constexpr FieldRule omit_when_empty() const {
    FieldRule r = *this;
    r.omit_empty = true;
    return r;
  }
  constexpr FieldRule codec(Status (*read)(Node, M&), void (*write)(Writer&, const M&)) const {
    FieldRule r = *this;
    r.reader = read;
    r.writer = write;
    return r;
  }
};

template <class T, class M>
constexpr FieldRule<T, M> field(M T::*member) {
  return FieldRule<T, M>{member};
}

struct AllDefaulted {};
inline constexpr AllDefaulted all_defaulted{};

template <class Rules>
struct RecordSpec {
  std::string_view name;
  bool all_defaulted = false;
  Rules rules;
};

namespace detail {

template <class Arg>
constexpr auto rule_tuple(const Arg& a) {
  if constexpr (std::is_same_v<Arg, AllDefaulted>) {
    return std::tuple<>{};
  } else {
    return std::tuple<Arg>{a};
  }
}

}  // namespace detail

// What VANTO_JSON_RECORD records about T: its name and its rules.
template <class T, class... Args>
constexpr auto record_spec(std::string_view name, const Args&... args) {
  auto rules = std::tuple_cat(detail::rule_tuple(args)...);
  return RecordSpec<decltype(rules)>{name, (std::is_same_v<Args, AllDefaulted> || ...), rules};
}

// Lookup anchor; the records' own functions are found by argument lookup.
void vanto_json_record_spec() = delete;

template <class T>
concept Record = requires(const T* p) {
  vanto_json_record_spec(p);
};

namespace detail {

template <class T>
using Members = boost::describe::describe_members<T, boost::describe::mod_public>;

template <class T>
inline constexpr std::size_t kMemberCount = boost::mp11::mp_size<Members<T>>::value;

template <class T>
inline constexpr auto kSpec = vanto_json_record_spec(static_cast<const T*>(nullptr));

// The member type M of a descriptor's `M T::*` pointer.
template <class P>
struct PointerParts;
template <class T, class M>
struct PointerParts<M T::*> {
  using owner = T;
  using member = M;
};
template <class D>
using PointerOf = std::remove_cv_t<decltype(D::pointer)>;

template <class D, class Rule>
constexpr bool rule_matches(const Rule& r) {
  if constexpr (std::is_same_v<decltype(r.member), PointerOf<D>>) {
    return r.member == D::pointer;
  } else {
    return false;
  }
}

// The member's rule with everything the record's rules say about it.
template <class T, class D>
constexpr auto resolved_rule() {
  using P = PointerOf<D>;
  FieldRule<T, typename PointerParts<P>::member> out{D::pointer, D::name};
  out.presence = kSpec<T>.all_defaulted ? Presence::defaulted : Presence::required;
  std::apply(
      [&](const auto&... rules) {
        (
            [&](const auto& r) {
              if constexpr (std::is_same_v<decltype(r.member), P>) {
                if (r.member != D::pointer) return;
                if (!r.key_name.empty()) out.key_name = r.key_name;
                if (r.presence != Presence::unset) out.presence = r.presence;
                out.canonical = out.canonical && r.canonical;
                out.omit_empty = out.omit_empty || r.omit_empty;
                if (r.reader != nullptr) out.reader = r.reader;
                if (r.writer != nullptr) out.writer = r.writer;
              }
            }(rules),
            ...);
      },
      kSpec<T>.rules);
  return out;
}

template <class T, std::size_t I>
inline constexpr auto kRule = resolved_rule<T, boost::mp11::mp_at_c<Members<T>, I>>();

template <class T>
constexpr std::array<std::string_view, kMemberCount<T>> member_keys() {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, kMemberCount<T>>{kRule<T, I>.key_name...};
  }
  (std::make_index_sequence<kMemberCount<T>>{});
}
template <class T>
inline constexpr auto kKeys = member_keys<T>();

template <class T>
constexpr std::array<bool, kMemberCount<T>> required_members() {
  std::array<bool, kMemberCount<T>> out{};
  [&]<std::size_t... I>(std::index_sequence<I...>) { ((out[I] = kRule<T, I>.presence == Presence::required), ...); }
  (std::make_index_sequence<kMemberCount<T>>{});
  return out;
}

// Every rule names a listed member, and no two members share a key.
template <class T>
constexpr bool record_is_sound() {
  bool rules_match = true;
  std::apply(
      [&](const auto&... rules) {
        (
            [&](const auto& r) {
              int matches = 0;
              boost::mp11::mp_for_each<Members<T>>([&](auto d) { matches += rule_matches<decltype(d)>(r) ? 1 : 0; });
              rules_match = rules_match && matches == 1;
            }(rules),
            ...);
      },
      kSpec<T>.rules);
  const auto keys = kKeys<T>;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (keys[i] == keys[j]) return false;
    }
  }
  return rules_match;
}

template <class T>
constexpr void check_record() {
  static_assert(kMemberCount<T> > 0, "a record lists at least one member");
  static_assert(record_is_sound<T>(), "a record's rule names a member it does not list, or two members share a key");
}

template <class V>
struct IsOptional : std::false_type {};
template <class V>
struct IsOptional<std::optional<V>> : std::true_type {};
template <class V>
struct IsVector : std::false_type {};
template <class V, class A>
struct IsVector<std::vector<V, A>> : std::true_type {};
template <class V>
struct IsStringMap : std::false_type {};
template <class V, class C, class A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};
template <class V, class H, class E, class A>
struct IsStringMap<std::unordered_map<std::string, V, H, E, A>> : std::true_type {};

template <class V>
bool holds_nothing(const V& v) {
  if constexpr (IsOptional<V>::value) {
    return !v.has_value();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <class V>
Status read_member_value(Node n, V& v) {
  return read_json(n, v);  // decode.h's readers, or the type's own by argument lookup
}

template <class T, std::size_t I>
Status read_member(Node n, T& out) {
  constexpr auto rule = kRule<T, I>;
  if constexpr (rule.reader != nullptr) {
    return rule.reader(n, out.*rule.member);
  } else {
    return read_member_value(n, out.*rule.member);
  }
}

template <class T>
Status read_member_at(std::size_t i, Node n, T& out) {
  return boost::mp11::mp_with_index<kMemberCount<T>>(
      i, [&](auto I) -> Status { return read_member<T, decltype(I)::value>(n, out); });
}

// Payload members (Value, RawJson) as they are; a canonical text with rules
// of its own for them passes another writer (see write_record_canonical).
struct PayloadAsIs {
  void operator()(Writer& w, const Value& v) const { w.value(v); }
  void operator()(Writer& w, const RawJson& r) const { w.raw(r.text()); }
};

// C: the canonical form (canonical members in key order, records inside
// likewise) rather than the file form. P writes the payload members.
template <bool C, class P, class V>
void write_member_value(Writer& w, const V& v, const P& payload);

template <bool C, class P, class Map>
void write_string_map(Writer& w, const Map& map, const P& payload) {
  std::vector<const typename Map::value_type*> members;
  members.reserve(map.size());
  for (const auto& m : map) members.push_back(&m);
  if constexpr (!std::is_same_v<Map, std::map<std::string, typename Map::mapped_type>>) {
    std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  }
  w.begin_object();
  for (const auto* m : members) {
    w.key(m->first);
    write_member_value<C>(w, m->second, payload);
  }
  w.end_object();
}

template <bool C, class P, class T>
void write_members(Writer& w, const T& record, const P& payload);

template <bool C, class P, class V>
void write_member_value(Writer& w, const V& v, const P& payload) {
  if constexpr (std::is_same_v<V, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
    w.unsigned_integer(v);
  } else if constexpr (std::is_integral_v<V>) {
    w.integer(v);
  } else if constexpr (std::is_floating_point_v<V>) {
    w.number(v);
  } else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) {
    w.string(v);
  } else if constexpr (std::is_same_v<V, Value> || std::is_same_v<V, RawJson>) {
    payload(w, v);
  } else if constexpr (IsOptional<V>::value) {
    if (v) {
      write_member_value<C>(w, *v, payload);
    } else {
      w.null();
    }
  } else if constexpr (IsVector<V>::value) {
    w.begin_array();
    for (const auto& item : v) write_member_value<C>(w, item, payload);
    w.end_array();
  } else if constexpr (IsStringMap<V>::value) {
    write_string_map<C>(w, v, payload);
  } else if constexpr (Record<V>) {
    write_members<C>(w, v, payload);
  } else {
    write_json(w, v);  // the type's own writer, found by argument lookup
  }
}

template <class T, std::size_t I, bool C, class P>
void write_member(Writer& w, const T& record, const P& payload) {
  constexpr auto rule = kRule<T, I>;
  const auto& v = record.*rule.member;
  if constexpr (rule.omit_empty) {
    if (holds_nothing(v)) return;
  }
  w.key(rule.key_name);
  if constexpr (rule.writer != nullptr) {
    rule.writer(w, v);
  } else {
    write_member_value<C>(w, v, payload);
  }
}

// Member indices in writing order: the list's, or the canonical members in
// key byte order.
template <class T, bool C>
constexpr std::size_t written_count() {
  if constexpr (!C) {
    return kMemberCount<T>;
  } else {
    std::size_t n = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((n += kRule<T, I>.canonical ? 1 : 0), ...); }
    (std::make_index_sequence<kMemberCount<T>>{});
    return n;
  }
}

template <class T, bool C>
constexpr std::array<std::size_t, written_count<T, C>()> written_order() {
  std::array<std::size_t, written_count<T, C>()> out{};
  std::size_t n = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) { ((!C || kRule<T, I>.canonical ? (out[n++] = I, 0) : 0), ...); }
  (std::make_index_sequence<kMemberCount<T>>{});
  if constexpr (C) {
    // Keys are ASCII in practice, but the order is that of unsigned bytes.
    std::sort(out.begin(), out.end(), [](std::size_t a, std::size_t b) {
      const std::string_view x = kKeys<T>[a];
      const std::string_view y = kKeys<T>[b];
      return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char c, char d) {
        return static_cast<unsigned char>(c) < static_cast<unsigned char>(d);
      });
    });
  }
  return out;
}

template <bool C, class P, class T>
void write_members(Writer& w, const T& record, const P& payload) {
  check_record<T>();
  static constexpr auto order = written_order<T, C>();
  w.begin_object();
  [&]<std::size_t... I>(std::index_sequence<I...>) { (write_member<T, order[I], C>(w, record, payload), ...); }
  (std::make_index_sequence<order.size()>{});
  w.end_object();
}

template <class V>
Value member_value(const V& v);

template <class T>
Value canonical_value(const T& record) {
  check_record<T>();
  static constexpr auto order = written_order<T, true>();
  std::vector<Object::Member> members;
  members.reserve(order.size());
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          constexpr auto rule = kRule<T, order[I]>;
          const auto& v = record.*rule.member;
          if constexpr (rule.omit_empty) {
            if (holds_nothing(v)) return;
          }
          members.emplace_back(rule.key_name, member_value(v));
        }(),
        ...);
  }
  (std::make_index_sequence<order.size()>{});
  return Object::from_members(std::move(members));
}

template <class V>
Value member_value(const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    return Value(v);
  } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
    return Value(static_cast<unsigned long long>(v));
  } else if constexpr (std::is_integral_v<V>) {
    return Value(static_cast<long long>(v));
  } else if constexpr (std::is_floating_point_v<V>) {
    return Value(static_cast<double>(v));
  } else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) {
    return Value(std::string_view(v));
  } else if constexpr (std::is_same_v<V, Value>) {
    return v;
  } else if constexpr (std::is_same_v<V, RawJson>) {
    return v.to_value();
  } else if constexpr (IsOptional<V>::value) {
    return v ? member_value(*v) : Value();
  } else if constexpr (IsVector<V>::value) {
    Array out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(member_value(item));
    return out;
  } else if constexpr (IsStringMap<V>::value) {
    Object out;
    for (const auto& [key, item] : v) out.insert_or_assign(key, member_value(item));
    return out;
  } else if constexpr (Record<V>) {
    return canonical_value(v);
  } else {
    static_assert(Record<V>, "no value form for this member type");
  }
}

}  // namespace detail

// Reads a record by the rules at the top of the file.
template <Record T>
Status read_record(Node node, T& out) {
  detail::check_record<T>();
  constexpr std::size_t count = detail::kMemberCount<T>;
  const std::string_view name = detail::kSpec<T>.name;
  static constexpr auto required = detail::required_members<T>();
  if (node.is_object()) {
    std::array<bool, count> seen{};
    Status st;
    node.for_each_member([&](std::string_view key, Node v, std::uint32_t key_token) {
      const auto& keys = detail::kKeys<T>;
      const std::size_t i = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
      if (i == count) return true;  // unknown member: skipped
      if (seen[i]) {
        st = std::unexpected(duplicate_field(key, key_token));
        return false;
      }
      seen[i] = true;
      st = detail::read_member_at(i, v, out);
      if (!st) {
        st.error().prefix_path(key);
        return false;
      }
      return true;
    });
    if (!st) return st;
    for (std::size_t i = 0; i < count; ++i) {
      if (required[i] && !seen[i]) return std::unexpected(missing_field(detail::kKeys<T>[i], node.last_index()));
    }
    return {};
  }
  if (node.is_array()) {
    auto expected = [&] {
      return "struct " + std::string(name) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
    };
    const std::size_t n = node.size();
    if (n > count) return std::unexpected(invalid_length(n, expected(), node.index()));
    Status st;
    std::size_t i = 0;
    node.for_each_element([&](Node item) {
      st = detail::read_member_at(i, item, out);
      if (!st) {
        st.error().prefix_index(i);
        return false;
      }
      ++i;
      return true;
    });
    if (!st) return st;
    for (; i < count; ++i) {
      if (required[i]) return std::unexpected(invalid_length(n, expected(), node.last_index()));
    }
    return {};
  }
  return std::unexpected(invalid_type(node, "struct " + std::string(name)));
}

// The record as an object with its members in list order.
template <Record T>
void write_record(Writer& w, const T& record) {
  detail::write_members<false>(w, record, detail::PayloadAsIs{});
}

// The record as an object with its canonical members in key byte order, as
// the compact text of record_value would be, without building that tree.
// `payload(w, v)` writes each Value and RawJson inside, for a canonical text
// whose payloads follow rules of their own (a peer's number forms, say).
template <Record T, class Payload = detail::PayloadAsIs>
void write_record_canonical(Writer& w, const T& record, const Payload& payload = {}) {
  detail::write_members<true>(w, record, payload);
}

// The canonical text of a record: compact, write_record_canonical's order.
template <Record T>
std::string canonical_record_text(const T& record) {
  std::string out;
  Writer w(out);
  write_record_canonical(w, record);
  return out;
}

// The record's canonical members as a value tree.
template <Record T>
Value record_value(const T& record) {
  return detail::canonical_value(record);
}

// Any value a record member may hold (a list or a map of records, say), in
// the file form.
template <class V>
void write_value(Writer& w, const V& v) {
  detail::write_member_value<false>(w, v, detail::PayloadAsIs{});
}

// The text of such a value, compact unless asked otherwise.
template <class V>
std::string value_text(const V& v, Style style = Style::compact) {
  std::string out;
  Writer w(out, style);
  write_value(w, v);
  return out;
}

// The same as a value tree, records in their canonical form.
template <class V>
Value to_value(const V& v) {
  return detail::member_value(v);
}

}  // namespace vanto::json

// Describes record T with the members listed in MEMBERS, "(a, b, c)", and
// the rules that follow; see the top of the file. Place it right after the
// struct, in the struct's namespace.
#define VANTO_JSON_RECORD(T, MEMBERS, ...)                                                    \
  BOOST_DESCRIBE_STRUCT(T, (), MEMBERS)                                                       \
  [[maybe_unused]] constexpr auto vanto_json_record_spec(const T*) {                          \
    return ::vanto::json::record_spec<T>(#T __VA_OPT__(, ) __VA_ARGS__);                      \
  }                                                                                           \
  [[maybe_unused]] inline ::vanto::json::Status read_json(::vanto::json::Node node, T& out) { \
    return ::vanto::json::read_record(node, out);                                             \
  }                                                                                           \
  [[maybe_unused]] inline void write_json(::vanto::json::Writer& writer, const T& record) {   \
    ::vanto::json::write_record(writer, record);                                              \
  }

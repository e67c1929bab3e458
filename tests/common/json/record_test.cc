/*
 * Exercises the record layer, which reads and writes structs from one macro line listing their
 * members and the rules for single ones. Three outputs are compared: record_text follows the
 * listed order, canonical_record_text sorts by key and leaves out members marked not_canonical,
 * and record_value builds a tree whose compact text matches the canonical one. Reading matches
 * object members by key and array elements by listed position. Forward and Reversed isolate the
 * order, Ruled the rules, and Holder the nesting of records in containers.
 */
#include "common/json/record.h"

#include <gtest/gtest.h>

namespace vanto::json {
namespace {

// The same three members described in two orders: reading must not depend
// on the order, writing follows it.
struct Forward {
  std::string zeta;
  std::uint32_t alpha = 0;
  bool mid = false;
  friend bool operator==(const Forward&, const Forward&) = default;
};
VANTO_JSON_RECORD(Forward, (zeta, alpha, mid))

struct Reversed {
  std::string zeta;
  std::uint32_t alpha = 0;
  bool mid = false;
  friend bool operator==(const Reversed&, const Reversed&) = default;
};
// Only this list differs from Forward; the struct itself declares its members in the same order.
VANTO_JSON_RECORD(Reversed, (mid, alpha, zeta))

// Doubles a stored number on the way in and halves it on the way out.
Status read_halved(Node n, std::uint64_t& out) {
  // The inner read goes first so that its error passes through unchanged and out is doubled only
  // on success.
  if (auto st = read_json(n, out); !st) return st;
  out *= 2;
  return {};
}
// The division drops a remainder, so only even values survive a round trip: 42 is stored as 21 and
// read back as 42, while 43 would also come back as 42.
void write_halved(Writer& w, const std::uint64_t& v) { w.unsigned_integer(v / 2); }

struct Ruled {
  std::string id;
  std::int32_t offset = 0;
  std::uint64_t doubled = 0;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  std::string seal;
  // The preset differs from zero so that a member left alone can be told from one that was
  // cleared.
  std::uint16_t port = 7;
  friend bool operator==(const Ruled&, const Ruled&) = default;
};
// all_defaulted lets members be absent, and required() takes id out of that again. A renamed key
// replaces the member's name in the text, so offset is then an unknown key and is skipped.
VANTO_JSON_RECORD(Ruled, (id, offset, doubled, note, tags, seal, port), all_defaulted, field(&Ruled::id).required(),
                  field(&Ruled::offset).key("off"), field(&Ruled::doubled).codec(read_halved, write_halved),
                  field(&Ruled::note).omit_when_empty(), field(&Ruled::tags).omit_when_empty(),
                  field(&Ruled::seal).not_canonical())

struct Holder {
  Forward one;
  std::vector<Reversed> many;
  std::unordered_map<std::string, Forward> byName;
  std::optional<Forward> maybe;
  RawJson raw;
  Value any;
  friend bool operator==(const Holder&, const Holder&) = default;
};
VANTO_JSON_RECORD(Holder, (one, many, byName, maybe, raw, any))

TEST(JsonRecordLayer, FindsMembersByKeyWhateverTheOrderOfTextOrDeclaration) {
  const Forward expected{"z", 3, true};
  // The third text hides a second zeta inside an unknown member; it must be skipped and not taken
  // for the outer one.
  const char* texts[] = {
      R"({"zeta":"z","alpha":3,"mid":true})",
      R"({"mid":true,"alpha":3,"zeta":"z"})",
      R"({"alpha":3,"other":[1,{"zeta":0}],"mid":true,"zeta":"z"})",
  };
  for (const char* text : texts) {
    auto f = read_text<Forward>(text);
    ASSERT_TRUE(f) << text << ": " << f.error();
    EXPECT_EQ(*f, expected) << text;
    auto r = read_text<Reversed>(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(r->zeta, "z") << text;
    EXPECT_EQ(r->alpha, 3u) << text;
    EXPECT_TRUE(r->mid) << text;
  }
  // Arrays hold the members in the listed order, which is what differs.
  EXPECT_EQ(*read_text<Forward>(R"(["z",3,true])"), expected);
  // The text follows the list (mid, alpha, zeta), but the braces on the right follow the struct's
  // declaration.
  EXPECT_EQ(*read_text<Reversed>(R"([true,3,"z"])"), (Reversed{"z", 3, true}));
}

TEST(JsonRecordLayer, WritesTheListedOrderAndTheCanonicalOrder) {
  EXPECT_EQ(record_text(Forward{"z", 3, true}), R"({"zeta":"z","alpha":3,"mid":true})");
  EXPECT_EQ(record_text(Reversed{"z", 3, true}), R"({"mid":true,"alpha":3,"zeta":"z"})");
  EXPECT_EQ(canonical_record_text(Forward{"z", 3, true}), R"({"alpha":3,"mid":true,"zeta":"z"})");
  EXPECT_EQ(canonical_record_text(Reversed{"z", 3, true}), R"({"alpha":3,"mid":true,"zeta":"z"})");

  std::string pretty;
  Writer w(pretty, Style::pretty);
  write_record(w, Forward{"z", 3, true});
  EXPECT_EQ(pretty, "{\n  \"zeta\": \"z\",\n  \"alpha\": 3,\n  \"mid\": true\n}");
}

TEST(JsonRecordLayer, MissingRepeatedAndMisshapedMembers) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"zeta":"z","mid":true})", "missing field `alpha` at line 1 column 23"},
      {R"({})", "missing field `zeta` at line 1 column 2"},
      {R"({"zeta":"z","alpha":1,"mid":true,"alpha":2})", "duplicate field `alpha` at line 1 column 40"},
      {R"({"zeta":"z","alpha":"1","mid":true})", "invalid type: string \"1\", expected u32 at line 1 column 23"},
      {R"(["z",1])", "invalid length 2, expected struct Forward with 3 elements at line 1 column 7"},
      {R"(["z",1,true,4])", "invalid length 4, expected struct Forward with 3 elements at line 1 column 1"},
      {R"(null)", "invalid type: null, expected struct Forward at line 1 column 4"},
  };
  for (const Case& c : cases) {
    auto r = read_text<Forward>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(JsonRecordLayer, RulesForSingleMembers) {
  // all_defaulted with one required member; the renamed key, the codec.
  auto r = read_text<Ruled>(R"({"id":"a","off":-5,"doubled":21,"offset":99})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->offset, -5);
  EXPECT_EQ(r->doubled, 42u);
  EXPECT_EQ(r->port, 7u);  // absent: the preset value stays
  EXPECT_EQ(read_text<Ruled>(R"({"off":1})").error(), "missing field `id` at line 1 column 9");
  // The path uses the key in the text, off, and 3000000000 is beyond the i32 maximum of
  // 2147483647.
  EXPECT_EQ(read_text<Ruled>(R"({"id":"a","off":3000000000})", true).error(),
            "off: invalid value: integer `3000000000`, expected i32 at line 1 column 26");
  // An array may stop early as long as the members left out are defaulted, here the last five.
  auto short_array = read_text<Ruled>(R"(["a",1])");
  ASSERT_TRUE(short_array) << short_array.error();
  EXPECT_EQ(short_array->offset, 1);

  // Empty members left out, the seal only in the file form.
  Ruled v{"a", -5, 42, std::nullopt, {}, "s", 9};
  EXPECT_EQ(record_text(v), R"({"id":"a","off":-5,"doubled":21,"seal":"s","port":9})");
  EXPECT_EQ(canonical_record_text(v), R"({"doubled":21,"id":"a","off":-5,"port":9})");
  v.note = "n";
  v.tags = {"t"};
  EXPECT_EQ(record_text(v), R"({"id":"a","off":-5,"doubled":21,"note":"n","tags":["t"],"seal":"s","port":9})");
  EXPECT_EQ(*read_text<Ruled>(record_text(v)), v);
}

TEST(JsonRecordLayer, RecordsInsideRecordsListsMapsAndOptionals) {
  Holder h;
  h.one = {"o", 1, false};
  h.many = {{"m", 2, true}};
  // b is inserted first and the map has no order of its own, yet the text must list a before b.
  h.byName = {{"b", {"b", 3, false}}, {"a", {"a", 4, true}}};
  h.raw = RawJson(Value(Object{{"y", 1}, {"x", 2}}));
  h.any = Value(Array{Value(1.5), Value("s")});
  const std::string file = record_text(h);
  EXPECT_EQ(file, R"({"one":{"zeta":"o","alpha":1,"mid":false},"many":[{"mid":true,"alpha":2,"zeta":"m"}],)"
                  R"("byName":{"a":{"zeta":"a","alpha":4,"mid":true},"b":{"zeta":"b","alpha":3,"mid":false}},)"
                  R"("maybe":null,"raw":{"x":2,"y":1},"any":[1.5,"s"]})");
  auto back = read_text<Holder>(file);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, h);

  // The canonical text and the value tree agree, down to the nested records.
  const std::string canonical = canonical_record_text(h);
  EXPECT_EQ(
      canonical,
      R"({"any":[1.5,"s"],"byName":{"a":{"alpha":4,"mid":true,"zeta":"a"},"b":{"alpha":3,"mid":false,"zeta":"b"}},)"
      R"("many":[{"alpha":2,"mid":true,"zeta":"m"}],"maybe":null,"one":{"alpha":1,"mid":false,"zeta":"o"},)"
      R"("raw":{"x":2,"y":1}})");
  EXPECT_EQ(to_compact(record_value(h)), canonical);

  // A canonical text with its own rules for the payloads.
  struct Marked {
    // One overload for each payload type: these are called in place of writing the Value or
    // RawJson itself, so the text shows which members reached them.
    void operator()(Writer& w, const Value&) const { w.string("value"); }
    void operator()(Writer& w, const RawJson&) const { w.string("raw"); }
  };
  std::string marked;
  Writer mw(marked);
  // any is null in an empty Holder and still goes through Marked, while the empty maybe is written
  // as a plain null.
  write_record_canonical(mw, Holder{}, Marked{});
  EXPECT_EQ(marked, R"({"any":"value","byName":{},"many":[],"maybe":null,"one":{"alpha":0,"mid":false,"zeta":""},)"
                    R"("raw":"raw"})");

  // The element also lacks alpha and zeta, but the wrong type of mid comes first: absent members
  // are noticed only at the closing brace.
  EXPECT_EQ(read_text<Holder>(R"({"one":{"zeta":"o","alpha":1,"mid":false},"many":[{"mid":1}]})", true).error(),
            "many[0].mid: invalid type: integer `1`, expected a boolean at line 1 column 58");
}

}  // namespace
}  // namespace vanto::json

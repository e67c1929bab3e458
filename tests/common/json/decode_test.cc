/*
 * Reads JSON text and value trees into records and pins down both the results and the exact error
 * texts. The record macro says which members a type has and which may be absent; read_text then
 * parses and decodes, adding line and column to its errors, while read_value decodes an existing
 * tree and has no positions to give. A position is that of the last character of the token at
 * fault.
 */
#include "common/json/decode.h"

#include <gtest/gtest.h>

#include "common/json/record.h"
#include "common/json/writer.h"

namespace vanto::json {
namespace {

struct Sample {
  std::string name;
  std::uint32_t count = 0;
  std::vector<std::string> tags;
  Value extra;
  std::optional<std::string> note;
};

// The list order matters for input given as an array, where members are matched by position. tags
// and note may be absent; name, count and extra may not.
VANTO_JSON_RECORD(Sample, (name, count, tags, extra, note), field(&Sample::tags).defaulted(),
                  field(&Sample::note).defaulted())

struct Outer {
  std::vector<Sample> items;
};

VANTO_JSON_RECORD(Outer, (items))

TEST(JsonRecord, ReadsObjectsInAnyOrderAndArraysInDeclarationOrder) {
  // The unknown member is skipped with its nested content, and extra takes its value as a tree,
  // whose keys come out sorted.
  auto a = read_text<Sample>(R"({"extra":{"z":1,"a":[]},"count":7,"unknown":[1,{"x":2}],"name":"n"})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->name, "n");
  EXPECT_EQ(a->count, 7u);
  EXPECT_TRUE(a->tags.empty());
  EXPECT_EQ(to_compact(a->extra), R"({"a":[],"z":1})");
  EXPECT_FALSE(a->note);

  // Four elements are enough for five members because the one left out, note, is defaulted; the
  // null lands in extra.
  auto b = read_text<Sample>(R"(["n", 7, ["t"], null])");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->tags, std::vector<std::string>{"t"});
  EXPECT_TRUE(b->extra.is_null());
}

TEST(JsonRecord, ErrorTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A missing field is reported at the closing brace, column 22 in the first case. An array that
  // is too short is reported at its closing bracket, one that is too long at its opening bracket.
  const Case cases[] = {
      {R"({"name":"n","extra":1})", "missing field `count` at line 1 column 22"},
      {R"({"name":"n","count":1,"name":"m","extra":1})", "duplicate field `name` at line 1 column 28"},
      {R"({"name":null,"count":1,"extra":1})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"n","count":-1,"extra":1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
      {R"({"name":"n","count":5000000000,"extra":1})",
       "invalid value: integer `5000000000`, expected u32 at line 1 column 30"},
      {R"({"name":"n","count":2.5,"extra":1})", "invalid type: floating point `2.5`, expected u32 at line 1 column 23"},
      {R"({"name":"n","count":1,"tags":[1],"extra":1})",
       "invalid type: integer `1`, expected a string at line 1 column 31"},
      {R"({"name":"n","count":1,"tags":null,"extra":1})",
       "invalid type: null, expected a sequence at line 1 column 33"},
      {R"(["n"])", "invalid length 1, expected struct Sample with 5 elements at line 1 column 5"},
      {R"(["n",1,[],null,null,6])", "invalid length 6, expected struct Sample with 5 elements at line 1 column 1"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
      {R"({"name":"n","count":1,"extra":1} {})", "trailing characters at line 1 column 34"},
  };
  for (const Case& c : cases) {
    auto r = read_text<Sample>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(JsonRecord, PathsNameTheFaultyElement) {
  const char* text = R"({"items":[{"name":"a","count":1,"extra":0},{"name":"b","count":1,"tags":["x",2],"extra":0}]})";
  // The flag asks for the path in front of the message; the position is the same with and without
  // it.
  auto with = read_text<Outer>(text, true);
  ASSERT_FALSE(with);
  EXPECT_EQ(with.error(), "items[1].tags[1]: invalid type: integer `2`, expected a string at line 1 column 78");
  auto without = read_text<Outer>(text);
  EXPECT_EQ(without.error(), "invalid type: integer `2`, expected a string at line 1 column 78");
}

TEST(JsonRecord, ReadsFromValuesWithoutPositions) {
  auto ok = read_value<Sample>(Value(Object{{"name", "n"}, {"count", 3u}, {"extra", Array{}}}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->count, 3u);
  auto bad = read_value<Sample>(Value(Object{{"name", "n"}, {"extra", 1}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "missing field `count`");
}

TEST(JsonRecord, IntegerRanges) {
  struct Case {
    const char* text;
    bool ok;
  };
  // A number with an exponent is a double even when it is whole, so 1e3 is refused by type and not
  // by range.
  const Case u16_cases[] = {{"0", true},   {"65535", true}, {"65536", false}, {"70000", false},
                            {"-1", false}, {"1e3", false},  {"\"1\"", false}};
  for (const Case& c : u16_cases) {
    EXPECT_EQ(read_text<std::uint16_t>(c.text).has_value(), c.ok) << c.text;
  }
  EXPECT_EQ(read_text<std::uint16_t>("70000").error(),
            "invalid value: integer `70000`, expected u16 at line 1 column 5");
  EXPECT_EQ(read_text<std::uint16_t>("1e3").error(),
            "invalid type: floating point `1000.0`, expected u16 at line 1 column 3");
  EXPECT_EQ(*read_text<std::uint64_t>("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(*read_text<std::uint8_t>("255"), 255u);
  EXPECT_FALSE(read_text<std::uint8_t>("256"));
}

}  // namespace
}  // namespace vanto::json

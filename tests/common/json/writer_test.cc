/*
 * Checks the text the writer produces, from single numbers and strings up to whole documents.
 * Writer appends to a string the caller owns and writes keys in the order of the calls, whereas a
 * Value put through it comes out sorted by key; to_compact and to_pretty give the two layouts of
 * such a value.
 */
#include "common/json/writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/json/document.h"

namespace vanto::json {
namespace {

TEST(JsonWriter, DoublesUseShortestDigitsAndTheExponentRule) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit on both sides of the switch to exponents: 0.00001 and 1e15 still use plain
  // digits, 0.000002 and 1e16 do not. Whole numbers keep .0 so that they read back as doubles, and
  // NaN and infinity, which JSON cannot express, become null.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {-1.5, "-1.5"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.000002, "2e-6"},
      {2.5e-6, "2.5e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {123456789012345678901.0, "1.2345678901234568e+20"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123.456, "123.456"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(double_text(c.value), c.text) << c.text;
  }
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControls) {
  struct Case {
    std::string in;
    const char* out;
  };
  // The control string is given its length of 4 because it begins with a NUL and would otherwise
  // be empty. DEL, the slash and non-ASCII text pass through as they are.
  const Case cases[] = {
      {"plain", R"("plain")"},           {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"}, {std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"/ \x7f é ✓", "\"/ \x7f é ✓\""},
  };
  for (const Case& c : cases) {
    std::string s;
    append_string(s, c.in);
    EXPECT_EQ(s, c.out);
  }
}

TEST(JsonWriter, PrettyIndentsByTwoAndWritesEmptyContainersInline) {
  Value v(Object{{"b", Array{1, Object{}}}, {"a", Object{{"x", Array{}}}}, {"c", "s"}});
  EXPECT_EQ(to_pretty(v),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": []\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": \"s\"\n"
            "}");
  EXPECT_EQ(to_pretty(Value(Object{})), "{}");
  EXPECT_EQ(to_compact(v), R"({"a":{"x":[]},"b":[1,{}],"c":"s"})");
}

TEST(JsonWriter, RecordsWriteFieldsInTheirOwnOrder) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("id");
  w.string("a");
  w.key("value");
  w.value(Value(Object{{"z", 1}, {"a", 2}}));
  w.key("list");
  w.begin_array();
  w.unsigned_integer(18446744073709551615u);
  w.integer(-7);
  w.end_array();
  w.end_object();
  EXPECT_EQ(out, R"({"id":"a","value":{"a":2,"z":1},"list":[18446744073709551615,-7]})");
}

TEST(JsonWriter, CanonicalTextOfTheArchiveExample) {
  auto v = parse(R"({"b":[1,2.5,"x\ny",0.000002],"a":{"d":null,"c":true},"A":1e16})");
  ASSERT_TRUE(v);
  // A precedes a because capitals have lower byte values.
  EXPECT_EQ(to_compact(*v), R"({"A":1e+16,"a":{"c":true,"d":null},"b":[1,2.5,"x\ny",2e-6]})");
}

}  // namespace
}  // namespace vanto::json

/*
 * Parses JSON text into value trees and token documents, and checks what each of them preserves.
 * parse yields a Value, whose objects are sorted and hold a key once; Document keeps the tokens in
 * source order, repeated keys included, and turns into a Value through to_value. A token number is
 * also the link back to the text: locate works out line and column from the text and that number
 * alone.
 */
#include "common/json/document.h"

#include <gtest/gtest.h>

#include "common/json/writer.h"

namespace vanto::json {
namespace {

TEST(JsonParse, NumbersKeepTheKindTheyWereWrittenIn) {
  struct Case {
    const char* text;
    Kind kind;
    const char* written;
  };
  // An integer takes the first kind that holds it: 9223372036854775808 is one past int64 and
  // becomes uint64, 18446744073709551616 is one past uint64 and becomes a double. A fraction or an
  // exponent makes a double whatever the value, so 3.0 does not turn into 3.
  const Case cases[] = {
      {"3", Kind::int64, "3"},
      {"-0", Kind::int64, "0"},
      {"3.0", Kind::double_, "3.0"},
      {"3e0", Kind::double_, "3.0"},
      {"1e3", Kind::double_, "1000.0"},
      {"-9223372036854775808", Kind::int64, "-9223372036854775808"},
      {"9223372036854775808", Kind::uint64, "9223372036854775808"},
      {"18446744073709551615", Kind::uint64, "18446744073709551615"},
      {"18446744073709551616", Kind::double_, "1.8446744073709552e+19"},
      {"10000000000000000", Kind::int64, "10000000000000000"},
      {"1e16", Kind::double_, "1e+16"},
      // Correct rounding: these read back as the digits they were written in.
      {"0.1", Kind::double_, "0.1"},
      {"2.2250738585072011e-308", Kind::double_, "2.225073858507201e-308"},
      {"9007199254740993", Kind::int64, "9007199254740993"},
      {"9007199254740993.0", Kind::double_, "9007199254740992.0"},
      {"1.7976931348623157e308", Kind::double_, "1.7976931348623157e+308"},
      {"1e-400", Kind::double_, "0.0"},
      {"-1e-400", Kind::double_, "-0.0"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(to_compact(*v), c.written) << c.text;
  }
}

TEST(JsonParse, ErrorsSayWhereTheyAre) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Input that ends too early is reported at its last character, column 6 for the six characters
  // of the second case; an empty text still gets column 1.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing a value at line 1 column 6"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,\n 2,\n x]", "syntax error at line 3 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().to_string(), c.error) << c.text;
  }
  EXPECT_TRUE(parse(" \t\r\n{}\n "));
  EXPECT_FALSE(parse("\"\xff\""));  // not UTF-8
}

TEST(JsonParse, NestingIsLimited) {
  // Exactly kMaxDepth open arrays still parse, one more does not.
  std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  EXPECT_TRUE(parse(ok));
  auto v = parse(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message, "recursion limit exceeded");
}

TEST(JsonParse, ALoneSurrogateBecomesTheReplacementCharacter) {
  struct Case {
    const char* text;
    const char* expected;  // the string read
  };
  const Case cases[] = {
      {R"("cut \ud83d")", "cut \xEF\xBF\xBD"},  // a text cut inside an emoji
      {R"("\udc00 low")", "\xEF\xBF\xBD low"},
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // the second makes a pair
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},                    // a pair stays
      {R"("\\ud83d")", "\\ud83d"},                                  // an escaped backslash, not an escape
      {R"("\uD83Dx")", "\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse(c.text);
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(v->as_string(), c.expected);
  }
  // A lone surrogate in one member does not make the rest of the object unreadable.
  auto v = parse(R"({"competitionId":"c1","entries":[{"value":"\ud83d"}]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v->find("competitionId"), Value("c1"));
}

TEST(JsonDocument, KeepsSourceOrderAndRepeatedKeys) {
  Document doc;
  ASSERT_TRUE(doc.parse(R"({"b":1,"a":{"x":[true,null]},"b":"two"})"));
  std::vector<std::string> keys;
  doc.root().for_each_member([&](std::string_view k, Node, std::uint32_t) { keys.emplace_back(k); });
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b"}));
  // Building the value merges the two b members, and the later one wins.
  EXPECT_EQ(to_compact(doc.root().to_value()), R"({"a":{"x":[true,null]},"b":"two"})");

  Document from_value;
  from_value.assign(doc.root().to_value());
  EXPECT_EQ(to_compact(from_value.root().to_value()), R"({"a":{"x":[true,null]},"b":"two"})");
}

TEST(JsonDocument, LocatesTheEndOfAToken) {
  const std::string text = "{\"a\": [1, 23],\n \"b\": null}";
  Document doc;
  ASSERT_TRUE(doc.parse(text));
  // Tokens: 0 {, 1 "a", 2 [, 3 1, 4 23, 5 ], 6 "b", 7 null, 8 }
  struct Case {
    std::uint32_t token;
    std::size_t line, column;
  };
  const Case cases[] = {{0, 1, 1}, {1, 1, 4}, {2, 1, 7}, {3, 1, 8}, {4, 1, 12}, {5, 1, 13}, {7, 2, 10}, {8, 2, 11}};
  for (const Case& c : cases) {
    Position p = Document::locate(text, c.token);
    EXPECT_EQ(p.line, c.line) << c.token;
    EXPECT_EQ(p.column, c.column) << c.token;
  }
  EXPECT_EQ(Document::locate("42", 0).column, 2u);
}

}  // namespace
}  // namespace vanto::json

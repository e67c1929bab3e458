/*
 * Checks how an entry is turned into JSON and read back, both as text and as a parsed value. The
 * text form and the value form order their members differently, and the two readers have to agree
 * on the same input. Error texts are compared in full, so their wording and their positions are
 * part of what the readers promise.
 */
#include "vault/entry.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

Entry sample() { return Entry{"a", "k", json::RawJson(json::Value(1)), {}, "t"}; }

// The text writer keeps the order id, key, value, replaces, at, while the value form comes out
// sorted by name. The checksum of a log line is taken over the first form, so its order has to
// stay fixed.
TEST(Entry, WrittenFormsAndTheirKeyOrder) {
  EXPECT_EQ(write_entry_json(sample()), R"({"id":"a","key":"k","value":1,"replaces":[],"at":"t"})");
  EXPECT_EQ(json::to_compact(entry_to_value(sample())), R"({"at":"t","id":"a","key":"k","replaces":[],"value":1})");

  // The value's members are given as z, a and written as a, z; 1.0 keeps its fraction, and the
  // line feed has to come out as an escape.
  Entry e{"d/1",
          "event/e1/x",
          json::RawJson(json::Object{{"z", 1.0}, {"a", "line\nfeed"}}),
          {"d/0", "c/9"},
          "2026-01-01T00:00:00Z"};
  const std::string text = write_entry_json(e);
  EXPECT_EQ(text, R"({"id":"d/1","key":"event/e1/x","value":{"a":"line\nfeed","z":1.0},"replaces":["d/0","c/9"],)"
                  R"("at":"2026-01-01T00:00:00Z"})");
  // A raw line feed would split the entry over two lines of the log, which is read line by line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(json::to_compact(entries_to_value({sample(), sample()})),
            R"([{"at":"t","id":"a","key":"k","replaces":[],"value":1},)"
            R"({"at":"t","id":"a","key":"k","replaces":[],"value":1}])");
}

TEST(Entry, ReadersAcceptObjectsAndFiveElementArrays) {
  // The second text has outer spaces, the members in reverse and an unknown one, extra, that is
  // skipped. The third gives the five fields by position.
  const char* accepted[] = {
      R"({"id":"a","key":"k","value":1,"replaces":[],"at":"t"})",
      R"( {"at":"t","replaces":[],"value":1,"key":"k","id":"a","extra":{"x":[1]}} )",
      R"(["a","k",1,[],"t"])",
  };
  for (const char* text : accepted) {
    auto e = entry_from_json_text(text);
    ASSERT_TRUE(e) << text << ": " << e.error();
    EXPECT_EQ(*e, sample()) << text;
    auto v = json::parse(text);
    // Parsing must succeed before the value is dereferenced for the second reader, which is then
    // held to the same entry.
    ASSERT_TRUE(v);
    auto from_value = entry_from_value(*v);
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, sample());
  }
  // A null value is a value of its own and must survive the round trip, unlike a value member that
  // is absent.
  auto null_value = entry_from_json_text(R"({"id":"a","key":"k","value":null,"replaces":[],"at":"t"})");
  ASSERT_TRUE(null_value);
  EXPECT_EQ(write_entry_json(*null_value), R"({"id":"a","key":"k","value":null,"replaces":[],"at":"t"})");
}

TEST(Entry, ReaderErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1 and point to where the reader noticed the problem. A missing field is
  // known at the closing brace, column 39 in the first text; a repeated name at its closing quote,
  // column 14. ID is not id: it passes as an unknown member, and id is then missing.
  const Case cases[] = {
      {R"({"id":"a","key":"k","value":1,"at":"t"})", "missing field `replaces` at line 1 column 39"},
      {R"({"id":"a","key":"k","value":1,"replaces":null,"at":"t"})",
       "invalid type: null, expected a sequence at line 1 column 45"},
      {R"({"id":"a","id":"b","key":"k","value":1,"replaces":[],"at":"t"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":7,"key":"k","value":1,"replaces":[],"at":"t"})",
       "invalid type: integer `7`, expected a string at line 1 column 7"},
      {R"(["a","k",1,[]])", "invalid length 4, expected struct Entry with 5 elements at line 1 column 14"},
      {R"({"ID":"a","key":"k","value":1,"replaces":[],"at":"t"})", "missing field `id` at line 1 column 53"},
      {R"({"id":"a","key":"k","value":1,"replaces":[],"at":"t"}x)", "trailing characters at line 1 column 54"},
  };
  for (const Case& c : cases) {
    auto e = entry_from_json_text(c.text);
    ASSERT_FALSE(e) << c.text;
    EXPECT_EQ(e.error(), c.error) << c.text;
  }
  auto v = entry_from_value(json::Object{{"id", "a"}, {"key", "k"}, {"value", 1}, {"replaces", json::Array{}}});
  ASSERT_FALSE(v);
  // A parsed value has no text position left, so this message ends without a line and column.
  EXPECT_EQ(v.error(), "missing field `at`");
}

}  // namespace
}  // namespace vanto

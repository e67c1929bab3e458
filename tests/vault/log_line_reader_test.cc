/*
 * Compares two ways of reading the JSON part of a log line: a one-pass reader for the plain form
 * and a route through the general JSON reader. The first may decline a line, but what it accepts
 * must give the same entry as the second. A table of chosen lines fixes which ones it takes, and
 * thousands of randomly damaged lines look for disagreements.
 */
#include "vault/log_line_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/utf8.h"

namespace vanto {
namespace {

// Holds the reader's verdict together with what it added, so a single comparison covers both.
struct Outcome {
  bool read = false;
  std::vector<Entry> entries;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome read_plain(std::string_view body) {
  LogLineReader reader;
  EntryList list;
  // Braced initialisers are evaluated from left to right, so the reader fills the list before
  // to_vector copies it. With ordinary function arguments that order would not be guaranteed.
  Outcome o{reader.read_plain(body, list), list.to_vector()};
  return o;
}

Outcome read_parsed(std::string_view body) {
  LogLineReader reader;
  json::Document doc;
  EntryList list;
  Outcome o{reader.read_parsed(doc, body, list), list.to_vector()};
  return o;
}

// The parts are pasted in as raw text, without escaping or checking, so a case can put broken JSON
// in one exact place. There is no checksum, since these readers are given the JSON alone.
std::string body(std::string_view id, std::string_view value, std::string_view replaces = "",
                 std::string_view at = R"("2026-03-14T09:26:53Z")") {
  return R"({"id":")" + std::string(id) + R"(","key":"event/e1/k","value":)" + std::string(value) + R"(,"replaces":[)" +
         std::string(replaces) + R"(],"at":)" + std::string(at) + "}";
}

// Lines the one-pass reader takes must read the same through the JSON
// reader; the others it must leave alone, whatever the JSON reader makes
// of them.
TEST(LogLineReader, ThePlainPathAgreesWithTheJsonReader) {
  // The pairs of cases mark the limits: 15 digits are taken and 16 are declined, arrays four deep
  // are taken and 70 deep are declined. Escapes such as \n are fine inside the value but not in an
  // id or in replaces.
  const struct {
    std::string body;
    bool plain;
  } cases[] = {
      {body("d/1", "1"), true},
      {body("dév/ü", R"({"a":[1,-2.5,0,true,false,null],"b":"x\"\\\/\b\f\n\r\t","":{}})", R"("x/1","","ÿ/3")"), true},
      {body("d/2", R"([[],{},"",[[[]]]])", R"("a")"), true},
      {body("d/3", "123456789012345"), true},
      {body("d/4", "-0.5"), true},
      // Left to the JSON reader: escapes in the entry's own strings, \u,
      // exponents, long numbers, white space, another member order.
      {body(R"(d\/5)", "1"), false},
      {body("d/6", R"("\u00e9")"), false},
      {body("d/7", "1e5"), false},
      {body("d/8", "1234567890123456"), false},
      {body("d/9", R"({"a": 1})"), false},
      {body("d/10", "1", R"("x\"y")"), false},
      {R"({"key":"k","id":"d/11","value":1,"replaces":[],"at":"t"})", false},
      {R"({"id":"d/12","key":"k","value":1,"replaces":[],"at":"t","more":1})", false},
      {std::string(R"({"id":"d/13","key":"k","value":)") + std::string(70, '[') + std::string(70, ']') +
           R"(,"replaces":[],"at":"t"})",
       false},
      // Not entries at all.
      {body("d/14", "01"), false},
      {body("d/15", "1."), false},
      {body("d/16", "tru"), false},
      {body("d/17", R"({"a":1,})"), false},
      {body("d/18", "[1,]"), false},
      {body("d/19", "\"a\tb\""), false},
      {body("d/20", "1", "1"), false},
      {body("d/21", "1", "", "5"), false},
      {body("d/22", "1") + "x", false},
      {R"({"id":"d/23","key":"k","value":1,"replaces":[],"at":"t")", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Outcome plain = read_plain(c.body);
    EXPECT_EQ(plain.read, c.plain);
    if (plain.read) {
      EXPECT_EQ(plain, read_parsed(c.body));
    } else {
      // The caller can hand a declined line to the other reader with the same list, so a half-read
      // entry left in it would be added twice or wrongly.
      EXPECT_TRUE(plain.entries.empty()) << "nothing is added when the line is left alone";
    }
  }
  // White space makes the one-pass reader decline this body; the JSON reader takes it and also
  // sorts b and a.
  const Outcome fallback = read_parsed(body("d/9", R"({"b": [1, 2], "a": 1})"));
  ASSERT_TRUE(fallback.read);
  EXPECT_EQ(fallback.entries[0].value.text(), R"({"a":1,"b":[1,2]})") << "a spaced value is canonicalised";
}

// Random damage to good lines: whatever the one-pass reader takes, the
// JSON reader takes identically.
TEST(LogLineReader, DamagedLinesNeverReadDifferently) {
  // Two valid bodies with nested values, escapes and a two-byte letter, so an edit can land in
  // many different constructs.
  const std::string seeds[] = {
      body("d/1", R"({"a":[1,-2.5,true,null],"b":"x\"y","c":{"d":[]}})", R"("x/1","y/2")"),
      body("dé/2", R"(["a",0.25,false,{"":""}])"),
  };
  // Mostly characters that mean something in JSON, so that an edit is likely to give something
  // almost valid. The last letter is two bytes and they are drawn singly, which can leave broken
  // UTF-8.
  const std::string alphabet = R"({}[]":,\0123456789.-+eEtrufalsn x/é)";
  // The fixed seed makes each run produce the same lines, so a failure can be repeated.
  std::mt19937 rng(7);
  int plain_reads = 0, damaged_reads = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line = seeds[static_cast<std::size_t>(round) % 2];
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      // At most three edits are made to a line far longer than that, so its size cannot reach zero
      // here.
      const std::size_t at = rng() % line.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          line[at] = c;
          break;
        case 1:
          line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          line.erase(at, 1);
      }
    }
    if (!utf8::is_valid(line)) continue;  // the replay repairs such lines first
    const Outcome plain = read_plain(line);
    if (!plain.read) continue;
    ++plain_reads;
    // An edit can put back the character that was there, so lines equal to a seed are not counted
    // as damaged.
    if (line != seeds[0] && line != seeds[1]) ++damaged_reads;
    ASSERT_EQ(plain, read_parsed(line)) << line;
  }
  // Without these minimums the test would also pass if the one-pass reader declined nearly
  // everything and no comparison took place.
  EXPECT_GT(plain_reads, 1000);
  EXPECT_GT(damaged_reads, 500) << "the damage must also make lines that still read";
}

}  // namespace
}  // namespace vanto

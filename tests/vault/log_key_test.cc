// The log's key grammar and the kind tables of the LAN rules against the
// vocabulary the web application's tests read too: a kind, a role's right
// or a key shape changed on one side only fails here.
#include "vault/log_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/json/record.h"
#include "local_server/captain_rules.h"
#include "local_server/entry_rules.h"

namespace vanto {
namespace {

// The expected result of parsing one key, with strings of its own because it is read from the
// fixture.
struct ParsedKey {
  std::string event;
  std::string kind;
  std::vector<std::string> rest;
};
VANTO_JSON_RECORD(ParsedKey, (event, kind, rest))

struct KeyCase {
  std::string key;
  // Empty when the key must be refused. It is kept apart from lanKind because parse_log_key and
  // key_kind are separate functions, and each is held to its own answer.
  std::optional<ParsedKey> parsed;
  std::optional<std::string> lanKind;
};
VANTO_JSON_RECORD(KeyCase, (key, parsed, lanKind))

struct WritableKinds {
  // A plain JSON value, because the fixture gives a word here where the other roles have lists.
  json::Value organizer;  // "all"
  std::vector<std::string> desk;
  std::vector<std::string> referee;
  std::vector<std::string> captain;
  std::vector<std::string> display;
};
VANTO_JSON_RECORD(WritableKinds, (organizer, desk, referee, captain, display))

struct Vocabulary {
  std::vector<std::string> kinds;
  WritableKinds writableKinds;
  std::map<std::string, std::vector<std::string>> redactedFields;  // member -> kinds
  // The fixture splits the team formats into two lists; the C++ side has a single table, so the
  // test joins them before comparing.
  std::vector<std::string> teamFormats;
  std::vector<std::string> combinedTeamFormats;
  std::vector<KeyCase> keys;
};
VANTO_JSON_RECORD(Vocabulary, (kinds, writableKinds, redactedFields, teamFormats, combinedTeamFormats, keys))

const Vocabulary& vocabulary() {
  // Read once, on first use, and shared by the tests. The checks inside are EXPECT because ASSERT
  // returns without a value and would not compile in a function that returns one. After a failure
  // the tests get an empty vocabulary.
  static const Vocabulary v = [] {
    auto text = fileio::read_file(std::filesystem::path(VANTO_FIXTURES_DIR) / "log" / "vocabulary.json");
    EXPECT_TRUE(text) << text.error();
    auto read = json::read_text<Vocabulary>(text.value_or("{}"), true);
    EXPECT_TRUE(read) << read.error();
    return read.value_or(Vocabulary{});
  }();
  return v;
}

// Both sides as sorted lists, so order does not matter and a repeat does.
std::vector<std::string> sorted(std::vector<std::string> list) {
  // The list was passed by value, so sorting leaves the caller's order alone.
  std::sort(list.begin(), list.end());
  return list;
}
// The tables hold string views; copying them into strings gives both sides one type to compare.
std::vector<std::string> sorted(std::span<const std::string_view> list) {
  return sorted(std::vector<std::string>(list.begin(), list.end()));
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// All keys built here share this event, and captain_may_write gets it too, so a refusal cannot
// come from a mismatched event.
const std::string kEvent = "6e2d3c4b-5f6a-4b7c-9d8e-0f1a2b3c4d5e";

TEST(LogVocabulary, TheTablesAreTheSharedOnes) {
  const Vocabulary& v = vocabulary();
  // Stops when the vocabulary could not be read. The loops in the other tests need a check like
  // this as well, since over an empty list they would pass without testing anything.
  ASSERT_FALSE(v.kinds.empty());
  EXPECT_EQ(sorted(kLogKinds), sorted(v.kinds));
  EXPECT_EQ(sorted(kDeskKinds), sorted(v.writableKinds.desk));
  EXPECT_EQ(sorted(kRefereeKinds), sorted(v.writableKinds.referee));
  EXPECT_EQ(sorted(kCaptainKinds), sorted(v.writableKinds.captain));

  // Keyed by member with sorted kinds, so the order of the table's rows and of the kinds within a
  // row does not matter.
  std::map<std::string, std::vector<std::string>> redacted;
  for (const RedactedField& f : kRedactedFields) redacted[std::string(f.member)] = sorted(f.kinds);
  std::map<std::string, std::vector<std::string>> shared;
  for (const auto& [member, kinds] : v.redactedFields) shared[member] = sorted(kinds);
  EXPECT_EQ(redacted, shared);

  // Copied first, because the shared vocabulary is const.
  std::vector<std::string> formats = v.teamFormats;
  formats.insert(formats.end(), v.combinedTeamFormats.begin(), v.combinedTeamFormats.end());
  EXPECT_EQ(sorted(kTeamEventFormats), sorted(formats));
}

// Each role against a key of every kind, with every condition of its rule
// met: what it may write is exactly its kinds in the vocabulary.
TEST(LogVocabulary, EachRoleWritesExactlyItsKinds) {
  const Vocabulary& v = vocabulary();
  ASSERT_TRUE(v.writableKinds.organizer.is_string());
  EXPECT_EQ(v.writableKinds.organizer.as_string(), "all");

  // The allowlist is filed under r1, the same id the session below carries as officialId, so the
  // referee is found and the kind decides the result.
  const RefereePermissions anything{{"r1", RefereeAllowlist{{}, {""}}}};
  const auto lan_role_writes = [&](Role role, const std::string& key) {
    Session s;
    s.role = role;
    s.officialId = "r1";
    return role_may_write(s, anything, key);
  };
  // Team t1 on side 0 of fixture x1, which lists match x1; nothing played.
  const HeadValues heads = {
      {log_key(kEvent, "team", {"t1"}), json::RawJson::from_canonical(R"({"name":"Reds"})")},
      {log_key(kEvent, "fixture", {"x1"}),
       json::RawJson::from_canonical(R"({"away":"t2","home":"t1","weaponMatches":{"a":"x1"}})")},
  };
  // Kinds differ in what follows them in the key, so three shapes are tried: the team, the team
  // with a match, and the fixture with side 0. One accepted shape is enough to count the kind as
  // writable.
  const auto captain_writes = [&](std::string_view kind) {
    for (const std::string& key :
         {log_key(kEvent, kind, {"t1"}), log_key(kEvent, kind, {"t1", "m1"}), log_key(kEvent, kind, {"x1", "0"})}) {
      if (captain_may_write(heads, {}, kEvent, "t1", key)) return true;
    }
    return false;
  };

  // Comparing the two answers for each kind catches a right that is missing as well as one too
  // many.
  for (const std::string& kind : v.kinds) {
    const std::string key = log_key(kEvent, kind, {"x"});
    EXPECT_TRUE(lan_role_writes(Role::organizer, key)) << kind;
    EXPECT_EQ(lan_role_writes(Role::desk, key), contains(v.writableKinds.desk, kind)) << kind;
    EXPECT_EQ(lan_role_writes(Role::referee, key), contains(v.writableKinds.referee, kind)) << kind;
    EXPECT_EQ(lan_role_writes(Role::display, key), contains(v.writableKinds.display, kind)) << kind;
    EXPECT_EQ(captain_writes(kind), contains(v.writableKinds.captain, kind)) << kind;
  }
}

TEST(LogVocabulary, KeysParseAsTheSharedCasesSay) {
  const Vocabulary& v = vocabulary();
  ASSERT_FALSE(v.keys.empty());
  for (const KeyCase& c : v.keys) {
    const std::optional<LogKey> parsed = parse_log_key(c.key);
    // An ASSERT, because the block below dereferences the expected side whenever parsing
    // succeeded.
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.key;
    if (parsed) {
      EXPECT_EQ(parsed->event, c.parsed->event) << c.key;
      EXPECT_EQ(parsed->kind, c.parsed->kind) << c.key;
      EXPECT_EQ(std::vector<std::string>(parsed->rest.begin(), parsed->rest.end()), c.parsed->rest) << c.key;
    }
    const std::optional<std::string_view> lan = key_kind(c.key);
    // The view is copied into a string when there is one, and two empty results compare equal, so
    // refused keys are checked as well.
    EXPECT_EQ(lan ? std::optional<std::string>(*lan) : std::nullopt, c.lanKind) << c.key;
  }
}

}  // namespace
}  // namespace vanto

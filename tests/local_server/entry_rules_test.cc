// The rules a LAN device's entries pass before they reach the log, as
// tables of keys, ids and values.
#include <gtest/gtest.h>

#include "local_server/entry_rules.h"

namespace vanto {
namespace {

// 36 bytes of hex digits in both cases and a dash; the key cases below rest on that length and
// alphabet.
const std::string kEvent = "0123456789abcdef0123456789ABCDEF-123";

Entry entry(std::string id, std::string key, std::string value_text = "1", std::vector<std::string> replaces = {}) {
  Entry e;
  e.id = std::move(id);
  e.key = std::move(key);
  e.value = json::RawJson::from_canonical(std::move(value_text));
  e.replaces = std::move(replaces);
  return e;
}

TEST(EntryRules, KeyKinds) {
  struct Case {
    std::string key;
    std::optional<std::string> kind;
  };
  // The kind is the segment after the 36-byte event id, and something must follow its slash.
  // "Event/" fails on its capital letter, while 36 dashes pass as an id: length and alphabet
  // count, not where the dashes stand.
  const Case cases[] = {
      {"event/" + kEvent + "/bout/p1/b1", "bout"},
      {"event/" + kEvent + "/present/f", "present"},
      {"event/" + kEvent + "/present/", std::nullopt},  // nothing after the kind's "/"
      {"event/" + kEvent + "/present", std::nullopt},
      {"event/" + kEvent.substr(1) + "/present/f", std::nullopt},  // 35 bytes
      {"event/0123456789abcdeg0123456789abcdef-123/present/f", std::nullopt},
      {"event/------------------------------------/de/x", "de"},
      {"Event/" + kEvent + "/bout/x", std::nullopt},
      {"event//bout/x", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto kind = key_kind(c.key);
    EXPECT_EQ(kind ? std::optional<std::string>(*kind) : std::nullopt, c.kind) << c.key;
  }
}

TEST(EntryRules, ValidityAndOwnership) {
  // The length is given because the constructor from a plain literal would stop at the NUL and
  // make "a", which is a good id.
  const std::string nul("a\0b", 3);
  struct Case {
    Entry e;
    bool valid;
  };
  // Ids end at 80 bytes and keys at 200, tried at the limit and one past it; an id in replaces has
  // the same limit as the entry's own. A NUL is refused in an id, in a string nested in the value
  // and in a member name.
  const Case cases[] = {
      {entry(std::string(80, 'i'), std::string(200, 'k')), true},
      {entry(std::string(81, 'i'), "k"), false},
      {entry("", "k"), false},
      {entry("i", ""), false},
      {entry("i", std::string(201, 'k')), false},
      {entry("i", "k", "1", {""}), false},
      {entry("i", "k", "1", {std::string(81, 'r')}), false},
      {entry(nul, "k"), false},
      {entry("i", "k", R"({"a":["x\u0000"]})"), false},
      {entry("i", "k", R"({"a\u0000":1})"), false},
      {entry("i", "k", R"({"a":"\\u0000"})"), true},  // an escaped backslash, no NUL
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_entry(c.e), c.valid) << c.e.id << " " << c.e.value.text();

  // The id must go on after the prefix with "-" or "/". "acct.c-abc2345-1" begins with the prefix
  // too, but its next character is "5", so it belongs to another device.
  Session phone;
  phone.devicePrefix = "acct.c-abc234";
  const std::pair<std::string, bool> ids[] = {
      {"acct.c-abc234-0a1b2c3d/17", true}, {"acct.c-abc234/4", true}, {"acct.c-abc234", false},
      {"acct.c-abc2345-1", false},         {"acct.c-abc23-1", false}, {"other/1", false},
  };
  for (const auto& [id, owned] : ids) EXPECT_EQ(entry_belongs_to_session(phone, id), owned) << id;
  phone.isHost = true;
  EXPECT_TRUE(entry_belongs_to_session(phone, "anything"));
}

TEST(EntryRules, WriteRulesPerRole) {
  const std::string bout = "event/" + kEvent + "/bout/p1/b1";
  const std::string card = "event/" + kEvent + "/card/p1/c1";
  const std::string present = "event/" + kEvent + "/present/f1";
  // An allowlist holds whole keys first, then key prefixes. For r1 the card key is reached through
  // its prefix, while bout/p1/b2 is not the one bout listed and is refused.
  RefereePermissions permissions{{"r1", RefereeAllowlist{{bout, present}, {"event/" + kEvent + "/card/"}}},
                                 {"r2", RefereeAllowlist{{}, {""}}}};
  auto session = [](Role role, std::optional<std::string> official = std::nullopt) {
    Session s;
    s.role = role;
    s.officialId = std::move(official);
    return s;
  };
  struct Case {
    Session s;
    std::string key;
    bool may;
  };
  // Being listed is not enough for a referee: the key's kind must also be one a referee writes. A
  // referee without an allowlist (r3), or without an official id to find one by, is refused.
  const Case cases[] = {
      {session(Role::organizer), "anything", true},
      {session(Role::desk), present, true},
      {session(Role::desk), "event/" + kEvent + "/memberPresent/t/m", true},
      {session(Role::desk), bout, false},
      {session(Role::referee, "r1"), bout, true},
      {session(Role::referee, "r1"), "event/" + kEvent + "/bout/p1/b2", false},
      {session(Role::referee, "r1"), card, true},
      {session(Role::referee, "r1"), present, false},  // listed, but not a referee's kind
      {session(Role::referee, "r2"), "event/" + kEvent + "/lineup/x", true},
      {session(Role::referee, "r3"), bout, false},
      {session(Role::referee), bout, false},
      {session(Role::display), present, false},
      {session(Role::captain), present, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(role_may_write(c.s, permissions, c.key), c.may) << role_wire_name(c.s.role) << " " << c.key;
  }
}

TEST(EntryRules, RedactionTrimsOnlyTheTopLevelOfItsKinds) {
  // What is removed depends on the kind: dob from a fencer or member, captainCode from a team.
  // Entry 3 therefore keeps its dob, and entry 4, a bout, keeps both.
  std::vector<Entry> list = {
      entry("1", "event/" + kEvent + "/fencer/f1", R"({"dob":"2001","name":"A","x":{"dob":"k"}})"),
      entry("2", "event/" + kEvent + "/member/m1", R"({"dob":"2001"})"),
      entry("3", "event/" + kEvent + "/team/t1", R"({"captainCode":"K","dob":"d"})"),
      entry("4", "event/" + kEvent + "/bout/b1", R"({"dob":"2001","captainCode":"K"})"),
      entry("5", "event/" + kEvent + "/fencer/f2", R"(["dob"])"),
  };
  redact_entries(list);
  EXPECT_EQ(list[0].value.text(), R"({"name":"A","x":{"dob":"k"}})");
  EXPECT_EQ(list[1].value.text(), R"({})");
  EXPECT_EQ(list[2].value.text(), R"({"dob":"d"})");
  EXPECT_EQ(list[3].value.text(), R"({"dob":"2001","captainCode":"K"})");
  EXPECT_EQ(list[4].value.text(), R"(["dob"])");
  // Ids come back in list order; a value that is no object, an id that is no string and an object
  // without an id are passed over without an error.
  EXPECT_EQ(collect_object_ids({json::Object{{"id", "a"}}, json::Value(1), json::Object{{"id", 2}},
                                json::Object{{"name", "x"}}, json::Object{{"id", "b"}}}),
            (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace vanto

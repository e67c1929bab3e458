/*
 * Checks how a competition's join codes and sessions are modelled, turned to JSON text and stored
 * on disk. Small builders assemble JSON fragments, so a case can add or break one detail of an
 * otherwise readable store. The tests feed such text to json::read_text and compare parsed fields
 * or error text, then go the other way with sessions_json_text and write_sessions_json. The rest
 * covers code and token generation, which is random, so those tests check shape, uniqueness and
 * retries and not fixed values.
 */
#include "vault/session_store.h"

#include <gtest/gtest.h>

#include <set>

#include "common/state_file.h"
#include "support/temp_dir.h"

namespace vanto {
namespace {

using testing::mode_of;
using testing::read_all;
using testing::TempDir;

// The length is checked as well as the characters, because an empty string also has no character
// outside the alphabet and would pass the second test alone.
bool is_code(std::string_view s) {
  return s.size() == kCodeLength && s.find_first_not_of(kCodeAlphabet) == std::string_view::npos;
}

// A bare member without enclosing braces, so that store_text can put further members after it. It
// is the smallest content that reads as a store, since joinCodes is required.
const char* kCodes = R"("joinCodes":{"organizer":"ABCDEF","desk":"GHJKMN","display":"PQRSTU"})";

// The rest goes in directly after the join codes, so it has to start with its own comma or be
// empty. Extra text after the closing brace has to be appended by the caller, as the trailing
// characters case does.
std::string store_text(std::string rest) { return std::string("{") + kCodes + rest + "}"; }
// A store holding one session with these members.
std::string session_text(const std::string& members) { return store_text(R"(,"sessions":[{)" + members + "}]"); }

// Changes the first occurrence only. A pattern that isn't found fails the test, since the
// unchanged text would otherwise be a valid session and the refusal under test would not be
// exercised.
std::string replaced(std::string s, std::string_view from, std::string_view to) {
  const std::size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The quotes in the label make the writer escape them, and the unset team fields have to come out
// as null. The expected text in the round-trip test spells out these same values, so both change
// together.
Session referee_session() {
  Session s;
  s.token = std::string(64, 'a');
  s.peerId = "x7k2mq";
  s.role = Role::referee;
  s.label = "Ref \"One\"";
  s.officialId = "r1";
  s.devicePrefix = "acct.r-x7k2mq";
  s.createdAt = "2026-03-14T09:26:53Z";
  s.lastSeenAt = "2026-03-14T10:00:00Z";
  s.entriesWritten = 12;
  return s;
}

// Wire names are stored in the file and matched exactly: "Organizer" is a display name and is
// refused as a wire name. Each role is checked in both directions, so a new role needs a row here
// and a place in the listing below.
TEST(SessionStore, RoleNames) {
  struct Case {
    Role role;
    const char* wire;
    const char* display;
    char letter;
  };
  const Case cases[] = {
      {Role::organizer, "organizer", "Organizer", 'd'}, {Role::desk, "desk", "Desk", 'c'},
      {Role::referee, "referee", "Referee", 'r'},       {Role::display, "display", "Display", 'v'},
      {Role::captain, "captain", "Captain", 'k'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(role_wire_name(c.role), c.wire);
    EXPECT_EQ(role_display_name(c.role), c.display);
    EXPECT_EQ(role_letter(c.role), c.letter);
    EXPECT_EQ(role_from_wire_name(c.wire), c.role);
  }
  // The error names the accepted values in this order, and the refusal table of the next test
  // expects the same order in its unknown variant message.
  const std::string listing = "`organizer`, `desk`, `referee`, `display`, `captain`";
  for (const char* unknown : {"Organizer", "admin", "", "host"}) {
    auto r = role_from_wire_name(unknown);
    ASSERT_FALSE(r) << unknown;
    EXPECT_NE(r.error().find(listing), std::string::npos) << r.error();
  }
}

// Absent keys take defaults, while wrong types, duplicates and missing required keys are refused.
// Null counts as absent for officialId but is an error for the booleans displayPublic and isHost.
TEST(SessionStore, ReadingDefaultsOptionalFieldsAndRefusals) {
  auto minimal = json::read_text<SessionStore>(store_text(""));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->joinCodes, (JoinCodes{"ABCDEF", "GHJKMN", "PQRSTU"}));
  EXPECT_TRUE(minimal->refereeCodes.empty());
  EXPECT_TRUE(minimal->displayPublic);
  EXPECT_TRUE(minimal->sessions.empty());

  // A session written without the defaulted keys, and one with nulls.
  const std::string required =
      R"("token":"t","peerId":"p","role":"captain","label":"l","devicePrefix":"a.k-p","createdAt":"c",)"
      R"("lastSeenAt":"s","entriesWritten":0,"revoked":true)";
  // The first session leaves out each defaulted key. The second appends them after the required
  // ones, along with an unknown key "future", which has to be ignored and must not fail the read.
  auto sparse = json::read_text<SessionStore>(
      store_text(R"(,"displayPublic":false,"sessions":[{)" + required + R"(},{)" + required +
                 R"(,"officialId":null,"isHost":true,"teamId":"t1","future":1}])"));
  ASSERT_TRUE(sparse) << sparse.error();
  EXPECT_FALSE(sparse->displayPublic);
  ASSERT_EQ(sparse->sessions.size(), 2u);
  EXPECT_EQ(sparse->sessions[0].role, Role::captain);
  EXPECT_FALSE(sparse->sessions[0].isHost);
  EXPECT_FALSE(sparse->sessions[0].officialId);
  EXPECT_TRUE(sparse->sessions[0].revoked);
  EXPECT_TRUE(sparse->sessions[1].isHost);
  EXPECT_FALSE(sparse->sessions[1].officialId);
  EXPECT_EQ(sparse->sessions[1].teamId, "t1");

  struct Refused {
    std::string text;
    const char* error_part;
  };
  // Each text departs from a readable store in one respect, so the error can be tied to it.
  // Removing the token also removes its comma, which keeps the JSON well formed and makes the
  // missing field the cause of the refusal.
  const Refused refused[] = {
      {R"({"refereeCodes":{}})", "missing field `joinCodes`"},
      {R"({"joinCodes":{"organizer":"ABCDEF","desk":"GHJKMN"}})", "missing field `display`"},
      {store_text(R"(,"displayPublic":true,"displayPublic":false)"), "duplicate field `displayPublic`"},
      {store_text(R"(,"displayPublic":null)"), "expected a boolean"},
      {store_text(R"(,"refereeCodes":{"r1":5})"), "expected a string"},
      {session_text(replaced(required, R"("token":"t",)", "")), "missing field `token`"},
      {session_text(replaced(required, R"("role":"captain")", R"("role":"admin")")),
       "unknown variant `admin`, expected one of `organizer`, `desk`, `referee`, `display`, `captain`"},
      {session_text(replaced(required, R"("role":"captain")", R"("role":2)")), "invalid type"},
      {session_text(replaced(required, R"("entriesWritten":0)", R"("entriesWritten":-1)")), "expected u64"},
      {session_text(required + R"(,"isHost":null)"), "expected a boolean"},
      {store_text("") + " x", "trailing characters"},
  };
  // Only a part of the message is compared, which leaves its other wording free to change.
  for (const Refused& c : refused) {
    auto s = json::read_text<SessionStore>(c.text);
    ASSERT_FALSE(s) << c.text;
    EXPECT_NE(s.error().find(c.error_part), std::string::npos) << c.text << ": " << s.error();
  }
}

// Fixes the exact bytes of the file: key order, two-space indents, null for unset optional fields,
// and no newline at the end. Reading those bytes back has to give an equal store.
TEST(SessionStore, FileTextRoundTrips) {
  SessionStore store;
  store.joinCodes = JoinCodes{"ABCDEF", "GHJKMN", "PQRSTU"};
  // Inserted with r2 first, while the expected text lists r1 first, so the output follows key
  // order and not insertion order.
  store.refereeCodes = {{"r2", "222222"}, {"r1", "111111"}};
  store.displayPublic = false;
  Session captain;
  captain.token = std::string(64, 'b');
  captain.peerId = "zz9zz9";
  captain.role = Role::captain;
  captain.label = "Team Ä";
  captain.devicePrefix = ".k-zz9zz9";
  captain.createdAt = captain.lastSeenAt = "2026-03-14T09:26:53Z";
  captain.teamEventId = "e1";
  captain.teamId = "t1";
  captain.captainCode = "TEAM42";
  store.sessions = {referee_session(), captain};
  const std::string session_a = std::string(R"(    {
      "token": ")") + std::string(64, 'a') +
                                R"(",
      "peerId": "x7k2mq",
      "role": "referee",
      "label": "Ref \"One\"",
      "officialId": "r1",
      "devicePrefix": "acct.r-x7k2mq",
      "createdAt": "2026-03-14T09:26:53Z",
      "lastSeenAt": "2026-03-14T10:00:00Z",
      "entriesWritten": 12,
      "revoked": false,
      "isHost": false,
      "teamEventId": null,
      "teamId": null,
      "captainCode": null
    })";
  const std::string session_b = std::string(R"(    {
      "token": ")") + std::string(64, 'b') +
                                R"(",
      "peerId": "zz9zz9",
      "role": "captain",
      "label": "Team Ä",
      "officialId": null,
      "devicePrefix": ".k-zz9zz9",
      "createdAt": "2026-03-14T09:26:53Z",
      "lastSeenAt": "2026-03-14T09:26:53Z",
      "entriesWritten": 0,
      "revoked": false,
      "isHost": false,
      "teamEventId": "e1",
      "teamId": "t1",
      "captainCode": "TEAM42"
    })";
  // There is no prefixRenames key here, because the store has no renames and the key is then left
  // out.
  const std::string expected = R"({
  "joinCodes": {
    "organizer": "ABCDEF",
    "desk": "GHJKMN",
    "display": "PQRSTU"
  },
  "refereeCodes": {
    "r1": "111111",
    "r2": "222222"
  },
  "displayPublic": false,
  "sessions": [
)" + session_a + ",\n" + session_b +
                               "\n  ]\n}";
  EXPECT_EQ(sessions_json_text(store), expected);
  // Reads the literal and not the writer's output, so the reader is checked against the fixed
  // format by itself.
  auto back = json::read_text<SessionStore>(expected);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, store);
}

// Renames of device prefixes are kept after the sessions; a file written
// before they were kept reads as having none.
TEST(SessionStore, PrefixRenamesFollowTheSessionsAndMayBeAbsent) {
  auto old = json::read_text<SessionStore>(store_text(R"(,"sessions":[])"));
  ASSERT_TRUE(old) << old.error();
  EXPECT_TRUE(old->prefixRenames.empty());
  EXPECT_EQ(sessions_json_text(*old).find("prefixRenames"), std::string::npos) << "none: not written";

  SessionStore store = *old;
  Session phone;
  phone.devicePrefix = "local.d-abc";
  store.sessions = {phone};
  // The result is the number of sessions changed: "local.d-abc" starts with "local." and becomes
  // "acc.d-abc", which gives 1.
  EXPECT_EQ(rename_device_prefixes(store, "local.", "acc."), 1u);
  // No session starts with "x.", so the count is 0, yet the rename is still recorded, as the list
  // read back at the end shows.
  EXPECT_EQ(rename_device_prefixes(store, "x.", "y."), 0u);
  EXPECT_EQ(store.sessions[0].devicePrefix, "acc.d-abc");
  const std::string text = sessions_json_text(store);
  EXPECT_GT(text.find(R"("prefixRenames")"), text.find(R"("sessions")")) << text;
  auto back = json::read_text<SessionStore>(text);
  ASSERT_TRUE(back) << back.error();
  // The renames have to survive in the order they were made.
  EXPECT_EQ(back->prefixRenames, (std::vector<PrefixRename>{{"local.", "acc."}, {"x.", "y."}}));
}

// A fresh store is random, so the checks cover the form of its codes and the defaults written for
// the other keys. Sessions comes last in the text because an unused rename list isn't written.
TEST(SessionStore, FreshStoreCodesAndTokens) {
  const SessionStore s = new_session_store();
  EXPECT_TRUE(is_code(s.joinCodes.organizer)) << s.joinCodes.organizer;
  EXPECT_TRUE(is_code(s.joinCodes.desk)) << s.joinCodes.desk;
  EXPECT_TRUE(is_code(s.joinCodes.display)) << s.joinCodes.display;
  EXPECT_NE(s.joinCodes.organizer, s.joinCodes.desk);
  const std::string text = sessions_json_text(s);
  EXPECT_NE(text.find("\"refereeCodes\": {},"), std::string::npos) << text;
  EXPECT_NE(text.find("\"displayPublic\": true,"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\"sessions\": []\n}")) << text;

  // Every character of the alphabet turns up and nothing else does.
  std::set<char> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string code = generate_join_code();
    ASSERT_TRUE(is_code(code)) << code;
    seen.insert(code.begin(), code.end());
  }
  // is_code has already ruled out foreign characters, so equal sizes mean the whole alphabet was
  // seen. A thousand codes make it very unlikely that a character is left out by chance.
  EXPECT_EQ(seen.size(), kCodeAlphabet.size());

  std::set<std::string> tokens;
  // A token is 64 lowercase hex digits, which spell 32 bytes. The set drops repeats, so its final
  // size of 100 shows that no two draws were equal.
  for (int i = 0; i < 100; ++i) {
    const std::string t = generate_session_token();
    ASSERT_EQ(t.size(), 64u);
    ASSERT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    tokens.insert(t);
  }
  EXPECT_EQ(tokens.size(), 100u);
}

// The generator is passed in as a function, which makes the sequence of draws predictable. Join
// codes and referee codes share one space, so a new code must differ from both kinds.
TEST(SessionStore, ACodeEqualToOneInUseIsDrawnAgain) {
  SessionStore s = new_session_store();
  s.refereeCodes["r1"] = "REF222";
  // Each code in use comes up once before a free one does.
  const std::vector<std::string> draws = {
      s.joinCodes.organizer, s.joinCodes.desk, s.joinCodes.display, "REF222", "FREE22", "LATE22"};
  std::size_t drawn = 0;
  // Four draws collide and the fifth, "FREE22", is free, hence a count of 5. "LATE22" is left over
  // to show that drawing stops there; a draw past the end of the list would throw from at().
  EXPECT_EQ(generate_unused_join_code(s, [&] { return draws.at(drawn++); }), "FREE22");
  EXPECT_EQ(drawn, 5u);
}

// Codes are only added: r1 keeps its code, and "gone" keeps its own although no listed referee has
// that id.
TEST(SessionStore, EnsureRefereeCodes) {
  SessionStore s = new_session_store();
  s.refereeCodes["gone"] = "GONE22";
  s.refereeCodes["r1"] = "KEEP22";
  // Only r1 and r2 have a usable id. A number, an empty string, an absent id and values that
  // aren't objects are passed over, and the repeated r2 gets one code, so the map ends with gone,
  // r1 and r2.
  const std::vector<json::Value> referees = {
      json::Object{{"id", "r1"}, {"name", "Kept"}},
      json::Object{{"id", "r2"}},
      json::Object{{"id", "r2"}, {"name", "listed twice"}},
      json::Object{{"id", 3}},
      json::Object{{"id", ""}},
      json::Object{{"name", "no id"}},
      json::Value("r4"),
      json::Value(nullptr),
  };
  ensure_referee_codes(s, referees);
  EXPECT_EQ(s.refereeCodes.size(), 3u);
  EXPECT_EQ(s.refereeCodes["r1"], "KEEP22");
  EXPECT_EQ(s.refereeCodes["gone"], "GONE22");
  ASSERT_TRUE(s.refereeCodes.contains("r2"));
  const std::string r2 = s.refereeCodes["r2"];
  EXPECT_TRUE(is_code(r2)) << r2;
  // Codes may already have been handed out, so running this again must not draw a new one for r2.
  ensure_referee_codes(s, referees);
  EXPECT_EQ(s.refereeCodes["r2"], r2) << "a second run changes nothing";
}

TEST(SessionStore, NormalizeCode) {
  struct Case {
    const char* typed;
    const char* normalized;
  };
  // ASCII letters are uppercased, digits stay and everything else is dropped, including the bytes
  // of é and ß. The length isn't enforced: eight letters stay eight, and input of separators alone
  // becomes empty.
  const Case cases[] = {
      {"ab-c 2 3d", "ABC23D"},  {"o", "O"},   {" PQ.RS/TU\t", "PQRSTU"}, {"é1ß2", "12"}, {"", ""},
      {"abcdefgh", "ABCDEFGH"}, {"-_ !", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_code(c.typed), c.normalized) << c.typed;
}

// The folder doesn't exist before the first write, so writing has to create it. Mode 0600 gives
// access to the owner alone, which matters because the file holds session tokens and codes.
TEST(SessionStore, WritingKeepsABackupAndTheFileIsPrivate) {
  TempDir dir;
  const auto folder = dir / "c1";
  SessionStore s = new_session_store();
  ASSERT_TRUE(write_sessions_json(folder, s));
  const std::string first = read_all(folder / "sessions.json");
  EXPECT_EQ(first, sessions_json_text(s));
  EXPECT_EQ(mode_of(folder / "sessions.json"), 0600u);

  // The added session makes the second text differ from the first, so the backup can be recognised
  // as the previous version.
  s.sessions.push_back(referee_session());
  ASSERT_TRUE(write_sessions_json(folder, s));
  EXPECT_EQ(read_all(folder / "sessions.json.bak"), first);
  EXPECT_EQ(mode_of(folder / "sessions.json.bak"), 0600u);
  // With an intact main file the reader must take the new content and not the older backup.
  auto r = try_read_state_file<SessionStore>(folder / "sessions.json", folder / "quarantine");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->from_backup);
  EXPECT_EQ(r->value, s);
}

}  // namespace
}  // namespace vanto

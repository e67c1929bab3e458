#include "local_server/captain_rules.h"

#include <gtest/gtest.h>

namespace vanto {
namespace {

json::RawJson raw(const char* text) {
  auto v = json::read_text<json::RawJson>(text);
  EXPECT_TRUE(v) << text;
  return *v;
}

json::Value value(const char* text) { return raw(text).to_value(); }

// The heads of event E for the captain of team t1.
HeadValues base_heads() {
  return {
      {"event/E/team/t1", raw(R"({"name":"Reds"})")},
      {"event/E/team/t2", raw(R"({"name":"Blues"})")},
      {"event/E/fixture/f1", raw(R"({"away":"t2","home":"t1","weaponMatches":{"a":"m1","b":"m2"}})")},
      {"event/E/fixture/f2", raw(R"({"away":"t1","home":"t2","weaponMatches":{"a":"m3","b":7}})")},
      {"event/E/fixture/f3", raw("null")},
      {"event/E/fixture/f4", raw(R"({"home":"t1","weaponMatches":["m8"]})")},
      {"event/E/leg/m2/1", raw(R"({"score":[5,3]})")},
      {"event/E/boutLeg/m5/1", raw(R"({"score":[1,0]})")},
      {"event/E/leg/m6/1", raw("null")},
      {"event/E/leg/tb/4/1/1", raw(R"({"score":[5,1]})")},
      {"event/E/lineup/m1/0", raw(R"({"locked":false})")},
      {"event/E/lineup/m3/1", raw(R"({"locked":true})")},
  };
}

const CaptainPermissions kAllow = {
    {"E:t1",
     {{"event/E/lineup/m9/0", "event/E/lineup/m5/0", "event/E/lineup/m3/1", "event/E/lineup/m6/1",
       "event/E/lineup/m8/0", "event/E/lineup/tb/2/1/0", "event/E/lineup/event/E/bout/tp/t1:t3/1",
       "event/E/lineup/tb/4/1/0"}}},
    {"E:t2", {{"event/E/lineup/m7/0"}}},
};

enum class Heads { base, with_members, team_deleted };

TEST(CaptainMayWrite, OnlyItsTeamsRecordsUnderEachRule) {
  struct Case {
    Heads heads;
    std::string key;
    bool allowed;
  };
  const Case cases[] = {
      // Default line-up: its own team only.
      {Heads::base, "event/E/defaultLineup/t1", true},
      {Heads::base, "event/E/defaultLineup/t2", false},
      {Heads::base, "event/E/defaultLineup/t1/x", false},
      // Attendance: any member while the team has no live member record...
      {Heads::base, "event/E/memberPresent/t1/anyone", true},
      {Heads::base, "event/E/memberPresent/t1/", false},
      {Heads::base, "event/E/memberPresent/t1/a/b", false},
      {Heads::base, "event/E/memberPresent/t2/anyone", false},
      // ...then only members with a live record.
      {Heads::with_members, "event/E/memberPresent/t1/p1", true},
      {Heads::with_members, "event/E/memberPresent/t1/gone", false},
      {Heads::with_members, "event/E/memberPresent/t1/p9", false},
      // Line-ups: by fixture, then by allowlist; never once the match began
      // or the line-up is locked.
      {Heads::base, "event/E/lineup/m1/0", true},
      {Heads::base, "event/E/lineup/m1/1", false},  // t1 is home in f1
      {Heads::base, "event/E/lineup/m3/1", false},  // locked, although allowlisted
      {Heads::base, "event/E/lineup/m3/0", false},  // t1 is away in the only fixture with m3
      {Heads::base, "event/E/lineup/m2/0", false},  // first leg recorded
      {Heads::base, "event/E/lineup/m5/0", false},  // first bout-leg recorded, although allowlisted
      {Heads::base, "event/E/lineup/m9/0", true},   // no fixture: the allowlist
      {Heads::base, "event/E/lineup/m6/1", true},   // a null leg is no leg
      {Heads::base, "event/E/lineup/m8/0", true},   // weaponMatches not an object: the allowlist
      {Heads::base, "event/E/lineup/m7/0", false},  // another team's allowlist
      {Heads::base, "event/E/lineup/m1/2", false},
      {Heads::base, "event/E/lineup/m1/0/x", false},
      // A match id of several segments: a table bout, a pool bout's key.
      {Heads::base, "event/E/lineup/tb/2/1/0", true},
      {Heads::base, "event/E/lineup/event/E/bout/tp/t1:t3/1", true},
      {Heads::base, "event/E/lineup/tb/4/1/0", false},  // its first leg recorded
      {Heads::base, "event/E/lineup/tb//1/0", false},
      {Heads::base, "event/E/lineup//0", false},
      {Heads::base, "event/E/lineup/m1", false},
      // Approvals: the fixture's side must be the team.
      {Heads::base, "event/E/approval/f1/0", true},
      {Heads::base, "event/E/approval/f1/1", false},
      {Heads::base, "event/E/approval/f2/1", true},
      {Heads::base, "event/E/approval/f3/0", false},  // deleted fixture
      {Heads::base, "event/E/approval/f9/0", false},
      {Heads::base, "event/E/approval/f1/2", false},
      {Heads::base, "event/E/approval/f1/0/x", false},
      // Nothing else, nothing of another event, nothing for a deleted team.
      {Heads::base, "event/E/team/t1", false},
      {Heads::base, "event/E/bout/p1", false},
      {Heads::base, "event/F/defaultLineup/t1", false},
      {Heads::base, "event/EE/defaultLineup/t1", false},
      {Heads::team_deleted, "event/E/defaultLineup/t1", false},
      {Heads::team_deleted, "event/E/approval/f1/0", false},
  };
  for (const Case& c : cases) {
    HeadValues heads = base_heads();
    if (c.heads == Heads::with_members) {
      heads.emplace("event/E/member/t1/p1", raw(R"({"name":"Ada"})"));
      heads.emplace("event/E/member/t1/gone", raw("null"));
      heads.emplace("event/E/member/t2/p9", raw(R"({"name":"Bo"})"));
    } else if (c.heads == Heads::team_deleted) {
      heads.insert_or_assign("event/E/team/t1", raw("null"));
    }
    EXPECT_EQ(captain_may_write(heads, kAllow, "E", "t1", c.key), c.allowed) << c.key;
  }
}

TEST(TeamEvent, ByParticipantsOrFormat) {
  struct Case {
    const char* event;
    bool team;
  };
  const Case cases[] = {
      {R"({"participants":"team"})", true},
      {R"({"format":"team_relay"})", true},
      {R"({"format":"winton_6w","participants":"individual"})", true},
      {R"({"format":"standard","participants":"individual"})", false},
      {R"({"participants":"Team"})", false},
      {R"({"format":"relay "})", false},
      {R"({"format":["relay"]})", false},
      {R"("team")", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_team_event(value(c.event)), c.team) << c.event;
}

TEST(TeamCode, CurrentOnlyWhenBothAreSetAndEqual) {
  const std::vector<TeamRecord> teams = {{"t1", "Reds", "", "", "ABC2"}, {"t2", "Blues", "", "", ""}};
  struct Case {
    std::string team;
    std::string code;
    bool current;
  };
  const Case cases[] = {
      {"t1", "ABC2", true}, {"t1", "ABC3", false}, {"t1", "ABC", false},
      {"t1", "", false},    {"t2", "", false},     {"t9", "ABC2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(team_code_is_current(teams, c.team, c.code), c.current) << c.team << c.code;
}

}  // namespace
}  // namespace vanto

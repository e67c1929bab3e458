// A team captain's story on a real server on 127.0.0.1 driven by libcurl:
// the portal, the unlock with the team's code, the exchange under the
// captain's write rules, and the end of the session's writes once the
// organiser changes the code.
#include "local_server/captain_routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/json/document.h"
#include "local_server/hosted_lan_test.h"

namespace vanto {
namespace {

using http::testing::request;
using testing::body;
using testing::entry;
using testing::kJsonType;
using testing::parse;
using testing::problem;
using testing::strings;
using namespace std::chrono_literals;

const std::string E = "11111111-2222-3333-4444-555555555555";  // redaction needs an event id of this shape

std::string text_of(const json::Value& v, std::string_view member) { return std::string(v.find(member)->as_string()); }

std::string ev(std::string_view rest) { return "event/" + E + "/" + std::string(rest); }

// Serves a hosted competition c1 whose log holds three teams, one fixture and one member. portal
// and unlock send no token, while exchange carries the one that an unlock or a join returned.
class CaptainRoutes : public testing::HostedLanTest {
 protected:
  CaptainRoutes() {
    {
      auto c = state_->vault->lock();
      c->meta.competitionId = "c1";
      c->meta.hostAccount = "acct";
      c->meta.competition = json::Object{{"name", "Spring Open"}};
      // The first event is individual, so a portal asked for no event has to skip it and take E,
      // not E2. E counts as a team event through participants, E2 through its format.
      c->meta.events = {
          json::Object{{"format", "standard"}, {"id", "ind"}, {"participants", "individual"}},
          json::Object{{"id", E}, {"name", "Team foil"}, {"participants", "team"}},
          json::Object{{"format", "team_relay"}, {"id", "E2"}},
      };
      c->sessions.joinCodes = {"ORG234", "DSK234", "DSP234"};
      std::vector<Entry> log;
      // Ids follow the log size, giving host/1 to host/5 in the order of the calls below. Tests
      // refer to them, for example to host/2 as the record with the code of t2, so the order
      // matters.
      auto add = [&](const std::string& key, const char* value) {
        log.push_back(Entry{"host/" + std::to_string(log.size() + 1),
                            key,
                            *json::read_text<json::RawJson>(value),
                            {},
                            "2026-03-14T08:00:00Z"});
      };
      // Codes are stored as typed but compared in a reduced form: ab-c2 becomes ABC2. The blanks
      // around the name blues must not reach the portal, and t3 has no code, so an empty one must
      // not open it.
      add(ev("team/t1"), R"({"captainCode":"ab-c2","club":"Paris","name":"Reds","nation":"FRA"})");
      add(ev("team/t2"), R"({"captainCode":"ZZ99","name":" blues "})");
      add(ev("team/t3"), R"({"name":"Nocode"})");
      // In f1 team t1 is home, which is side 0, and t2 is away, side 1. Match m1 belongs to f1, so
      // lineup/m1/0 and approval/f1/0 are for t1 to write.
      add(ev("fixture/f1"), R"({"away":"t2","home":"t1","weaponMatches":{"a":"m1"}})");
      add(ev("member/t1/p1"), R"({"dob":"2001-02-03","name":"Ada"})");
      EXPECT_TRUE(append_entries(*c, std::move(log)));
    }
    serve();
  }

  http::testing::Reply portal(std::string_view query = "", std::string_view id = "c1") {
    return request("GET", url("/api/lan/captain/" + std::string(id) + std::string(query)));
  }
  http::testing::Reply unlock(const std::string& team, const std::string& code, const std::string& event = E) {
    const json::Object b{{"code", code}, {"eventId", event}, {"teamId", team}};
    return request("POST", url("/api/lan/captain/c1/unlock"), {kJsonType}, json::to_compact(json::Value(b)));
  }
  http::testing::Reply exchange(const std::string& route, const std::string& token, const std::string& b) {
    return request("POST", url(route), {kJsonType, "Authorization: Bearer " + token}, b);
  }
};

TEST_F(CaptainRoutes, ThePortalShowsOneEventAndItsTeamsWithoutCodes) {
  // Teams come sorted by trimmed name without regard to case: blues, Nocode, Reds. Plain byte
  // order would put blues last. A missing club or nation is sent as an empty text.
  const std::string teams =
      R"("teams":[{"club":"","id":"t2","name":"blues","nation":""},{"club":"","id":"t3","name":"Nocode","nation":""},)"
      R"({"club":"Paris","id":"t1","name":"Reds","nation":"FRA"}]})";
  const std::string team_event = R"({"competition":{"id":"c1","name":"Spring Open"},"event":{"id":")" + E +
                                 R"(","name":"Team foil","participants":"team"},)" + teams;
  struct Case {
    std::string query;
    long status;
    std::string body;
  };
  // An empty event parameter means the same as none. An individual event asked for by id is shown
  // with no teams, while an unknown id gives 404 and does not fall back to the default.
  const Case cases[] = {
      {"", 200, team_event},  // the first team event, although E2 is one too
      {"?event=", 200, team_event},
      {"?event=" + E, 200, team_event},
      {"?event=ind", 200,
       R"({"competition":{"id":"c1","name":"Spring Open"},)"
       R"("event":{"format":"standard","id":"ind","participants":"individual"},"teams":[]})"},
      {"?event=E2", 200,
       R"({"competition":{"id":"c1","name":"Spring Open"},"event":{"format":"team_relay","id":"E2"},"teams":[]})"},
      {"?event=nope", 404, problem("No team event found")},
  };
  for (const Case& c : cases) {
    auto r = portal(c.query);
    EXPECT_EQ(r.status, c.status) << c.query;
    EXPECT_EQ(r.body, c.body) << c.query;
  }
  EXPECT_EQ(portal("", "c2").body, R"({"gone":true})");
  EXPECT_EQ(portal("", "c2").status, 404);
  EXPECT_EQ(portal("?event=a&event=b").status, 400);

  // A team event without a text id lists the teams of the empty event id.
  {
    auto c = state_->vault->lock();
    c->meta.events = {json::Object{{"format", "relay"}, {"id", 7}}};
    ASSERT_TRUE(append_entries(*c, {Entry{"host/9",
                                          "event//team/x",
                                          *json::read_text<json::RawJson>(R"({"name":"Ghost"})"),
                                          {},
                                          "2026-03-14T08:00:00Z"}}));
  }
  EXPECT_EQ(portal().body, R"({"competition":{"id":"c1","name":"Spring Open"},"event":{"format":"relay","id":7},)"
                           R"("teams":[{"club":"","id":"x","name":"Ghost","nation":""}]})");
  // The lock lasts for this one statement, so the server can take it for the request that follows.
  state_->vault->lock()->meta.events.clear();
  EXPECT_EQ(portal().body, problem("No team event found"));
}

TEST_F(CaptainRoutes, ACaptainsStoryFromUnlockToARotatedCode) {
  // Wrong codes, teams and events all get one answer.
  for (auto [team, code, event] :
       {std::tuple{"t1", "ABC3", E}, {"t9", "ABC2", E}, {"t1", "ABC2", "E2"}, {"t3", "", E}, {"t1", "--", E}}) {
    // The cases are a wrong code, an unknown team, an event t1 is not in, a team without a code,
    // and a code that is empty once its dashes are gone. These five refusals and one further down
    // stay below the ten after which the answer becomes 429.
    auto r = unlock(team, code, event);
    EXPECT_EQ(r.status, 403) << team << code;
    EXPECT_EQ(r.body, problem("Wrong team code"));
  }
  EXPECT_EQ(request("POST", url("/api/lan/captain/c1/unlock"), {kJsonType}, R"({"teamId":"t1","code":"ABC2"})").status,
            422);
  EXPECT_TRUE(notified_.empty());

  // The code typed in lower case with blanks and a dash.
  auto r = unlock("t1", "a b-c 2");
  ASSERT_EQ(r.status, 200) << r.body;
  const json::Value reply = parse(r.body);
  const std::string token = text_of(reply, "token");
  const std::string peer = text_of(reply, "peerId");
  const std::string prefix = "acct.k-" + peer;
  EXPECT_EQ(r.body, R"({"competitionId":"c1","devicePrefix":")" + prefix + R"(","eventId":")" + E + R"(","peerId":")" +
                        peer + R"(","teamCode":"ABC2","teamId":"t1","token":")" + token + R"("})");
  {
    auto c = state_->vault->lock();
    // s refers into the vault, so it is used while c holds the lock. The session keeps a hash of
    // the token, not the token itself, and the code it was opened with, which decides later
    // whether it is still valid.
    const Session& s = c->sessions.sessions.back();
    EXPECT_EQ(s.role, Role::captain);
    EXPECT_EQ(s.label, "Reds");
    EXPECT_EQ(s.teamEventId, E);
    EXPECT_EQ(s.teamId, "t1");
    EXPECT_EQ(s.captainCode, "ABC2");
    EXPECT_EQ(s.token, hash_session_token(token));
    std::ifstream file(c->folder / "sessions.json");
    const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find(R"("captainCode": "ABC2")"), std::string::npos) << saved;
  }
  EXPECT_EQ(notified_, std::vector<std::string>{"session"});

  // A pull sees the log without team codes and birth dates, and tells no one.
  r = exchange("/captain/c1/log", token, body(0, {}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body.find("captainCode"), std::string::npos) << r.body;
  EXPECT_EQ(r.body.find("dob"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("events":["ind",")" + E + R"(","E2"],"next":5,"refused":[]})"), std::string::npos) << r.body;
  EXPECT_EQ(notified_.size(), 1u);

  // Writes: the team's own records pass, everything else is refused; an
  // entry the log already holds is neither appended nor refused.
  struct Sent {
    std::string entry;
    bool refused;
  };
  // An id may join the prefix and its own part with a dash or a slash. Refused are records of t2
  // or of side 1, a member t1 does not have, the team record itself, a value with a NUL character,
  // and an id outside the session's prefix. The last row reuses host/1: being known already, it is
  // not refused for its foreign prefix.
  const Sent sent[] = {
      {entry(prefix + "-1", ev("defaultLineup/t1"), R"(["p1"])"), false},
      {entry(prefix + "-2", ev("memberPresent/t1/p1"), "true"), false},
      {entry(prefix + "-3", ev("lineup/m1/0"), R"({"order":["p1"]})"), false},
      {entry(prefix + "/4", ev("approval/f1/0"), "true"), false},
      {entry(prefix + "-5", ev("defaultLineup/t2"), "[]"), true},
      {entry(prefix + "-6", ev("memberPresent/t1/p2"), "true"), true},  // t1 has member records, none for p2
      {entry(prefix + "-7", ev("lineup/m1/1"), "{}"), true},            // t1 is home in f1
      {entry(prefix + "-8", ev("approval/f1/1"), "true"), true},
      {entry(prefix + "-9", ev("team/t1"), R"({"name":"Mine"})"), true},
      {entry(prefix + "-10", ev("defaultLineup/t1"), R"(["a\u0000"])"), true},
      {entry("acct.k-zzzzzz-11", ev("defaultLineup/t1"), "[]"), true},
      {entry("host/1", ev("defaultLineup/t1"), "[]"), false},
  };
  std::vector<std::string> sent_text, expect_refused;
  for (const Sent& s : sent) {
    sent_text.push_back(s.entry);
    if (s.refused) expect_refused.push_back(text_of(parse(s.entry), "id"));
  }
  r = exchange("/captain/c1/log", token, body(5, sent_text));
  ASSERT_EQ(r.status, 200) << r.body;
  json::Value answer = parse(r.body);
  EXPECT_EQ(strings(*answer.find("refused")), expect_refused);
  // Of the twelve entries four are new and allowed, seven are refused and one is known, so next
  // goes from 5 to 5 + 4 = 9. The pull started at 5, so the answer hands back the captain's own
  // four entries.
  EXPECT_EQ(answer.find("next")->as_int64(), 9);
  EXPECT_EQ(answer.find("entries")->as_array().size(), 4u);
  EXPECT_EQ(state_->vault->lock()->sessions.sessions.back().entriesWritten, 4u);
  EXPECT_EQ(notified_.back(), "log");

  // Only captains use the route, only for the hosted competition.
  const json::Value joined = parse(request("POST", url("/api/lan/join"), {kJsonType}, R"({"code":"org234"})").body);
  const std::string organizer = text_of(joined, "token");
  const std::string o_prefix = text_of(joined, "devicePrefix");
  EXPECT_EQ(exchange("/captain/c1/log", organizer, body(0, {})).status, 403);
  EXPECT_EQ(exchange("/referee/c1/log", token, body(0, {})).status, 403);
  EXPECT_EQ(exchange("/captain/c2/log", token, body(0, {})).body, R"({"gone":true})");
  const std::string unknown = (token[0] == 'f' ? "g" : "f") + token.substr(1);  // never the token itself
  EXPECT_EQ(exchange("/captain/c1/log", unknown, body(0, {})).status, 401);
  std::vector<std::string> many(5001, entry(prefix + "-x", ev("defaultLineup/t1")));
  r = exchange("/captain/c1/log", token, body(0, many));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, problem("Too many entries in one exchange"));

  // The organiser gives the team a new code and adds a team: the teams are
  // read again, and the old session may no longer write, even what it
  // could, until the captain unlocks again.
  EXPECT_EQ(parse(portal().body).find("teams")->as_array().size(), 3u);
  r = exchange("/api/competitions/c1/log", organizer,
               body(9, {entry(o_prefix + "-20", ev("team/t1"), R"({"captainCode":"new-1","name":"Reds"})"),
                        entry(o_prefix + "-21", ev("team/t4"), R"({"name":"Greens"})")}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(parse(portal().body).find("teams")->as_array().size(), 4u);
  // The session was opened with ABC2 and the record of t1 now says NEW1. The mismatch stops the
  // empty pull as well as the write.
  for (const std::string& b : {body(0, {}), body(0, {entry(prefix + "-30", ev("defaultLineup/t1"))})}) {
    r = exchange("/captain/c1/log", token, b);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.body, problem("Team code rotated or expired"));
  }
  // Nine entries plus the organiser's two make 11, so neither the oversized request nor the write
  // just refused has left anything.
  EXPECT_EQ(log_size(), 11u);
  EXPECT_EQ(unlock("t1", "abc2").status, 403);
  r = unlock("t1", "NEW1");
  ASSERT_EQ(r.status, 200) << r.body;
  const json::Value again = parse(r.body);
  EXPECT_EQ(text_of(again, "teamCode"), "NEW1");
  r = exchange("/captain/c1/log", text_of(again, "token"),
               body(11, {entry(text_of(again, "devicePrefix") + "-1", ev("defaultLineup/t1"))}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(parse(r.body).find("next")->as_int64(), 12);
  EXPECT_TRUE(strings(*parse(r.body).find("refused")).empty());
}

// An entry's `replaces` acts on entries of its own key only: naming the id
// of another key's entry neither passes an exchange nor, when such an entry
// reaches the log by another way, unseats that key's value.
TEST_F(CaptainRoutes, AnEntryReplacesOnlyEntriesOfItsOwnKey) {
  {
    auto c = state_->vault->lock();
    c->sessions.refereeCodes["r1"] = "REF111";
    // The key the referee sends below falls under this allowlist entry, so its refusal comes from
    // the replaced id and not from a missing permission.
    c->meta.refereePermissions["r1"] = RefereeAllowlist{{}, {ev("bout/")}};
    ASSERT_TRUE(append_entries(*c, {Entry{"host/6",
                                          ev("lineup/m1/0"),
                                          *json::read_text<json::RawJson>(R"({"locked":true})"),
                                          {},
                                          "2026-03-14T08:00:00Z"}}));
  }
  const json::Value reds = parse(unlock("t1", "ABC2").body);
  const std::string k_prefix = text_of(reds, "devicePrefix");
  const json::Value ref = parse(request("POST", url("/api/lan/join"), {kJsonType}, R"({"code":"ref111"})").body);
  const std::string r_prefix = text_of(ref, "devicePrefix");
  auto with_replaces = [](const std::string& id, const std::string& key, const std::string& replaced) {
    Entry e{id, key, *json::read_text<json::RawJson>("[]"), {replaced}, "2026-03-14T09:00:00Z"};
    return e;
  };
  // Unlocks t2 anew on each call, which works while host/2 still supplies its code; a reply
  // without a token means it does not. The new session has its own prefix, so the id ending in -1
  // is judged as new and not passed over as known.
  auto blues_can_write = [&] {
    const json::Value blues = parse(unlock("t2", "zz99").body);
    if (!blues.find("token")) return false;
    auto r = exchange("/captain/c1/log", text_of(blues, "token"),
                      body(0, {entry(text_of(blues, "devicePrefix") + "-1", ev("defaultLineup/t2"))}));
    return r.status == 200 && strings(*parse(r.body).find("refused")).empty();
  };
  // The id ending in -50 can be sent again and again, because a refused entry is not appended.
  // Were it accepted once, later calls would return true because the id is known.
  auto reds_may_change_the_locked_lineup = [&] {
    auto r = exchange("/captain/c1/log", text_of(reds, "token"),
                      body(0, {entry(k_prefix + "-50", ev("lineup/m1/0"), R"({"order":["p9"]})")}));
    return r.status == 200 && strings(*parse(r.body).find("refused")).empty();
  };
  ASSERT_FALSE(reds_may_change_the_locked_lineup());
  ASSERT_TRUE(blues_can_write());

  struct Attack {
    const char* what;
    std::string route;
    std::string token;
    Entry entry;
  };
  // Each sender may write the key of its entry, which leaves the replaced id as the ground for
  // refusal. Unseating host/6 would open the locked line-up, and unseating host/2 would take away
  // the code t2 unlocks with.
  const Attack attacks[] = {
      {"a captain unlocks its locked line-up", "/captain/c1/log", text_of(reds, "token"),
       with_replaces(k_prefix + "-1", ev("defaultLineup/t1"), "host/6")},
      {"a captain locks another team out", "/captain/c1/log", text_of(reds, "token"),
       with_replaces(k_prefix + "-2", ev("defaultLineup/t1"), "host/2")},
      {"a referee's bout locks a team out", "/referee/c1/log", text_of(ref, "token"),
       with_replaces(r_prefix + "-3", ev("bout/p1/a:b"), "host/2")},
  };
  for (const Attack& a : attacks) {
    auto r = exchange(a.route, a.token, body(0, {write_entry_json(a.entry)}));
    ASSERT_EQ(r.status, 200) << a.what << ": " << r.body;
    EXPECT_EQ(strings(*parse(r.body).find("refused")), std::vector<std::string>{a.entry.id}) << a.what;
    // The same entry written to the log past the exchange changes nothing.
    ASSERT_TRUE(append_entries(*state_->vault->lock(), {a.entry})) << a.what;
    EXPECT_FALSE(reds_may_change_the_locked_lineup()) << a.what;
    EXPECT_TRUE(blues_can_write()) << a.what;
  }

  // Within its own key an entry replaces as ever; an id of another key sent
  // in the same request is refused too; an id nobody knows is no refusal.
  const std::string first = entry(k_prefix + "-60", ev("defaultLineup/t1"), R"(["p1"])");
  // The entry -62 names -63, which stands after it in the request, so looking at earlier entries
  // alone would miss that the keys differ. -61 may replace -60 from the same request because both
  // write defaultLineup/t1.
  auto r = exchange(
      "/captain/c1/log", text_of(reds, "token"),
      body(0, {first, write_entry_json(with_replaces(k_prefix + "-61", ev("defaultLineup/t1"), k_prefix + "-60")),
               write_entry_json(with_replaces(k_prefix + "-62", ev("defaultLineup/t1"), k_prefix + "-63")),
               entry(k_prefix + "-63", ev("memberPresent/t1/p1"), "true"),
               write_entry_json(with_replaces(k_prefix + "-64", ev("defaultLineup/t1"), "nobody/1"))}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(strings(*parse(r.body).find("refused")), std::vector<std::string>{k_prefix + "-62"});
  // The size here is 17: six entries at the start, four from the calls of blues_can_write, three
  // appended in the loop and four accepted in this request.
  EXPECT_EQ(parse(r.body).find("next")->as_int64(), static_cast<std::int64_t>(log_size()));
  EXPECT_TRUE(state_->vault->lock()->log.contains(k_prefix + "-64"));
}

TEST_F(CaptainRoutes, TenWrongCodesLockTheAddressOutOfUnlockAndJoin) {
  for (int i = 0; i < 10; ++i) EXPECT_EQ(unlock("t1", "WRONG" + std::to_string(i)).status, 403);
  // The right code gets 429 too, so the limit is applied before a code can succeed. Join answers
  // the same although it was not tried before, because both routes share one count for the
  // address.
  auto r = unlock("t1", "ABC2");
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.body, problem("Too many failed attempts; wait a minute"));
  EXPECT_EQ(request("POST", url("/api/lan/join"), {kJsonType}, R"({"code":"ORG234"})").status, 429);
  EXPECT_EQ(state_->vault->lock()->sessions.sessions.size(), 0u);
}

TEST_F(CaptainRoutes, AnUnlockWhoseSessionsFileCannotBeWrittenStillWorks) {
  const auto file = state_->vault->lock()->folder / "sessions.json";
  std::filesystem::remove(file);
  // A directory with something in it makes the save fail, whether a file is written there or
  // renamed over it. The old file has to go first, as no directory can be created where a file
  // stands.
  std::filesystem::create_directories(file / "in-the-way");
  auto r = unlock("t2", "zz99");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(diag_records("local_server_save_sessions_failed").size(), 1u);
  const json::Value reply = parse(r.body);
  // The session lives in memory, so the token works although the save failed. The five entries of
  // the fixture plus this one give next 6.
  r = exchange("/captain/c1/log", text_of(reply, "token"),
               body(5, {entry(text_of(reply, "devicePrefix") + "-1", ev("defaultLineup/t2"))}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(parse(r.body).find("next")->as_int64(), 6);
}

}  // namespace
}  // namespace vanto

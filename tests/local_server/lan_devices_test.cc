// What LAN devices do with a hosted competition, through the LAN route
// table on a real server on 127.0.0.1 driven by libcurl: joining with a
// code, the info page and the portal, the log exchange, the event streams
// and the piste board, and the host's rotation and revocation.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>

#include <boost/asio/use_future.hpp>
#include <thread>

#include "common/app_version.h"
#include "common/json/document.h"
#include "common/json/value.h"
#include "local_server/exchange_groups.h"
#include "local_server/hosted_lan_test.h"
#include "local_server/lan_streams.h"
#include "local_server/log_exchange.h"
#include "local_server/running_local_server.h"
#include "local_server/session_commands.h"
#include "local_server/session_create.h"
#include "local_server/session_saver.h"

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

// Fills in the hosted competition before serve() starts the server, so each test begins with the
// same codes, referees and metadata. Tests change that state later under the vault's lock, and
// watch the outcome through HTTP replies, the state itself and the files on disk.
class LanDevices : public testing::HostedLanTest {
 protected:
  LanDevices() {
    {
      // Held in a block of its own, so that the lock is released before the server starts to
      // answer.
      auto c = state_->vault->lock();
      c->meta.competitionId = "c1";
      c->meta.hostAccount = "acct";
      c->meta.competition = json::Object{{"name", "Spring Open"}};
      c->meta.events = {json::Object{{"id", "e1"}}};
      c->meta.payments = json::Object{{"fee", 12}};
      // Three shapes of referee for the label rules: a name, an empty name with an e-mail address,
      // and neither. The code for r4 below belongs to no entry here.
      c->meta.referees = {json::Object{{"id", "r1"}, {"name", "Ada"}},
                          json::Object{{"id", "r2"}, {"name", ""}, {"email", "bo@x.org"}}, json::Object{{"id", "r3"}}};
      c->sessions.joinCodes = {"ORG234", "DSK234", "DSP234"};
      c->sessions.refereeCodes = {{"r1", "REF111"}, {"r2", "REF222"}, {"r3", "REF333"}, {"r4", "REF444"}};
    }
    serve();
  }

  // Without a label the member is left out of the body, which is a different request from one with
  // an empty label.
  http::testing::Reply join(const std::string& code, std::optional<std::string> label = std::nullopt) {
    json::Object body{{"code", code}};
    if (label) body.insert_or_assign("label", *label);
    return request("POST", url("/api/lan/join"), {kJsonType}, json::to_compact(json::Value(std::move(body))));
  }

  // Runs a page command on the server's runtime and waits for its answer.
  CommandResult command(asio::awaitable<CommandResult> body) {
    // Blocks the calling thread until the coroutine has finished on the server's runtime, so it
    // must be called from the test's thread and not from one the coroutine needs. An exception in
    // the coroutine is rethrown by get().
    return asio::co_spawn(server_->runtime().executor(), std::move(body), asio::use_future).get();
  }
  // Meant for a join that was accepted: the token is read with no check that it is there.
  std::string token_of(const http::testing::Reply& joined) {
    return std::string(parse(joined.body).find("token")->as_string());
  }
  http::testing::Reply exchange(const std::string& route, const std::string& token, const std::string& body) {
    return request("POST", url(route), {kJsonType, "Authorization: Bearer " + token}, body);
  }
};

TEST_F(LanDevices, InfoNamesTheHostedCompetition) {
  set_app_version("1.2.3");
  auto r = request("GET", url("/api/lan/info"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"({"competitionId":"c1","competitionName":"Spring Open","displayPublic":true,"hostVersion":"1.2.3",)"
            R"("metaVersion":1})");
  // A competition that is null, not an object, or has a name that is not a string gives an empty
  // name and not an error.
  for (json::Value odd : {json::Value(), json::Value(json::Object{{"name", 5}}), json::Value("Spring")}) {
    // The lock is a temporary that ends with this statement, so it is free again when the request
    // below needs the state.
    state_->vault->lock()->meta.competition = odd;
    EXPECT_EQ(parse(request("GET", url("/api/lan/info")).body).find("competitionName")->as_string(), "");
  }
}

TEST_F(LanDevices, TheCodeDecidesRoleOfficialAndLabel) {
  struct Case {
    std::string code;
    std::optional<std::string> label;
    std::string role;
    std::string session_label;
    std::string official;  // "" for null, else id/label
  };
  // Case, spaces and dashes in a typed code do not matter. A blank label falls back to the
  // official's name, then the e-mail address, then the role's name. The official's own label
  // ignores what was typed: "Ada's phone" labels the session, while the official stays `r1/Ada`.
  const Case cases[] = {
      {"org-234", std::nullopt, "organizer", "Organizer", ""},
      {" dsk 234 ", "   ", "desk", "Desk", ""},
      {"DSK234", "  Front desk  ", "desk", "Front desk", ""},
      {"dsp234", "", "display", "Display", ""},
      {"ref-111", std::nullopt, "referee", "Ada", "r1/Ada"},
      {"ref222", std::nullopt, "referee", "bo@x.org", "r2/bo@x.org"},
      {"ref333", std::nullopt, "referee", "Referee", "r3/Referee"},
      {"ref444", std::nullopt, "referee", "Referee", "r4/Referee"},  // not in the metadata
      {"ref111", "Ada's phone", "referee", "Ada's phone", "r1/Ada"},
  };
  // Kept so that the file on disk can be searched for each of them at the end.
  std::vector<std::string> clear_tokens;
  for (const Case& c : cases) {
    auto r = join(c.code, c.label);
    ASSERT_EQ(r.status, 200) << c.code << r.body;
    const json::Value reply = parse(r.body);
    clear_tokens.emplace_back(reply.find("token")->as_string());
    // Members in the reply's own order.
    EXPECT_TRUE(r.body.starts_with(R"({"token":")")) << r.body;
    EXPECT_NE(r.body.find(R"(","competitionId":"c1","competitionName":"Spring Open","devicePrefix":")"),
              std::string::npos);
    EXPECT_EQ(reply.find("role")->as_string(), c.role) << c.code;
    const std::string peer(reply.find("peerId")->as_string());
    EXPECT_EQ(peer.size(), 6u);
    // The alphabet leaves out 0, 1, i, l and o, which are easily confused when read aloud or
    // copied.
    EXPECT_EQ(peer.find_first_not_of("23456789abcdefghjkmnpqrstuvwxyz"), std::string::npos) << peer;
    const Role role = *role_from_wire_name(c.role);
    // The prefix is the host account, a dot, the role's letter, a dash and the peer id; a desk's
    // starts with `acct.c-`. Entry ids are later checked against it.
    EXPECT_EQ(reply.find("devicePrefix")->as_string(), std::string("acct.") + role_letter(role) + "-" + peer);
    if (c.official.empty()) {
      EXPECT_TRUE(reply.find("official")->is_null()) << c.code;
    } else {
      const json::Value* o = reply.find("official");
      EXPECT_EQ(std::string(o->find("id")->as_string()) + "/" + std::string(o->find("label")->as_string()), c.official);
      EXPECT_NE(r.body.find(R"("official":{"id":)"), std::string::npos);
    }
    // Taken after the reply and released at the end of each round, before the next join needs it.
    // New sessions are appended, so back() is the one just made.
    auto c_ = state_->vault->lock();
    const Session& s = c_->sessions.sessions.back();
    EXPECT_EQ(reply.find("token")->as_string().size(), 64u);
    EXPECT_EQ(s.token, hash_session_token(reply.find("token")->as_string())) << "only its hash is kept";
    EXPECT_EQ(s.label, c.session_label) << c.code;
    EXPECT_EQ(s.officialId.has_value(), !c.official.empty());
    EXPECT_EQ(s.entriesWritten, 0u);
    EXPECT_FALSE(s.revoked || s.isHost);
  }
  // Stored on disk, and every join told the page.
  auto c = state_->vault->lock();
  // The fixture starts without sessions, so the count equals the number of joins.
  EXPECT_EQ(c->sessions.sessions.size(), std::size(cases));
  std::ifstream file(c->folder / "sessions.json");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(c->sessions.sessions.back().token), std::string::npos);
  for (const std::string& t : clear_tokens) EXPECT_EQ(text.find(t), std::string::npos) << "no clear token on disk";
  EXPECT_EQ(notified_, std::vector<std::string>(std::size(cases), "session"));
}

TEST_F(LanDevices, AnOrganizerCodeThatIsAlsoTheDeskCodeJoinsAsOrganizer) {
  // With two roles sharing a code, the organizer's has to win whatever the desk's is.
  state_->vault->lock()->sessions.joinCodes.desk = "ORG234";
  EXPECT_EQ(parse(join("org234").body).find("role")->as_string(), "organizer");
}

TEST_F(LanDevices, RefusedJoins) {
  struct Case {
    std::vector<std::string> headers;
    std::string body;
    long status;
    std::string reply_starts;
  };
  const std::string invalid = problem("Invalid or expired join code");
  // The first four rows are well-formed requests with a wrong code: one character short, one too
  // long, a zero for the letter O, and empty. They get the same answer, which does not tell what
  // was wrong. The others fail while the body is read, before there is a code to compare.
  const Case cases[] = {
      {{kJsonType}, R"({"code":"ORG23"})", 401, invalid},
      {{kJsonType}, R"({"code":"ORG2345"})", 401, invalid},
      {{kJsonType}, R"({"code":"0RG234"})", 401, invalid},
      {{kJsonType}, R"({"code":""})", 401, invalid},
      {{kJsonType}, R"({"label":"x"})", 422, "Failed to deserialize the JSON body into the target type"},
      {{kJsonType}, R"({"code":"ORG234","code":"ORG234"})", 422, "Failed to deserialize"},
      {{kJsonType}, R"({"code":7})", 422, "Failed to deserialize"},
      {{kJsonType}, R"({"code":)", 400, "Failed to parse the request body as JSON"},
      {{}, R"({"code":"ORG234"})", 415, "Expected request with `Content-Type: application/json`"},
  };
  for (const Case& c : cases) {
    auto r = request("POST", url("/api/lan/join"), c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_TRUE(r.body.starts_with(c.reply_starts)) << c.body << " -> " << r.body;
  }
  // A refused join leaves no trace: no session is stored and the page is not told.
  EXPECT_TRUE(state_->vault->lock()->sessions.sessions.empty());
  EXPECT_TRUE(notified_.empty());
  // Only the four wrong codes counted: six more failures are allowed.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(join("zzzzzz").status, 401);
  // 4 + 6 = 10 failures fill the minute's allowance, so the next attempt gets 429 although its
  // code is right.
  EXPECT_EQ(join("ORG234").status, 429);
}

TEST_F(LanDevices, ParallelWrongCodesCannotPassTheLimit) {
  // Counted from many threads at once, hence atomics. `other` catches any reply that fits neither
  // expected form, so that the two exact counts below cannot hide a third kind.
  std::atomic<int> wrong = 0, too_many = 0, other = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&] {
      auto r = join("WRONG2");
      if (r.status == 401 && r.body == problem("Invalid or expired join code")) {
        ++wrong;
      } else if (r.status == 429 && r.body == problem("Too many join attempts; wait a minute")) {
        ++too_many;
      } else {
        ++other;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Exactly ten of the twenty get as far as a wrong-code answer. If checking the limit and
  // recording the failure were separate steps, several threads could pass the check together and
  // this count would exceed ten.
  EXPECT_EQ(wrong, 10);
  EXPECT_EQ(too_many, 10);
  EXPECT_EQ(other, 0);
  // Even the right code waits for the minute.
  EXPECT_EQ(join("ORG234").status, 429);
  // Moves the clock the fixture gives the server, so the minute passes without a real wait. The
  // failures leave the window only when they are more than 60 s old, which the extra second below
  // brings about.
  now_ = now_.load() + 60s;
  EXPECT_EQ(join("ORG234").status, 429) << "an instant exactly a minute old still counts";
  now_ = now_.load() + 1s;
  EXPECT_EQ(join("ORG234").status, 200);
  EXPECT_EQ(state_->vault->lock()->sessions.sessions.size(), 1u);
}

TEST_F(LanDevices, ThePortalPerRole) {
  const std::string desk = std::string(parse(join("dsk234").body).find("token")->as_string());
  const json::Value ref = parse(join("ref111").body);
  const std::string referee(ref.find("token")->as_string());
  const std::string display = std::string(parse(join("dsp234", "Hall").body).find("token")->as_string());
  const json::Value org = parse(join("org234").body);

  // An empty token sends no Authorization header at all, which is how the request without a
  // session is made.
  auto portal = [&](const std::string& token, std::string_view id = "c1") {
    std::vector<std::string> headers;
    if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
    return request("GET", url("/api/lan/referee/" + std::string(id)), headers);
  };
  auto r = portal(referee);
  EXPECT_EQ(r.status, 200);
  // The full text is compared, in key order. A referee gets an empty `payments` object although
  // the competition has a fee, and `me` carries the official's id and name.
  EXPECT_EQ(r.body, R"({"competition":{"id":"c1","name":"Spring Open"},"desk":false,"devicePrefix":")" +
                        std::string(ref.find("devicePrefix")->as_string()) +
                        R"(","events":[{"id":"e1"}],"me":{"id":"r1","label":"Ada"},"payments":{}})");
  const json::Value d = parse(portal(desk).body);
  EXPECT_TRUE(d.find("desk")->as_bool());
  // The desk is the role that sees the payments; the same data gave the referee `{}` above.
  EXPECT_EQ(json::to_compact(*d.find("payments")), R"({"fee":12})");
  EXPECT_EQ(d.find("me")->find("label")->as_string(), "Desk");
  const json::Value o = parse(portal(std::string(org.find("token")->as_string())).body);
  EXPECT_FALSE(o.find("desk")->as_bool());
  // A session without an official is identified by its peer id.
  EXPECT_EQ(o.find("me")->find("id")->as_string(), org.find("peerId")->as_string());
  state_->vault->lock()->meta.payments = json::Value();
  EXPECT_TRUE(parse(portal(desk).body).find("payments")->is_null());

  // With a valid token, another competition's id is answered 404 and `gone`. Without a token the
  // same path gives 401, so the session is checked before the id. A display has a valid session,
  // but its role may not open the portal.
  EXPECT_EQ(portal(desk, "c2").body, R"({"gone":true})");
  EXPECT_EQ(portal(desk, "c2").status, 404);
  EXPECT_EQ(portal("", "c2").status, 401);
  EXPECT_EQ(portal(display).status, 403);
}

TEST(SessionLabel, TrimmedAndCutToSixtyCharacters) {
  struct Case {
    std::string typed;
    Role role;
    std::string label;
  };
  const std::string sixty(60, 'x');
  const std::string e_acute = "\xC3\xA9";
  std::string sixty_accents;
  for (int i = 0; i < 60; ++i) sixty_accents += e_acute;
  // Trimming covers Unicode spaces as well as ASCII ones and comes before the cut: cutting two
  // spaces and 60 letters first would leave 58 letters. The cut counts characters, so 61 accented
  // letters of two bytes each become 60, which is 120 bytes. Spaces inside the label stay.
  const Case cases[] = {
      {"", Role::desk, "Desk"},
      {" \t\n ", Role::display, "Display"},
      {"\xE2\x80\x83\xC2\xA0", Role::referee, "Referee"},  // em space, no-break space
      {"\xE3\x80\x80Ring 2\xE2\x80\x83", Role::organizer, "Ring 2"},
      {std::string(70, 'x'), Role::desk, sixty},
      {"  " + sixty + "  ", Role::desk, sixty},
      {sixty_accents + e_acute, Role::desk, sixty_accents},  // characters, not bytes
      {"a  b", Role::captain, "a  b"},
  };
  for (const Case& c : cases) EXPECT_EQ(session_label(c.typed, c.role), c.label) << c.typed;
}

TEST(CreateSession, AppendsAFreshSession) {
  SessionStore store = new_session_store();
  // The returned session holds the clear token, the one chance to hand it to the device; the copy
  // in the store holds its hash.
  const Session a = create_session(store, "", Role::referee, "", std::string("r9"));
  const Session b = create_session(store, "acct", Role::display, "Screen", std::nullopt);
  ASSERT_EQ(store.sessions.size(), 2u);
  EXPECT_EQ(store.sessions[0].peerId, a.peerId);
  EXPECT_EQ(store.sessions[0].token, hash_session_token(a.token));
  EXPECT_TRUE(session_token_matches(store.sessions[0].token, a.token));
  EXPECT_FALSE(session_token_matches(store.sessions[0].token, b.token));
  EXPECT_EQ(a.devicePrefix, ".r-" + a.peerId) << "an empty base gives a leading dot";
  EXPECT_EQ(a.label, "Referee");
  EXPECT_EQ(a.officialId, "r9");
  // Both times come from the one moment of creation, so a device not seen since then shows equal
  // values.
  EXPECT_EQ(a.createdAt, a.lastSeenAt);
  EXPECT_NE(a.token, b.token);
  EXPECT_EQ(b.devicePrefix, "acct.v-" + b.peerId);
  EXPECT_FALSE(b.teamEventId || b.teamId || b.captainCode);
}

const std::string kEvent = "0123456789abcdef0123456789ABCDEF-123";  // 36 bytes
// Builds `event/<event id>/<kind>/<rest>`, so key("bout", "p1/b1") ends in `/bout/p1/b1`. The kind
// is the part the role rules look at.
std::string key(std::string_view kind, std::string_view rest) {
  return "event/" + kEvent + "/" + std::string(kind) + "/" + std::string(rest);
}
TEST_F(LanDevices, ADevicesStoryFromJoinToRevocation) {
  {
    auto c = state_->vault->lock();
    // Two of the four elements are malformed on purpose, a number and an object whose id is a
    // number. They are skipped when replies list the event ids, which leaves `["e1","e2"]`.
    c->meta.events = {json::Object{{"id", "e1"}}, json::Value(3), json::Object{{"id", 4}}, json::Object{{"id", "e2"}}};
    // The first list holds exact keys, the second key prefixes: r1 may write the one bout p1/b1
    // and any card of this event.
    c->meta.refereePermissions["r1"] = RefereeAllowlist{{key("bout", "p1/b1")}, {"event/" + kEvent + "/card/"}};
  }
  // The page commands reach the server through a manager. This one is given the very state the
  // test server is using, so that a command's effect shows in the HTTP replies.
  auto manager = std::make_shared<LocalServerManager>();
  manager->with_state([&](std::optional<RunningLocalServer>& r) {
    r.emplace();
    r->state = state_;
  });

  EXPECT_EQ(parse(request("GET", url("/api/lan/info")).body).find("competitionId")->as_string(), "c1");
  const json::Value org = parse(join("org-234").body);
  const std::string organizer(org.find("token")->as_string());
  const std::string o_prefix(org.find("devicePrefix")->as_string());
  const json::Value dsk = parse(join("dsk-234", "Front").body);
  const std::string desk(dsk.find("token")->as_string());
  const std::string d_prefix(dsk.find("devicePrefix")->as_string());
  const json::Value ref = parse(join("ref-111").body);
  const std::string referee(ref.find("token")->as_string());
  const std::string r_prefix(ref.find("devicePrefix")->as_string());

  // The organizer writes a fencer and a team; its own route sends them whole.
  const std::string fencer = entry(o_prefix + "-1", key("fencer", "f1"), R"({"dob":"2001-02-03","name":"Ada"})");
  // A device's entry id is its prefix, then a dash or a slash, then a rest of its own choosing.
  // Both separators are used here and both are accepted.
  const std::string team = entry(o_prefix + "/2", key("team", "t1"), R"({"captainCode":"K7K7K7","name":"Reds"})");
  auto r = exchange("/api/competitions/c1/log", organizer, body(0, {fencer, team}));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find(R"("dob":"2001-02-03")"), std::string::npos);
  // `next` is the position to ask from the next time: the log was empty and took two entries, so
  // it is 2.
  EXPECT_NE(r.body.find(R"("next":2,"refused":[]})"), std::string::npos) << r.body;
  EXPECT_TRUE(
      r.body.starts_with(R"({"devicePrefix":")" + o_prefix + R"(","entries":[{"at":"2026-03-14T09:00:00Z","id":")"))
      << r.body;
  EXPECT_NE(r.body.find(R"("events":["e1","e2"])"), std::string::npos) << r.body;

  http::testing::StreamClient desk_stream(url("/api/lan/competitions/c1/stream?token=" + desk));
  http::testing::StreamClient org_stream(url("/api/lan/competitions/c1/stream?token=" + organizer));
  // Both have subscribed before anything is sent.
  ASSERT_TRUE(desk_stream.wait_for("event: log\ndata: {\"metaVersion\":1,\"position\":2}\n\n"));
  // The first event on a stream gives the current length together with metaVersion; those sent for
  // later additions carry the position alone. Waiting for it here means that no later event can be
  // missed.
  ASSERT_TRUE(org_stream.wait_for("event: log\ndata: {\"metaVersion\":1,\"position\":2}\n\n"));

  // The desk: its own presence passes; another kind, another device's new id
  // and a key ending at the kind are refused; the echo of a known entry is
  // neither added nor refused. Fencers and teams come back redacted.
  struct Sent {
    std::string entry;
    bool refused;
  };
  // The id made with `x-5` does start with the desk's prefix, but no separator follows it, so it
  // belongs to another device. A bare prefix comparison would let it through.
  const Sent desk_sent[] = {
      {entry(d_prefix + "-a1/1", key("present", "f1")), false},
      {entry(d_prefix + "/2", key("memberPresent", "t1/m1")), false},
      {entry(d_prefix + "-3", key("bout", "p1/b1")), true},
      {entry(d_prefix + "-4", "event/" + kEvent + "/present/"), true},
      {entry(d_prefix + "x-5", key("present", "f2")), true},
      {entry("acct.c-zzzzzz-6", key("present", "f3")), true},
      {fencer, false},
  };
  std::vector<std::string> sent;
  std::vector<std::string> expect_refused;
  for (const Sent& s : desk_sent) {
    sent.push_back(s.entry);
    // Collected in the order sent, because the reply's `refused` list is compared element by
    // element.
    if (s.refused) expect_refused.push_back(std::string(parse(s.entry).find("id")->as_string()));
  }
  r = exchange("/referee/c1/log", desk, body(0, sent));
  ASSERT_EQ(r.status, 200) << r.body;
  json::Value reply = parse(r.body);
  EXPECT_EQ(strings(*reply.find("refused")), expect_refused);
  // Two entries were stored before and two of the seven sent are new and allowed: 2 + 2 = 4. The
  // echoed fencer is already in the log and adds nothing.
  EXPECT_EQ(reply.find("next")->as_int64(), 4);
  ASSERT_EQ(reply.find("entries")->as_array().size(), 4u);
  EXPECT_EQ(r.body.find("dob"), std::string::npos) << "redacted for a desk";
  EXPECT_EQ(r.body.find("captainCode"), std::string::npos);
  // The fencer's name survives; only the date of birth has gone from the value.
  EXPECT_NE(r.body.find(R"("value":{"name":"Ada"})"), std::string::npos);
  // Both streams, the sender's own included, hear of the new length.
  EXPECT_TRUE(desk_stream.wait_for("event: log\ndata: {\"position\":4}\n\n"));
  EXPECT_TRUE(org_stream.wait_for("event: log\ndata: {\"position\":4}\n\n"));
  {
    auto c = state_->vault->lock();
    EXPECT_EQ(c->log.size(), 4u);
    // Redaction is applied to the reply and not to the log, so other roles can still be sent the
    // whole value.
    EXPECT_NE(c->log.entries()[0].value.text().find("dob"), std::string_view::npos) << "stored whole";
    // sessions[1] is the desk, the second to join. Its counter grows by the entries actually
    // added, so neither the four refusals nor the echo count.
    EXPECT_EQ(c->sessions.sessions[1].entriesWritten, 2u);
  }
  // An organizer on the referee route gets everything whole; a plain pull
  // from the end gets nothing and sends no event.
  r = exchange("/referee/c1/log", organizer, body(0, {}));
  // What is left out depends on the session's role and not on the route, since a desk got the same
  // log here without this member.
  EXPECT_NE(r.body.find("captainCode"), std::string::npos);
  // A position past the end is no error: the reply is empty and `next` comes back as the real
  // length, 4, from which the device can go on.
  r = exchange("/referee/c1/log", desk, body(99, {}));
  EXPECT_EQ(r.body,
            R"({"devicePrefix":")" + d_prefix + R"(","entries":[],"events":["e1","e2"],"next":4,"refused":[]})");

  // The referee writes within its allowlist and its kinds only.
  const Sent ref_sent[] = {
      {entry(r_prefix + "-1", key("bout", "p1/b1")), false},
      {entry(r_prefix + "-2", key("bout", "p1/b2")), true},
      {entry(r_prefix + "-3", key("card", "p1/c1")), false},
      {entry(r_prefix + "-4", key("present", "f1")), true},
  };
  sent.clear();
  expect_refused.clear();
  for (const Sent& s : ref_sent) {
    sent.push_back(s.entry);
    if (s.refused) expect_refused.push_back(std::string(parse(s.entry).find("id")->as_string()));
  }
  r = exchange("/referee/c1/log", referee, body(4, sent));
  // Bout p1/b1 passes by its exact key and the card by its prefix. Bout p1/b2 is a permitted kind
  // outside the allowlist, and `present` is not a kind this referee may write.
  reply = parse(r.body);
  EXPECT_EQ(strings(*reply.find("refused")), expect_refused);
  // The pull began at 4, the length before this exchange, so it holds just the two entries
  // accepted now.
  EXPECT_EQ(reply.find("entries")->as_array().size(), 2u) << "its own new entries come back";
  // This route is closed to a referee even for a plain pull; the referee route serves the same
  // log.
  EXPECT_EQ(exchange("/api/competitions/c1/log", referee, body(0, {})).status, 403);

  // 5000 entries are taken, 5001 refused before any is looked at.
  for (std::size_t n : {std::size_t(5001), std::size_t(5000)}) {
    sent.clear();
    for (std::size_t i = 0; i < n; ++i)
      sent.push_back(entry(o_prefix + "-b" + std::to_string(i), "k/" + std::to_string(i)));
    r = exchange("/api/competitions/c1/log", organizer, body(6, sent));
    if (n == 5001) {
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.body, problem("Too many entries in one exchange"));
    } else {
      EXPECT_EQ(r.status, 200);
      // The log held 6 entries, four from before and two from the referee: 6 + 5000 = 5006.
      EXPECT_EQ(parse(r.body).find("next")->as_int64(), 5006);
    }
  }
  EXPECT_TRUE(desk_stream.wait_for("data: {\"position\":5006}"));

  // Revoked: the device's stream is told and closes, the other stays, and
  // its token is refused from then on.
  const std::string desk_peer(dsk.find("peerId")->as_string());
  // Revocation goes by peer id, which the page can list, and not by the token, which the host
  // keeps only as a hash.
  auto status = command(local_server_revoke_session(server_->runtime(), manager, desk_peer));
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(status->find(desk_peer), std::string::npos) << "no longer listed";
  EXPECT_TRUE(desk_stream.wait_for("event: revoked\ndata: {}\n\n"));
  EXPECT_TRUE(desk_stream.wait_ended());
  // Nothing can signal that an event will not come, so this waits a short while. The desk's stream
  // has already been told by now.
  EXPECT_FALSE(org_stream.wait_for("revoked", 1, 200ms));
  r = exchange("/referee/c1/log", desk, body(0, {}));
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, problem("Session expired or revoked"));
  EXPECT_EQ(request("GET", url("/api/lan/competitions/c1/stream"), {"Authorization: Bearer " + desk}).status, 401);
  // The host is never revoked this way, and an unknown peer changes nothing.
  EXPECT_TRUE(command(local_server_revoke_session(server_->runtime(), manager, "host")).has_value());
}

// A file that does not exist reads as empty text, so callers can poll for one that has yet to be
// written.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// True once `path` holds `text`, polled until `within` has passed.
bool eventually_holds(const std::filesystem::path& path, const std::string& text, std::chrono::milliseconds within) {
  // The text is looked for before the clock is read, so a file that already holds it succeeds even
  // with a zero wait.
  const auto due = std::chrono::steady_clock::now() + within;
  while (file_text(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > due) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST_F(LanDevices, AnExchangesCountersReachTheDiskWithinTheSaveInterval) {
  const json::Value joined = parse(join("org234").body);
  const std::string token(joined.find("token")->as_string());
  const std::string prefix(joined.find("devicePrefix")->as_string());
  for (int i = 0; i < 3; ++i) {
    // Each round writes one new entry under its own id and key, so the counter has to reach
    // exactly 3.
    const std::string sent = body(0, {entry(prefix + "-" + std::to_string(i), "k/" + std::to_string(i))});
    ASSERT_EQ(exchange("/api/competitions/c1/log", token, sent).status, 200);
  }
  EXPECT_EQ(state_->vault->lock()->sessions.sessions.back().entriesWritten, 3u) << "in memory at once";
  const std::filesystem::path file = state_->vault->lock()->folder / "sessions.json";
  // The interval is the longest a change may wait; the five seconds on top allow for a slow disk
  // or a busy machine.
  EXPECT_TRUE(eventually_holds(file, "\"entriesWritten\": 3", kSessionSaveInterval + 5s));
}

// Changes are written once per interval, whatever their number; a flush (the
// stop of a run) writes at once, and a write the runtime drops unrun (torn
// down) is done when it is dropped.
TEST_F(LanDevices, TheSessionSaverWritesOnceForManyChangesAndLeavesNoneUnsaved) {
  const std::filesystem::path file = state_->vault->lock()->folder / "sessions.json";
  // The lock is released on return, before the saver is told of the change.
  const auto change = [&](const std::string& display_code) {
    auto c = state_->vault->lock();
    c->sessions.joinCodes.display = display_code;
  };
  change("BASE22");
  {
    auto c = state_->vault->lock();
    // Puts a known text on disk to compare with: as long as BASE22 is there, the saver has not
    // written.
    ASSERT_TRUE(write_sessions_json(c->folder, c->sessions).has_value());
  }
  {
    Runtime rt(1, 1);
    // An interval of an hour cannot run out during the test, so a write seen in this block comes
    // from flush() or from the teardown at its end.
    SessionSaver saver(1h);
    for (const std::string code : {"MARK22", "MARK23", "MARK24"}) {
      change(code);
      saver.changed(&rt, state_->vault);
    }
    EXPECT_NE(file_text(file).find("BASE22"), std::string::npos) << "nothing written before the interval";
    saver.flush();
    EXPECT_NE(file_text(file).find("MARK24"), std::string::npos);
    // The backup holds what the file contained before the latest write. Three separate writes
    // would have left MARK23 there; finding BASE22 shows that MARK24 was written straight over it.
    EXPECT_NE(file_text(file.string() + ".bak").find("BASE22"), std::string::npos) << "one write for three changes";
    change("LAST22");
    saver.changed(&rt, state_->vault);
  }
  // Locals go in reverse order, so the saver is destroyed first and the runtime after it, with an
  // hour still left on the pending write. LAST22 must be on disk once both are gone.
  EXPECT_NE(file_text(file).find("LAST22"), std::string::npos);

  Runtime rt(1, 1);
  SessionSaver soon(20ms);
  change("SOON22");
  soon.changed(&rt, state_->vault);
  EXPECT_TRUE(eventually_holds(file, "SOON22", 5s));
}

// Exchanges that arrive while a group syncs wait and go together in the
// next group: one run for both.
TEST(ExchangeGroups, ItemsQueuedDuringAGroupRunTogetherInTheNext) {
  ExchangeGroups groups;
  std::mutex m;
  std::vector<std::size_t> sizes;
  // Groups may be run by different threads, so the list of sizes has a mutex of its own.
  auto record = [&](const std::vector<ExchangeGroups::Item*>& group) {
    std::lock_guard lock(m);
    sizes.push_back(group.size());
  };
  // Groups hold pointers to the items, so these must outlive each run() that uses them; they are
  // declared before the threads that are joined below.
  ExchangeGroups::Item first, second, third;
  std::vector<std::thread> late;
  groups.run(first, [&](const std::vector<ExchangeGroups::Item*>& group) {
    record(group);
    // The threads start while the first group is still running, and the callback does not return
    // until both items are queued. That makes the overlap certain and not a matter of timing.
    // `item` is captured by value because the loop changes it.
    for (ExchangeGroups::Item* item : {&second, &third}) late.emplace_back([&, item] { groups.run(*item, record); });
    while (groups.queued() < 2) std::this_thread::sleep_for(1ms);
  });
  for (auto& t : late) t.join();
  // The first item ran alone and the other two shared one run. Three groups of one would give {1,
  // 1, 1}.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2}));
  EXPECT_TRUE(second.done && third.done && !second.failed);
}

// Whether they share an append or not, an entry the log cannot store (a
// value nested too deep) is refused alone: its exchange and the others
// store the rest.
TEST_F(LanDevices, ConcurrentExchangesAreAnsweredAsIfAlone) {
  const json::Value joined = parse(join("org234").body);
  const std::string token(joined.find("token")->as_string());
  const std::string prefix(joined.find("devicePrefix")->as_string());
  // 110 nested arrays: valid JSON, but deeper than the log accepts.
  const std::string deep = std::string(110, '[') + std::string(110, ']');
  constexpr int kDevices = 12;
  constexpr int kEach = 10;
  // Sized before the threads start, and each thread touches only the element of its own index, so
  // no lock is needed and nothing is reallocated under them.
  std::vector<std::vector<long>> statuses(kDevices);
  std::vector<std::vector<std::string>> refused(kDevices);
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d) {
    devices.emplace_back([&, d] {
      for (int n = 0; n < kEach; ++n) {
        const std::string id = prefix + "-" + std::to_string(d) + "-" + std::to_string(n);
        std::vector<std::string> entries{entry(id, "k/" + id, "1")};
        // Only device 0 sends a bad entry, next to a good one in the same exchange. If it spoiled
        // more than itself, the good entry or another device's exchange would fail.
        if (d == 0) entries.push_back(entry(id + "-deep", "k/" + id, deep));
        const auto r = exchange("/api/competitions/c1/log", token, body(0, entries));
        statuses[d].push_back(r.status);
        if (r.status == 200) {
          for (const std::string& id : strings(*parse(r.body).find("refused"))) refused[d].push_back(id);
        }
      }
    });
  }
  for (auto& t : devices) t.join();
  std::vector<std::string> deep_ids;
  for (int n = 0; n < kEach; ++n) deep_ids.push_back(prefix + "-0-" + std::to_string(n) + "-deep");
  // Device 0 sends its exchanges one after another, so its refusals come back in that order: ten
  // ids, each ending in `-deep`.
  EXPECT_EQ(refused[0], deep_ids);
  for (int d = 0; d < kDevices; ++d) {
    EXPECT_EQ(statuses[d], std::vector<long>(kEach, 200)) << d;
    if (d > 0) {
      EXPECT_TRUE(refused[d].empty()) << d;
    }
  }
  auto c = state_->vault->lock();
  // 12 devices with 10 good entries each make 120; the ten deep ones are not stored.
  EXPECT_EQ(c->log.size(), std::size_t(kDevices * kEach));
  // The threads share one token and so one session, whose counter therefore holds the total and
  // shows that no concurrent update was lost.
  EXPECT_EQ(c->sessions.sessions.back().entriesWritten, std::uint64_t(kDevices * kEach));
}

TEST_F(LanDevices, ExchangeRefusalsComeBeforeTheSession) {
  const std::string desk = token_of(join("dsk234"));
  struct Case {
    std::string token;
    std::string path;
    std::string body;
    long status;
    std::string starts;
  };
  // The rows follow the order of the checks. A bad body gives 422 even without a token; then come
  // the missing session with 401, another competition with 404 and the wrong role with 403.
  // `[0,[]]` is the positional form of a body with `after` 0 and no entries, and it is accepted
  // like the named form.
  const Case cases[] = {
      {"", "/referee/c1/log", R"({"after":-1,"entries":[]})", 422, "Failed to deserialize"},
      {"", "/referee/c1/log", R"({"after":0})", 422, "Failed to deserialize"},
      {"", "/referee/c1/log", R"({"after":0,"entries":[{"id":"x"}]})", 422, "Failed to deserialize"},
      {"", "/referee/c1/log", R"([0,[]])", 401, problem("Sign in to the local server first")},
      {desk, "/referee/c1/log", R"([0,[]])", 200, R"({"devicePrefix":"acct.c-)"},
      {desk, "/referee/c2/log", R"([0,[]])", 404, R"({"gone":true})"},
      {desk, "/api/competitions/c1/log", R"([0,[]])", 403, problem("Not permitted for this role")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> headers{kJsonType};
    if (!c.token.empty()) headers.push_back("Authorization: Bearer " + c.token);
    auto r = request("POST", url(c.path), headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_TRUE(r.body.starts_with(c.starts)) << c.body << " -> " << r.body;
  }
}

TEST_F(LanDevices, PistesPushReachesFeedAndStreams) {
  auto manager = std::make_shared<LocalServerManager>();
  manager->with_state([&](std::optional<RunningLocalServer>& r) {
    r.emplace();
    r->state = state_;
  });
  state_->pistes.title = "Spring Open";
  auto feed = request("GET", url("/api/lan/competitions/c1/pistes"));
  EXPECT_EQ(feed.body, R"({"pistes":[],"title":"Spring Open"})");
  // The board changes with each push, so a cached copy must not be shown.
  EXPECT_EQ(feed.header("cache-control"), "no-store");
  http::testing::StreamClient stream(url("/api/lan/competitions/c1/pistes/stream"));
  ASSERT_TRUE(stream.wait_for("event: pistes\ndata: {\"pistes\":[],\"title\":\"Spring Open\"}\n\n"));

  // A push for a competition that is not hosted also returns "null", so the result does not tell
  // the caller that it was dropped.
  EXPECT_EQ(local_server_push_pistes(*manager, "c2", "Other", json::Array{1}), "null");
  EXPECT_EQ(local_server_push_pistes(*manager, "c1", "Hall A", json::Array{json::Object{{"piste", 1}}}), "null");
  EXPECT_TRUE(stream.wait_for("event: pistes\ndata: {\"pistes\":[{\"piste\":1}],\"title\":\"Hall A\"}\n\n"));
  EXPECT_EQ(request("GET", url("/api/lan/competitions/c1/pistes")).body,
            R"({"pistes":[{"piste":1}],"title":"Hall A"})");
  // The dropped push was made before the one for Hall A, which has already arrived; had it been
  // passed on, it would be in the received text by now.
  EXPECT_FALSE(stream.wait_for("Other", 1, 100ms)) << "another competition's push is dropped";
  EXPECT_EQ(request("GET", url("/api/lan/competitions/c2/pistes")).body, R"({"gone":true})");

  // Closed to the public: a session is needed.
  auto status = command(local_server_toggle_display_public(server_->runtime(), manager, false));
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(request("GET", url("/api/lan/competitions/c1/pistes")).status, 401);
  const std::string display = token_of(join("dsp234"));
  // The token may come in the query as well as in the Authorization header, which suits clients
  // that cannot set headers on an event stream.
  EXPECT_EQ(request("GET", url("/api/lan/competitions/c1/pistes?token=" + display)).status, 200);
  EXPECT_FALSE(state_->vault->lock()->sessions.displayPublic);
}

// A board let in by its session stops seeing the hall once the session is
// revoked, as a device's log stream does; one let in while the display was
// public has no session to lose.
TEST_F(LanDevices, APistesStreamEndsWhenTheSessionThatOpenedItIsRevoked) {
  auto manager = std::make_shared<LocalServerManager>();
  manager->with_state([&](std::optional<RunningLocalServer>& r) {
    r.emplace();
    r->state = state_;
  });
  const json::Value board = parse(join("dsp234").body);
  const std::string token(board.find("token")->as_string());
  const std::string peer(board.find("peerId")->as_string());
  const std::string other = token_of(join("dsp234"));
  http::testing::StreamClient in_public(url("/api/lan/competitions/c1/pistes/stream?token=" + token));
  // Waits until the stream has been let in. If the flag below changed first, the request would be
  // judged by its session and the case of a public display would be lost.
  ASSERT_TRUE(in_public.wait_for("event: pistes"));
  state_->vault->lock()->sessions.displayPublic = false;
  http::testing::StreamClient by_session(url("/api/lan/competitions/c1/pistes/stream?token=" + token));
  http::testing::StreamClient by_other(url("/api/lan/competitions/c1/pistes/stream?token=" + other));
  ASSERT_TRUE(by_session.wait_for("event: pistes"));
  // Both streams must be open before the revocation, or the server could refuse one at the door
  // where the test wants to see it ended.
  ASSERT_TRUE(by_other.wait_for("event: pistes"));

  ASSERT_TRUE(command(local_server_revoke_session(server_->runtime(), manager, peer)).has_value());
  EXPECT_TRUE(by_session.wait_for("event: revoked\ndata: {}\n\n"));
  EXPECT_TRUE(by_session.wait_ended());
  // Sent after the revocation, so its arrival on the other two streams proves that they are still
  // open.
  EXPECT_EQ(local_server_push_pistes(*manager, "c1", "Hall B", json::Array{}), "null");
  EXPECT_TRUE(by_other.wait_for("Hall B"));
  EXPECT_TRUE(in_public.wait_for("Hall B"));
  // in_public carries the revoked token, but the display was public when it opened, so it is not
  // tied to that session. Hall B came after the revocation, so a `revoked` event would already
  // have been received.
  EXPECT_EQ(in_public.received().find("revoked"), std::string::npos);
  EXPECT_EQ(request("GET", url("/api/lan/competitions/c1/pistes?token=" + token)).status, 401);
}

// The query is read before anything else: a repeated token is the query
// reader's refusal even for another competition; an empty bearer token is
// a token that matches nobody.
TEST_F(LanDevices, StreamRequestsReadTheirQueryFirst) {
  const std::string dup = "Failed to deserialize query string: duplicate field `token`";
  struct Case {
    std::string path;
    std::vector<std::string> headers;
    long status;
    std::string body;
  };
  // The first three rows name a competition that is not hosted and would give 404 if the query
  // were read later. With a single token the fourth does get 404, although the token is unknown,
  // so the competition is checked before the session. A scheme other than Bearer counts as no
  // token.
  const Case cases[] = {
      {"/api/lan/competitions/c2/stream?token=a&token=b", {}, 400, dup},
      {"/api/lan/competitions/c2/pistes/stream?token=a&token=b", {}, 400, dup},
      {"/api/lan/competitions/c2/pistes?token=a&token=b", {}, 400, dup},
      {"/api/lan/competitions/c2/stream?token=a", {}, 404, R"({"gone":true})"},
      {"/api/lan/competitions/c1/stream", {"Authorization: Bearer "}, 401, problem("Session expired or revoked")},
      {"/api/lan/competitions/c1/stream", {"Authorization: Basic x"}, 401, problem("Missing session token")},
  };
  for (const Case& c : cases) {
    auto r = request("GET", url(c.path), c.headers);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
}

TEST_F(LanDevices, RotationMakesTheOldCodesFail) {
  auto manager = std::make_shared<LocalServerManager>();
  // Asked before the manager has been given a running server, so the command fails with its own
  // message.
  EXPECT_EQ(command(local_server_rotate_codes(server_->runtime(), manager, std::nullopt, std::nullopt)).error(),
            "Local server is not running");
  manager->with_state([&](std::optional<RunningLocalServer>& r) {
    r.emplace();
    r->state = state_;
  });
  // A session made with the first desk code, used at the end to show that rotating codes does not
  // end sessions.
  const std::string kept = token_of(join("dsk234"));
  // One role: only its code changes.
  ASSERT_TRUE(command(local_server_rotate_codes(server_->runtime(), manager, "desk", std::nullopt)).has_value());
  EXPECT_EQ(join("dsk234").status, 401);
  // The organizer's code still works, so rotating the desk's left it alone.
  EXPECT_EQ(join("org234").status, 200);
  // A referee id nobody has gets a code it can join with.
  ASSERT_TRUE(command(local_server_rotate_codes(server_->runtime(), manager, "referee", "r9")).has_value());
  std::string r9;
  {
    auto c = state_->vault->lock();
    // Copied out, so that the lock is released before join() sends the code to the server.
    r9 = c->sessions.refereeCodes.at("r9");
  }
  EXPECT_EQ(parse(join(r9).body).find("official")->find("id")->as_string(), "r9");
  // "Desk" is no role: everything is replaced, and no two codes are equal.
  ASSERT_TRUE(command(local_server_rotate_codes(server_->runtime(), manager, "Desk", std::nullopt)).has_value());
  // These four failures and the earlier one with the old desk code make five, under the limit of
  // ten a minute, so the answers are still 401 and not 429.
  for (const char* old : {"ORG234", "DSP234", "REF111", "REF222"}) EXPECT_EQ(join(old).status, 401) << old;
  {
    auto c = state_->vault->lock();
    std::set<std::string> codes{c->sessions.joinCodes.organizer, c->sessions.joinCodes.desk,
                                c->sessions.joinCodes.display};
    for (const auto& [id, code] : c->sessions.refereeCodes) codes.insert(code);
    // A set drops duplicates, so its size equals the three role codes plus the referees' codes
    // only if no two are the same.
    EXPECT_EQ(codes.size(), 3 + c->sessions.refereeCodes.size());
  }
  // Sessions made with old codes stay.
  EXPECT_EQ(request("GET", url("/api/lan/referee/c1"), {"Authorization: Bearer " + kept}).status, 200);
}

TEST(SessionTokens, DeviceTokensAreKeptHashedAndTheHostsClear) {
  SessionStore store = new_session_store();
  Session host;
  host.token = std::string(64, 'h');
  host.isHost = true;
  Session phone;
  phone.token = std::string(64, 'p');  // from a file written before tokens were hashed
  store.sessions = {host, phone};
  // Converts clear tokens in place and passes over the host's session, whose token stays readable.
  hash_clear_device_tokens(store);
  EXPECT_EQ(store.sessions[0].token, std::string(64, 'h'));
  EXPECT_TRUE(store.sessions[1].token.starts_with("sha256:"));
  EXPECT_EQ(store.sessions[1].token.size(), 7u + 64u);
  // Run again on the same store: a token already hashed must be recognised, or hashing the hash
  // would lock the device out.
  hash_clear_device_tokens(store);
  EXPECT_EQ(store.sessions[1].token, hash_session_token(std::string(64, 'p'))) << "hashed once";
  struct Case {
    std::string stored;
    std::string presented;
    bool matches;
  };
  // A clear stored token is compared as it stands, so its hash does not match it. A hashed one is
  // matched by hashing what was presented, so presenting the stored text itself fails, as do a
  // token one character short and an empty one.
  const Case cases[] = {
      {std::string(64, 'h'), std::string(64, 'h'), true},
      {std::string(64, 'h'), hash_session_token(std::string(64, 'h')), false},
      {store.sessions[1].token, std::string(64, 'p'), true},
      {store.sessions[1].token, store.sessions[1].token, false},  // the hash itself lets no one in
      {store.sessions[1].token, std::string(63, 'p'), false},
      {store.sessions[1].token, "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(session_token_matches(c.stored, c.presented), c.matches) << c.presented;
}

// Devices read the reply by name, but its bytes are the canonical text:
// members in key order, each entry's too, the value as it was stored.
TEST(ExchangeReply, IsWrittenInKeyOrderWithTheValueAsStored) {
  const ExchangeReply reply{{Entry{"d/2",
                                   "k",
                                   json::RawJson::from_canonical(R"({"a":[1.5,"\u00e9"],"b":null})"),
                                   {"d/1", "x/9"},
                                   "2026-03-14T09:00:00Z"}},
                            {"e1"},
                            7,
                            {"p/3"},
                            {},
                            {}};
  EXPECT_EQ(json::canonical_record_text(reply),
            R"({"entries":[{"at":"2026-03-14T09:00:00Z","id":"d/2","key":"k","replaces":["d/1","x/9"],)"
            R"("value":{"a":[1.5,"\u00e9"],"b":null}}],"events":["e1"],"next":7,"refused":["p/3"]})");
}

}  // namespace
}  // namespace vanto

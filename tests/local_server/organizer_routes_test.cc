// An organizer device's competition routes on a real server on 127.0.0.1:
// the read routes it runs the web application on, and the forms (sent by
// libcurl's mime API, as `curl -F` sends them) that add an event or change
// its age category, with what they queue in meta.json and the Meta event.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "common/json/document.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "local_server/event_identity.h"
#include "local_server/hosted_lan_test.h"
#include "local_server/session_create.h"
#include "local_server/uuid.h"
#include "vault/competition_meta.h"

namespace vanto {
namespace {

using testing::kJsonType;
using testing::parse;
using testing::problem;
namespace fs = std::filesystem;
using http::testing::FormField;
using http::testing::Reply;
using http::testing::request;
using namespace std::chrono_literals;

std::string compact(const json::Value& v) { return json::to_compact(v); }

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The categories in the order the competition route must send them. The reply is compared as text,
// so a change of order or spelling here fails the test.
const std::string kCategories =
    R"(["Senior","Junior","Cadet","Under 15","Under 14","Under 13","Under 12","Under 11","Under 10","Under 9",)"
    R"("Veteran","Veteran 40","Veteran 50","Veteran 60","Veteran 70","Novice","Open"])";

// Starts each test with c1 hosted at metaVersion 1, an empty queue of operations, five entries in
// its event list and one signed-in session for each role in the constructor's list. Tests change
// the competition through requests, or directly under the vault lock, and compare the reply with
// memory, with meta.json and with the notifications collected in notified_.
class OrganizerRoutes : public testing::HostedLanTest {
 protected:
  OrganizerRoutes() {
    open("c2");  // exists in the vault, but is not hosted
    {
      // The lock lives just as long as this block, so it is released before serve() lets requests
      // in that need the same competition.
      auto c = state_->vault->lock();
      c->meta.competitionId = "c1";
      c->meta.hostAccount = "acct";
      c->meta.competition = json::Object{{"name", "Spring Open"}, {"zone", json::Array{1, 2}}};
      // Usable events stand beside a bare number, an object whose id is a number, and a second
      // object with the id e1. The routes have to pass over the odd ones and still hand them back
      // unchanged. Tests use the positions: index 0 is the first e1 and index 4 the second.
      c->meta.events = {
          json::Object{{"category", "Senior"}, {"gender", "men"}, {"id", "e1"}, {"weapon", "foil"}, {"x", 1}},
          json::Value(3),
          json::Object{{"id", 4}},
          json::Object{{"category", "Cadet"},
                       {"format", "team_relay"},
                       {"gender", "women"},
                       {"id", "e2"},
                       {"mode", "seated"},
                       {"weapon", "sabre"}},
          json::Object{{"id", "e1"}, {"second", true}},
      };
      c->meta.organisers = {json::Object{{"id", "o1"}, {"role", "chief"}}};
      c->meta.referees = {json::Object{{"id", "r1"}, {"name", "Ada"}}};
      for (Role role : {Role::organizer, Role::desk, Role::referee, Role::display, Role::captain}) {
        tokens_[role] = create_session(c->sessions, "acct", role, "", std::nullopt).token;
      }
      // Some tests read meta.json before any request has changed something, so the file must exist
      // from the start.
      EXPECT_TRUE(write_meta_json(c->folder, c->meta).has_value());
    }
    serve();
  }

  std::string bearer(Role role) { return "Authorization: Bearer " + tokens_[role]; }
  Reply get(std::string_view path, Role role = Role::organizer) { return request("GET", url(path), {bearer(role)}); }
  Reply post(const std::vector<FormField>& fields, std::string_view path = "/api/competitions/c1") {
    return http::testing::post_form(url(path), fields, {bearer(Role::organizer)});
  }

  // meta.json as it is on disk.
  json::Value meta_on_disk() {
    // The lock is a temporary that ends with this statement, so it covers finding the folder and
    // opening the file but not the reading below.
    std::ifstream file(state_->vault->lock()->folder / "meta.json");
    return parse(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
  }
  // Returns a reference into `meta`, which must outlive its use. A temporary may be passed only
  // when the result is used up in the same expression, as in disk_ops(meta_on_disk()).size(). The
  // key must be present, because the result of find() is dereferenced unchecked.
  const json::Array& disk_ops(const json::Value& meta) { return meta.find("pendingMetaOps")->as_array(); }

  std::map<Role, std::string> tokens_;
};

TEST_F(OrganizerRoutes, ReadRoutesAnswerTheStoredMetadataAsItIs) {
  const std::string competition = R"({"name":"Spring Open","zone":[1,2]})";
  const std::string events =
      R"([{"category":"Senior","gender":"men","id":"e1","weapon":"foil","x":1},3,{"id":4},)"
      R"({"category":"Cadet","format":"team_relay","gender":"women","id":"e2","mode":"seated","weapon":"sabre"},)"
      R"({"id":"e1","second":true}])";
  const std::string referees = R"([{"id":"r1","name":"Ada"}])";
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  // Bodies are compared as whole text, so the order of the keys counts too. The two kinds of 404
  // differ: an event that isn't found in the hosted competition gives an empty object, while c2,
  // which isn't hosted, gives "gone" for itself and for its events.
  const Case cases[] = {
      {"/api/competitions", 200, R"({"competitions":[)" + competition + R"(],"refereeing":[]})"},
      {"/api/competitions/c1", 200,
       R"({"categories":)" + kCategories + R"(,"competition":)" + competition + R"(,"events":)" + events +
           R"(,"organisers":[{"id":"o1","role":"chief"}],"referees":)" + referees + "}"},
      // Two events share "e1": the first in list order answers.
      {"/api/competitions/c1/events/e1", 200,
       R"({"bf":false,"competition":)" + competition +
           R"(,"event":{"category":"Senior","gender":"men","id":"e1","weapon":"foil","x":1},"events":)" + events +
           R"(,"referees":)" + referees + "}"},
      {"/api/competitions/c1/events/e2", 200,
       R"({"bf":false,"competition":)" + competition +
           R"(,"event":{"category":"Cadet","format":"team_relay","gender":"women","id":"e2","mode":"seated",)"
           R"("weapon":"sabre"},"events":)" +
           events + R"(,"referees":)" + referees + "}"},
      {"/api/competitions/c1/events/4", 404, "{}"},  // an id that is a number is no match
      {"/api/competitions/c1/events/e9", 404, "{}"},
      {"/api/competitions/c2", 404, R"({"gone":true})"},
      {"/api/competitions/c2/events/e1", 404, R"({"gone":true})"},
      {"/api/venues", 200, R"({"venues":[]})"},
  };
  for (const Case& c : cases) {
    const Reply r = get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_EQ(r.header("content-type"), "application/json") << c.path;
  }
}

TEST_F(OrganizerRoutes, EveryRouteRefusesOtherRolesAndNoSessionBeforeLookingAtTheId) {
  const std::string paths[] = {"/api/competitions", "/api/competitions/c1", "/api/competitions/c2",
                               "/api/competitions/c1/events/e1", "/api/venues"};
  // c2 is in the list because it isn't hosted. A wrong role gets 403 for it and a missing session
  // 401, not the 404 an organizer would see, so the id plays no part until the session has passed.
  for (const std::string& path : paths) {
    for (Role role : {Role::desk, Role::referee, Role::display, Role::captain}) {
      const Reply r = get(path, role);
      EXPECT_EQ(r.status, 403) << path << " " << role_wire_name(role);
      EXPECT_EQ(r.body, problem("Not permitted for this role")) << path;
    }
    const Reply none = request("GET", url(path));
    EXPECT_EQ(none.status, 401) << path;
    EXPECT_EQ(none.body, problem("Sign in to the local server first")) << path;
    // This token belongs to no session. It gets another message than a request without a token,
    // which is told to sign in first.
    const Reply stale = request("GET", url(path), {"Authorization: Bearer " + std::string(64, 'a')});
    EXPECT_EQ(stale.body, problem("Session expired or revoked")) << path;
  }
  // The form route is gated the same way once its body is a form.
  const std::vector<FormField> add = {{"action", "add"}, {"weapon", "foil"}, {"gender", "men"}, {"category", "U9"}};
  // The form is complete, so a refusal here can come only from the session. The organizer's post
  // to c2 further down passes that gate and is told the competition is gone.
  const Reply desk = http::testing::post_form(url("/api/competitions/c1"), add, {bearer(Role::desk)});
  EXPECT_EQ(desk.status, 403);
  EXPECT_EQ(desk.body, problem("Not permitted for this role"));
  EXPECT_EQ(http::testing::post_form(url("/api/competitions/c1"), add).status, 401);
  EXPECT_EQ(post(add, "/api/competitions/c2").body, R"({"gone":true})");
  EXPECT_TRUE(state_->vault->lock()->meta.pendingMetaOps.empty());
}

TEST_F(OrganizerRoutes, AnAddQueuesTheNewEventAndTellsTheLanAndThePage) {
  // Waiting for the first log event makes sure the stream is connected before the add is sent.
  // Otherwise the meta event could go out before anyone listens, and the wait at the end would
  // fail.
  http::testing::StreamClient stream(url("/api/lan/competitions/c1/stream?token=" + tokens_[Role::desk]));
  ASSERT_TRUE(stream.wait_for("event: log\n"));

  const Reply r = post({{"action", "add"},
                        {"weapon", "epee"},
                        {"gender", "women"},
                        {"category", "\t U20 \xc2\xa0"},  // trimmed of Unicode white space
                        {"participants", "team"},
                        {"format", "best_of_9"},
                        {"mode", "seated"},
                        {"colour", "red"}});
  ASSERT_EQ(r.status, 200) << r.body;
  const json::Value reply = parse(r.body);
  const std::string id(reply.find("id")->as_string());
  EXPECT_EQ(r.body, R"({"done":"added","id":")" + id + R"("})");
  EXPECT_TRUE(has_uuid_layout(id));
  // In the 8-4-4-4-12 layout the version digit opens the third group, at index 8 + 1 + 4 + 1 = 14.
  EXPECT_EQ(id[14], '4') << id;

  // What is stored differs from what was sent: the category is trimmed, the unknown field colour
  // is dropped, and "uploaded" is added as false along with the id.
  const std::string event = R"({"category":"U20","format":"best_of_9","gender":"women","id":")" + id +
                            R"(","mode":"seated","participants":"team","uploaded":false,"weapon":"epee"})";
  const json::Value disk = meta_on_disk();
  EXPECT_EQ(*disk.find("metaVersion"), json::Value(2));
  EXPECT_EQ(compact(disk.find("events")->as_array().back()), event);
  ASSERT_EQ(disk_ops(disk).size(), 1u);
  // The queued operation carries the same event as the list does, under an id of its own that must
  // not be the event's id.
  const json::Value& op = disk_ops(disk)[0];
  EXPECT_EQ(op.find("kind")->as_string(), "add_event");
  EXPECT_EQ(compact(*op.find("payload")), event);
  EXPECT_TRUE(has_uuid_layout(op.find("id")->as_string()));
  EXPECT_NE(op.find("id")->as_string(), id);
  EXPECT_EQ(state_->vault->lock()->meta.pendingMetaOps.size(), 1u) << "memory and disk agree";

  // The stream is told the new version and not the event itself. The page gets a single "meta"
  // notification for the add.
  EXPECT_TRUE(stream.wait_for("event: meta\ndata: {\"metaVersion\":2}\n\n"));
  EXPECT_EQ(notified_, std::vector<std::string>{"meta"});
  EXPECT_EQ(get("/api/competitions/c1/events/" + id).status, 200);
}

TEST_F(OrganizerRoutes, AddsAcceptedAndRefused) {
  const std::string choose = problem("Choose weapon, gender and age category");
  const std::string duplicate = problem("This competition already has that event");
  const std::string gone = problem("That event is no longer in this competition.");
  // Expected for an action the route doesn't take. The name is matched with its letter case, so
  // "ADD" ends here just as "modify" does.
  const std::string needs_host = problem("This action requires a connection to vanto on the host laptop");
  struct Case {
    std::vector<FormField> extra;  // beside action add, foil, men
    std::string body;              // "added" for a 200 add
    std::string category = {};     // stored, when added
  };
  // The limit of 40 counts letters and not bytes: these 80 bytes are accepted, and one more letter
  // is refused.
  const std::string e40 = repeat("\xc3\xa9", 40);  // 40 letters, 80 bytes
  // The cases run in order against one competition, and later ones rely on earlier ones. The
  // Senior sparring event is added once and refused the second time. The Senior team event is
  // stored without a format, which counts as a team relay, so the later case that asks for
  // team_relay is a duplicate of it.
  const Case cases[] = {
      {{{"category", repeat("a", 40)}}, "added", repeat("a", 40)},
      {{{"category", repeat("b", 41)}}, choose},
      {{{"category", e40}}, "added", e40},
      {{{"category", repeat("\xc3\xa9", 41)}}, choose},
      {{{"category", "\xe5\xb0\x91\xe5\xb9\xb4 \xf0\x9f\xa4\xba"}},
       "added",
       "\xe5\xb0\x91\xe5\xb9\xb4 \xf0\x9f\xa4\xba"},
      {{{"category", "   "}}, choose},
      {{}, choose},
      // e1 is foil, men, Senior, individual standard; the mode does not count.
      {{{"category", "Senior"}, {"mode", "seated"}}, duplicate},
      {{{"category", "Senior"}, {"format", "individual"}}, duplicate},
      {{{"category", "Senior"}, {"format", "sparring"}}, "added", "Senior"},
      {{{"category", "Senior"}, {"format", "sparring"}}, duplicate},
      {{{"category", "Senior"}, {"participants", "team"}}, "added", "Senior"},
      // A repeated field keeps its last value.
      {{{"category", "U9"}, {"category", "Senior"}, {"participants", "team"}, {"format", "team_relay"}}, duplicate},
      {{{"category", "U9"}, {"weapon", "Foil"}}, choose},
      {{{"category", "U9"}, {"gender", "woman"}}, choose},
      {{{"category", "U9"}, {"action", "ADD"}}, needs_host},
      {{{"category", "U9"}, {"action", "modify"}}, needs_host},
  };
  std::size_t queued = 0;
  for (const Case& c : cases) {
    // The fields of the case go after the basic ones. As the last value of a repeated field wins,
    // a case can replace one of them, as "Foil" does with "foil".
    std::vector<FormField> fields = {{"action", "add"}, {"weapon", "foil"}, {"gender", "men"}};
    fields.insert(fields.end(), c.extra.begin(), c.extra.end());
    const Reply r = post(fields);
    const std::string what = c.extra.empty() ? "(no category)" : c.extra[0].value;
    if (c.body == "added") {
      ASSERT_EQ(r.status, 200) << what << r.body;
      ++queued;
      const json::Value disk = meta_on_disk();
      // Has to stop the test on a mismatch, because the next line takes the last operation and
      // there might be none.
      ASSERT_EQ(disk_ops(disk).size(), queued) << what;
      const json::Value& payload = *disk_ops(disk).back().find("payload");
      EXPECT_EQ(payload.find("category")->as_string(), c.category) << what;
      EXPECT_EQ(r.body, R"({"done":"added","id":")" + std::string(payload.find("id")->as_string()) + R"("})");
    } else {
      EXPECT_EQ(r.status, 400) << what;
      EXPECT_EQ(r.body, c.body) << what;
      EXPECT_EQ(disk_ops(meta_on_disk()).size(), queued) << what << ": nothing queued";
    }
  }
  // Five cases are added, so the version ends at 6 and the page has been notified five times.
  // Refused forms raise neither number.
  EXPECT_EQ(state_->vault->lock()->meta.metaVersion, 1 + queued);
  EXPECT_EQ(notified_, std::vector<std::string>(queued, "meta"));
}

TEST_F(OrganizerRoutes, ASuppliedEventIdIsKeptOnlyWhenItIsAnUnusedUuid) {
  const std::string fresh = "0F8fAD5b-d9cb-469f-a165-70867728950e";
  struct Case {
    std::string id;
    bool kept;
  };
  // An id that can't be used doesn't fail the add; the event gets a new one instead. The second
  // case repeats the first, whose id is taken by then. Among the others are ids of 35 and 37
  // characters, and one of the right length whose first dash is one place too far on. The first id
  // keeps its mixed letter case.
  const Case cases[] = {
      {fresh, true},
      {fresh, false},  // now taken
      {"e1", false},
      {repeat("x", 36), false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950ef", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each add a category of its own, from "Open 1" to "Open 8", so none is
    // refused as a duplicate and the id alone decides the outcome.
    const Reply r = post({{"action", "add"},
                          {"weapon", "sabre"},
                          {"gender", "mixed"},
                          {"category", "Open " + std::to_string(++n)},
                          {"id", c.id}});
    ASSERT_EQ(r.status, 200) << c.id << r.body;
    const std::string id(parse(r.body).find("id")->as_string());
    if (c.kept) {
      EXPECT_EQ(id, c.id);
    } else {
      EXPECT_NE(id, c.id);
      EXPECT_TRUE(has_uuid_layout(id)) << id;
    }
  }
}

TEST_F(OrganizerRoutes, RenamesChangeOnlyTheCategory) {
  const std::string changed = R"({"done":"changed"})";
  const std::string give = problem("Give the age category");
  const std::string duplicate = problem("This competition already has that event");
  const std::string gone = problem("That event is no longer in this competition.");
  {
    auto c = state_->vault->lock();
    // Spells out the participants that e1 leaves to the default. Both come out as individual
    // standard, so renaming e1 to Veteran has to be seen as a duplicate. It is appended, which
    // leaves the indexes of the other events as they were.
    c->meta.events.push_back(json::Object{
        {"category", "Veteran"}, {"gender", "men"}, {"id", "e3"}, {"participants", "individual"}, {"weapon", "foil"}});
  }
  struct Case {
    std::string id;
    std::string category;
    std::string body;
    std::string stored = {};  // e.g. "e1 U17"; empty: nothing queued
  };
  const std::string e40 = repeat("\xc3\xa9", 40);
  // The renames build on each other. e3 may be given the category it already has, since an event
  // is no duplicate of itself, and that still queues an operation. e2 may become Veteran too,
  // because its weapon, gender and format differ from those of e3.
  const Case cases[] = {
      {"e1", "  U17 ", changed, "U17"},
      {"e1", repeat("a", 40), changed, repeat("a", 40)},
      {"e1", repeat("a", 41), give},
      {"e1", e40, changed, e40},
      {"e1", repeat("\xc3\xa9", 41), give},
      {"e9", "", give},  // the category is tested before the event is looked up
      {"e9", "U17", gone},
      {"", "U17", gone},
      {"e1", "Veteran", duplicate},  // e3 is foil men Veteran individual standard too
      {"e3", "Veteran", changed, "Veteran"},
      {"e2", "Veteran", changed, "Veteran"},  // sabre women team relay
  };
  std::size_t queued = 0;
  for (const Case& c : cases) {
    const std::uint64_t version_before = state_->vault->lock()->meta.metaVersion;
    // Each rename also sends a weapon, which must have no effect. The check on the first event
    // after the loop finds it still at foil.
    const Reply r = post({{"action", "rename"}, {"id", c.id}, {"category", c.category}, {"weapon", "epee"}});
    EXPECT_EQ(r.body, c.body) << c.id << " " << c.category;
    EXPECT_EQ(r.status, c.body == changed ? 200 : 400) << c.id;
    const json::Value disk = meta_on_disk();
    // An empty expected category marks a refused rename. The queue and the version must then be as
    // before, and there is no new operation to look at.
    if (c.stored.empty()) {
      EXPECT_EQ(disk_ops(disk).size(), queued) << c.id << " " << c.category << ": nothing queued";
      EXPECT_EQ(state_->vault->lock()->meta.metaVersion, version_before);
      continue;
    }
    ++queued;
    ASSERT_EQ(disk_ops(disk).size(), queued);
    const json::Value& op = disk_ops(disk).back();
    EXPECT_EQ(op.find("kind")->as_string(), "rename_event");
    // The operation holds the category after trimming, so "  U17 " is queued as "U17", together
    // with the id and nothing else.
    EXPECT_EQ(compact(*op.find("payload")), compact(json::Object{{"category", c.stored}, {"id", c.id}}));
    EXPECT_EQ(*disk.find("metaVersion"), json::Value(version_before + 1));
  }
  // Only "category" of the first e1 changed; its other keys and the second
  // e1 stayed.
  const json::Value final_meta = meta_on_disk();
  const json::Array& events = final_meta.find("events")->as_array();
  // The last rename of e1 that was accepted is the one to forty two-byte letters. The later one to
  // Veteran was refused and left no trace.
  EXPECT_EQ(compact(events[0]), R"({"category":")" + e40 + R"(","gender":"men","id":"e1","weapon":"foil","x":1})");
  EXPECT_EQ(compact(events[4]), R"({"id":"e1","second":true})");
  EXPECT_EQ(notified_, std::vector<std::string>(queued, "meta"));
}

TEST_F(OrganizerRoutes, ABodyThatIsNotAWholeFormChangesNothing) {
  const std::string type = "Content-Type: multipart/form-data; boundary=XyZ";
  const std::string whole =
      "--XyZ\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\nadd\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"weapon\"\r\n\r\nfoil\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"gender\"\r\n\r\nmen\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"category\"\r\n\r\nU11\r\n--XyZ--\r\n";
  // The closing boundary "--XyZ--" with its line end is 9 bytes long, so the first cut still holds
  // all four fields in full and is refused just for the missing end. The last cut stops right
  // after the text U11, with no line end or boundary behind it.
  const std::string cuts[] = {
      whole.substr(0, whole.size() - 9),                 // before the closing boundary
      whole.substr(0, whole.find("name=\"category\"")),  // inside a part's headers
      whole.substr(0, whole.rfind("U11") + 3),           // inside the last field
  };
  for (const std::string& body : cuts) {
    const Reply r = request("POST", url("/api/competitions/c1"), {type, bearer(Role::organizer)}, body);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_TRUE(r.body.starts_with("Failed to read the multipart body: ")) << r.body;
  }
  // Not a form at all: refused before the session is looked at.
  for (const std::string& other :
       {std::string("Content-Type: application/json"), std::string("Content-Type: application/x-www-form-urlencoded"),
        std::string("Content-Type: multipart/form-data")}) {
    // No session is sent, yet the answer is about the form and not a 401. The third type is
    // multipart but names no boundary, and it gets the same answer as the types that aren't
    // multipart.
    const Reply r = request("POST", url("/api/competitions/c1"), {other}, R"({"action":"add"})");
    EXPECT_EQ(r.status, 400) << other;
    EXPECT_EQ(r.body, "Invalid `boundary` for `multipart/form-data` request") << other;
  }
  EXPECT_TRUE(disk_ops(meta_on_disk()).empty());
  EXPECT_EQ(state_->vault->lock()->meta.metaVersion, 1u);
  EXPECT_TRUE(notified_.empty());

  // The same form whole is applied.
  const Reply r = request("POST", url("/api/competitions/c1"), {type, bearer(Role::organizer)}, whole);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(disk_ops(meta_on_disk()).size(), 1u);
}

TEST_F(OrganizerRoutes, AFailedWriteKeepsTheChangeInMemoryAndTellsNobody) {
  const fs::path meta = state_->vault->lock()->folder / "meta.json";
  fs::remove(meta);
  // With a folder that isn't empty in the place of meta.json, the write can't succeed.
  fs::create_directories(meta / "x");
  const Reply r = post({{"action", "add"}, {"weapon", "foil"}, {"gender", "men"}, {"category", "U13"}});
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.starts_with(R"({"problem":"Could not persist metadata: )")) << r.body;
  EXPECT_EQ(diag_records("local_server_save_meta_failed").size(), 1u);
  EXPECT_TRUE(notified_.empty());
  {
    // A block of its own, so that the lock is gone before the next request needs the competition.
    auto c = state_->vault->lock();
    // The add was answered with 500, but its version and its operation stay in memory.
    EXPECT_EQ(c->meta.metaVersion, 2u);
    EXPECT_EQ(c->meta.pendingMetaOps.size(), 1u);
  }
  // The next write carries it to disk.
  fs::remove_all(meta);
  ASSERT_EQ(post({{"action", "rename"}, {"id", "e1"}, {"category", "U15"}}).status, 200);
  // Version 3 and two operations: the add that wasn't saved earlier and the rename. The single
  // notification below belongs to the rename.
  const json::Value disk = meta_on_disk();
  EXPECT_EQ(*disk.find("metaVersion"), json::Value(3));
  EXPECT_EQ(disk_ops(disk).size(), 2u);
  EXPECT_EQ(notified_, std::vector<std::string>{"meta"});
}

TEST(EventFormat, FormsNormalizeByTheFirstRuleThatApplies) {
  using O = std::optional<std::string_view>;
  struct Case {
    O mode, participants, format;
    std::string expected;  // mode participants format
  };
  // The format can overrule the participants: individual with team_relay becomes a team relay, and
  // team with individual becomes individual standard. Otherwise the participants limit the format,
  // so team with sparring falls back to relay. Without participants the format picks them, as
  // best_of_9 gives a team. The team_ prefix is dropped, so team_bucs_3w becomes bucs_3w. Letter
  // case counts: "Seated" and "Relay" aren't recognised and give the defaults.
  const Case cases[] = {
      {O(), O(), O(), "standing individual standard"},
      {"seated", O(), O(), "seated individual standard"},
      {"Seated", O(), O(), "standing individual standard"},
      {O(), "individual", "team_relay", "standing team relay"},
      {O(), "team", "individual", "standing individual standard"},
      {O(), "team", "sparring", "standing team relay"},
      {O(), "team", "winton_6w", "standing team winton_6w"},
      {O(), "team", O(), "standing team relay"},
      {O(), "individual", "sparring", "standing individual sparring"},
      {O(), "individual", "relay", "standing individual standard"},
      {O(), O(), "best_of_9", "standing team best_of_9"},
      {O(), "duo", "relay", "standing team relay"},
      {O(), O(), "sparring", "standing individual sparring"},
      {O(), O(), "Relay", "standing individual standard"},
      {O(), O(), "team_bucs_3w", "standing team bucs_3w"},
  };
  for (const Case& c : cases) {
    const EventFormat f = parse_event_format(c.mode, c.participants, c.format);
    EXPECT_EQ(f.mode + " " + f.participants + " " + f.format, c.expected)
        << c.mode.value_or("-") << "/" << c.participants.value_or("-") << "/" << c.format.value_or("-");
  }
}

TEST(EventIds, FreshUuidsAreVersionFourInTheirLayout) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid_v4();
    ASSERT_TRUE(has_uuid_layout(id)) << id;
    // has_uuid_layout() says nothing about letter case, so it is checked here that new ids are in
    // lower case.
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
    EXPECT_EQ(id[14], '4') << id;
    // The fourth group starts at index 19, and its first digit carries the variant, which for
    // these UUIDs is 8, 9, a or b.
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    seen.insert(id);
  }
  // The set drops repeated values, so a size of 200 means that no two ids were equal.
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace vanto

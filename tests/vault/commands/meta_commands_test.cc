/*
 * Checks how metadata sent by a page is merged into a competition's stored metadata, and how
 * permissions are set on the hosted one. The first tests call apply_competition_meta on a locked
 * state; later ones go through vault_sync_meta, which brings fewer members, and
 * local_server_set_permissions, which follows different rules for empty values. Two questions
 * recur: which stored members survive an incoming value, and what is left in memory and on disk
 * when a write fails. Write failures are made by block(), which puts a directory in the file's
 * place.
 */
#include "vault/commands/meta_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/json/document.h"
#include "local_server/permission_commands.h"
#include "vault/commands/command_test.h"

namespace vanto {
namespace {

using testing::read_all;
namespace fs = std::filesystem;

// The tag sets two copies of one event apart, so a test can tell whether the stored or the
// incoming copy came through.
json::Value ev(const char* id, const char* tag) { return json::Object{{"id", id}, {"v", tag}}; }

// The event is named by the id inside the payload; the operation's own id is different, "op-e2"
// for e2, so a match can only come from the payload.
PendingMetaOp op(const char* kind, const char* payload_id) {
  return PendingMetaOp{std::string("op-") + payload_id, kind, json::Object{{"id", payload_id}}};
}

// Bad text marks the test as failed and yields a default value, so the caller can go on without
// dereferencing a missing result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

class VaultCommandsMeta : public testing::CommandTest {
 protected:
  // The inner folder keeps the directory from being empty, so it cannot be replaced by a file or
  // taken away with a plain remove; tests that want writing to work again call remove_all. A
  // missing file is fine, as fs::remove then does nothing.
  void block(const fs::path& p) {
    fs::remove(p);
    fs::create_directories(p / "x");
  }
  // Returns a copy, so the result can be compared later without holding the state.
  LocalServerMeta stored_meta() { return open("c1")->lock()->meta; }
};

// The merged list is the incoming one in its own order, followed by stored events that have a
// queued add_event and are absent from it. With e1 and e2 stored, e2 queued and a new e1 coming
// in, the result is the new e1 and then the old e2. An empty incoming list is the exception: it
// keeps all stored events, queued or not.
TEST_F(VaultCommandsMeta, EventsMergeKeepsEventsAddedOnTheLanOnly) {
  struct Case {
    const char* name;
    std::vector<json::Value> stored;
    std::vector<PendingMetaOp> pending;
    std::vector<json::Value> incoming;
    std::vector<json::Value> merged;
  };
  const Case cases[] = {
      {"pending add survives",
       {ev("e1", "old"), ev("e2", "old")},
       {op("add_event", "e2")},
       {ev("e1", "new")},
       {ev("e1", "new"), ev("e2", "old")}},
      {"without a pending add the page's list wins",
       {ev("e1", "old"), ev("e2", "old")},
       {},
       {ev("e1", "new")},
       {ev("e1", "new")}},
      {"an incoming copy replaces it",
       {ev("e1", "old"), ev("e2", "old")},
       {op("add_event", "e2")},
       {ev("e2", "new"), ev("e1", "new")},
       {ev("e2", "new"), ev("e1", "new")}},
      {"other kinds do not count",
       {ev("e1", "old"), ev("e2", "old")},
       {op("rename_event", "e2")},
       {ev("e1", "new")},
       {ev("e1", "new")}},
      {"an empty list changes nothing", {ev("e1", "old"), ev("e2", "old")}, {}, {}, {ev("e1", "old"), ev("e2", "old")}},
      {"incoming events without an id stay in place",
       {ev("e2", "old")},
       {op("add_event", "e2")},
       {parse(R"({"name":"x"})")},
       {parse(R"({"name":"x"})"), ev("e2", "old")}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own competition, m0, m1 and so on, so nothing carries over from the case
    // before.
    auto vault = open("m" + std::to_string(n++));
    auto state = vault->lock();
    state->meta.events = c.stored;
    state->meta.pendingMetaOps = c.pending;
    LocalServerMeta incoming;
    incoming.events = c.incoming;
    ASSERT_TRUE(apply_competition_meta(*state, incoming));
    EXPECT_EQ(state->meta.events, c.merged);
    // The merge reads the queue to decide what to keep but does not consume it, even when the
    // incoming list already contains the queued event.
    EXPECT_EQ(state->meta.pendingMetaOps, c.pending);
  }
}

// A record is taken only if it is an object whose name is a non-empty string; a number, a bare
// string or null leaves the stored one alone. The stored record equals none of the incoming ones,
// so equality after the merge can only mean that it was replaced.
TEST_F(VaultCommandsMeta, CompetitionRecordNeedsANonEmptyName) {
  struct Case {
    const char* incoming;
    bool replaces;
  };
  const Case cases[] = {
      {R"({"name":"Open 2026","city":"Ghent"})", true},
      {R"({"city":"Ghent"})", false},
      {R"({"name":""})", false},
      {R"({"name":5})", false},
      {R"("Open 2026")", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    auto state = open("c1")->lock();
    state->meta.competition = json::Object{{"id", "c1"}};
    LocalServerMeta incoming;
    incoming.competition = parse(c.incoming);
    ASSERT_TRUE(apply_competition_meta(*state, incoming));
    EXPECT_EQ(state->meta.competition == incoming.competition, c.replaces) << c.incoming;
  }
}

// An empty member means nothing was sent, so it leaves the stored value, while a non-empty one
// replaces the whole member without combining the two. The version goes up by one per merge, to 2
// here, even when the merge brings nothing else.
TEST_F(VaultCommandsMeta, EmptyIncomingMembersNeverWipeStoredOnes) {
  LocalServerMeta full = default_local_server_meta("c1");
  full.organisers = {parse(R"({"id":"o1"})")};
  full.referees = {parse(R"({"id":"r1"})")};
  full.payments = parse(R"({"fee":10})");
  full.screens = {parse(R"({"id":"s1"})")};
  full.refereePermissions = {{"r1", RefereeAllowlist{{"k"}, {}}}};
  full.captainPermissions = {{"e1:t1", CaptainAllowlist{{"k"}}}};
  full.hostAccount = "acct";
  full.pendingMetaOps = {op("add_event", "e9")};

  auto state = open("c1")->lock();
  state->meta = full;
  LocalServerMeta ignored;  // empty members; its own version, id, metaVersion and queue count for nothing
  ignored.competitionId = "other";
  ignored.metaVersion = 99;
  ignored.version = 7;
  ignored.pendingMetaOps = {op("add_event", "zz")};
  auto version = apply_competition_meta(*state, ignored);
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, 2u);
  LocalServerMeta expected = full;
  expected.metaVersion = 2;
  EXPECT_EQ(state->meta, expected);

  LocalServerMeta other;
  other.organisers = {parse(R"({"id":"o2"})")};
  other.referees = {parse(R"({"id":"r2"})"), parse(R"({"id":""})")};
  // An empty object still counts as payments being sent, unlike an empty list or map, so it
  // replaces the stored fee of 10.
  other.payments = json::Object{};
  other.screens = {parse(R"({"id":"s2"})")};
  other.refereePermissions = {{"r2", RefereeAllowlist{}}};
  other.captainPermissions = {{"e1:t2", CaptainAllowlist{}}};
  other.hostAccount = "acct2";
  ASSERT_EQ(apply_competition_meta(*state, other), 3u);
  EXPECT_EQ(state->meta.organisers, other.organisers);
  EXPECT_EQ(state->meta.referees, other.referees);
  EXPECT_EQ(state->meta.payments, json::Value(json::Object{}));
  EXPECT_EQ(state->meta.screens, other.screens);
  EXPECT_EQ(state->meta.refereePermissions, other.refereePermissions);
  EXPECT_EQ(state->meta.captainPermissions, other.captainPermissions);
  EXPECT_EQ(state->meta.hostAccount, "acct2");
  // The stored queue is still the original one after two merges, the first of which carried a
  // queue of its own.
  EXPECT_EQ(state->meta.pendingMetaOps, full.pendingMetaOps);
}

// Codes go to referees with a usable id: of the three incoming values only r1 gets one, while the
// empty id and the bare number are passed over without failing the merge.
TEST_F(VaultCommandsMeta, MergeGivesRefereesCodesAndWritesBothFiles) {
  auto state = open("c1")->lock();
  LocalServerMeta incoming;
  incoming.referees = {parse(R"({"id":"r1"})"), parse(R"({"id":""})"), parse("3")};
  ASSERT_EQ(apply_competition_meta(*state, incoming), 2u);
  EXPECT_TRUE(state->dirty);
  ASSERT_EQ(state->sessions.refereeCodes.size(), 1u);
  const std::string code = state->sessions.refereeCodes.at("r1");
  EXPECT_EQ(json::read_text<LocalServerMeta>(read_all(vault() / "c1" / "meta.json")), state->meta);
  EXPECT_NE(read_all(vault() / "c1" / "sessions.json").find(code), std::string::npos);

  // A failed write keeps the merge in memory; the next write catches up.
  block(vault() / "c1" / "meta.json");
  EXPECT_FALSE(apply_competition_meta(*state, LocalServerMeta{}));
  EXPECT_EQ(state->meta.metaVersion, 3u);
  fs::remove_all(vault() / "c1" / "meta.json");
  block(vault() / "c1" / "sessions.json");
  EXPECT_FALSE(apply_competition_meta(*state, LocalServerMeta{}));
  EXPECT_EQ(json::read_text<LocalServerMeta>(read_all(vault() / "c1" / "meta.json"))->metaVersion, 4u)
      << "meta.json is written before sessions.json";
}

TEST_F(VaultCommandsMeta, SyncMetaChangesOnlyThePagesMembers) {
  {
    auto state = open("c1")->lock();
    state->meta.referees = {parse(R"({"id":"r1"})")};
    state->meta.payments = parse(R"({"fee":10})");
    state->meta.refereePermissions = {{"r1", RefereeAllowlist{{"k"}, {}}}};
    state->meta.pendingMetaOps = {op("add_event", "e2")};
    state->meta.hostAccount = "acct";
  }
  const LocalServerMeta before = stored_meta();
  // Both members are present but count as empty, a competition without a name and no events, so
  // the sync below has nothing to replace.
  auto meta = json::read_text<VantoBackupMeta>(R"({"competition": {"name": ""}, "events": []})");
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(vault_sync_meta(*manager_, "c1", *meta), "null");
  LocalServerMeta expected = before;
  expected.metaVersion = before.metaVersion + 1;
  EXPECT_EQ(stored_meta(), expected);
  EXPECT_TRUE(open("c1")->lock()->dirty);
  // The sync brought no referees; the code is for r1, who was already stored, so codes are handed
  // out from the merged list and not just from what came in.
  EXPECT_TRUE(open("c1")->lock()->sessions.refereeCodes.contains("r1"));
  EXPECT_TRUE(fs::exists(vault() / "c1" / "meta.json"));
  EXPECT_TRUE(fs::exists(vault() / "c1" / "sessions.json"));

  // Only the competition and the events are filled in. The account and the payments checked below
  // are not among what the page sent and must stay.
  VantoBackupMeta named{parse(R"({"name":"Open"})"), {ev("e1", "page")}, {}, {}, {}};
  ASSERT_EQ(vault_sync_meta(*manager_, "c1", named), "null");
  EXPECT_EQ(stored_meta().competition, named.competition);
  EXPECT_EQ(stored_meta().events, named.events);
  EXPECT_EQ(stored_meta().hostAccount, "acct");
  EXPECT_EQ(stored_meta().payments, before.payments);
}

TEST_F(VaultCommandsMeta, SyncMetaFailures) {
  EXPECT_EQ(vault_sync_meta(*manager_, "c/1", VantoBackupMeta{}),
            std::unexpected(std::string("Invalid competition ID")));
  open("c1");
  block(vault() / "c1" / "meta.json");
  auto failed = vault_sync_meta(*manager_, "c1", VantoBackupMeta{});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not persist metadata: ")) << failed.error();
  // The failed sync had already moved the version from 1 to 2 in memory, so the next one that
  // succeeds writes 3 and the file catches up with both.
  EXPECT_EQ(stored_meta().metaVersion, 2u);
  fs::remove_all(vault() / "c1" / "meta.json");
  ASSERT_EQ(vault_sync_meta(*manager_, "c1", VantoBackupMeta{}), "null");
  EXPECT_EQ(json::read_text<LocalServerMeta>(read_all(vault() / "c1" / "meta.json"))->metaVersion, 3u);
}

// Unlike the merge, this command treats an empty map as an instruction to clear, and leaves the
// captains alone only when they are given as nullopt. It also refuses to act unless the named
// competition is the one being hosted.
TEST_F(VaultCommandsMeta, SetPermissionsOfTheHostedCompetition) {
  const RefereePermissions referees = {{"r1", RefereeAllowlist{{"event/e1/bout/b1"}, {"event/e1/pool/"}}}};
  const CaptainPermissions captains = {{"e1:t1", CaptainAllowlist{{"event/e1/team/t1/lineup"}}}};
  EXPECT_EQ(local_server_set_permissions(lan_, "c1", referees, captains),
            std::unexpected(std::string("Local server is not running")));

  host("c2");
  EXPECT_EQ(local_server_set_permissions(lan_, "c1", referees, captains),
            std::unexpected(std::string("Different competition is hosted")));
  // The refusal touches neither side: c1, which was named, keeps its empty permissions, and c2,
  // which is hosted, gets no file.
  EXPECT_TRUE(stored_meta().refereePermissions.empty());
  EXPECT_FALSE(fs::exists(vault() / "c2" / "meta.json"));

  host("c1");
  ASSERT_EQ(local_server_set_permissions(lan_, "c1", referees, std::nullopt), "null");
  EXPECT_EQ(stored_meta().refereePermissions, referees);
  EXPECT_TRUE(stored_meta().captainPermissions.empty());
  ASSERT_EQ(local_server_set_permissions(lan_, "c1", referees, captains), "null");
  EXPECT_EQ(stored_meta().captainPermissions, captains);
  ASSERT_EQ(local_server_set_permissions(lan_, "c1", {}, std::nullopt), "null");
  EXPECT_TRUE(stored_meta().refereePermissions.empty()) << "an empty map clears them";
  EXPECT_EQ(stored_meta().captainPermissions, captains);
  EXPECT_EQ(json::read_text<LocalServerMeta>(read_all(vault() / "c1" / "meta.json")), stored_meta());
  // Setting permissions is no merge: the version stays at 1, the competition is not marked dirty
  // and no event is sent, although meta.json has been written.
  EXPECT_EQ(stored_meta().metaVersion, 1u);
  EXPECT_FALSE(open("c1")->lock()->dirty);
  EXPECT_TRUE(lan_events().empty());

  block(vault() / "c1" / "meta.json");
  auto failed = local_server_set_permissions(lan_, "c1", referees, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not save permissions: ")) << failed.error();
  // The permissions were empty before this call, so finding the new ones shows that memory keeps
  // the change when the write fails.
  EXPECT_EQ(stored_meta().refereePermissions, referees);
}

}  // namespace
}  // namespace vanto

/*
 * Checks how the current value of each key is picked from an entry log, and how an event's team
 * list is built from those values and cached. Entries are made by hand and added in log order,
 * since that order decides between rival values. The cache tests plant made-up rows, so that a
 * result shows whether it came from the cache or from the log.
 */
#include "vault/team_list.h"

#include <gtest/gtest.h>

#include "support/vault_fixture.h"
#include "vault/competition_vault.h"

namespace vanto {
namespace {

// The value has to be valid JSON text, because it is parsed here and dereferenced even when the
// expectation fails.
Entry entry(std::string id, std::string key, const char* value, std::vector<std::string> replaces = {}) {
  auto v = json::read_text<json::RawJson>(value);
  EXPECT_TRUE(v) << value;
  return Entry{std::move(id), std::move(key), *v, std::move(replaces), "t"};
}

void add(CompetitionState& s, std::vector<Entry> entries) {
  for (Entry& e : entries) s.log.add(std::move(e));
}

// For k, a/2 replaces a/1, which leaves a/2 and a/3, and the later one wins with 3. A replacement
// counts only between entries of the same key, so a/4 under j can't remove a/3.
TEST(HeadValues, LastEntryOfEachKeyThatNoEntryOfItsKeyReplacesWins) {
  CompetitionState s;
  add(s, {entry("a/1", "k", "1"), entry("a/2", "k", "2", {"a/1"}), entry("a/3", "k", "3"),
          entry("a/4", "j", "4", {"a/3", "a/4"}), entry("a/5", "t", "5"), entry("a/6", "u", "6", {"a/5"})});
  const auto heads = collect_head_values(s.log.entries());
  EXPECT_FALSE(heads.contains("j")) << "j's only entry replaces itself";
  EXPECT_EQ(heads.at("k").text(), "3") << "a/3 is named only by an entry of another key";
  EXPECT_EQ(heads.at("t").text(), "5") << "the same";
  EXPECT_EQ(heads.at("u").text(), "6");
}

// A team's key is event/<event>/team/<id> with an id that isn't empty and has no further slash.
// Null deletes a team and a name of blanks drops it. Names sort without regard to case after
// trimming, a club that isn't a string reads as empty, and the captain code "ab-c2" is normalized
// to "ABC2".
TEST(TeamList, ReadsSortsAndCachesTheTeamsOfAnEvent) {
  CompetitionState s;
  add(s, {
             entry("a/1", "event/E/team/t1", R"({"name":" Beta ","club":" C ","nation":"FRA","captainCode":"ab-c2"})"),
             entry("a/2", "event/E/team/t2", R"({"name":"alpha"})"),
             entry("a/3", "event/E/team/t3", R"({"name":"ALPHA2","club":5})"),
             entry("a/4", "event/E/team/t4", R"({"name":"   "})"),
             entry("a/5", "event/E/team/t5", R"({"name":"Deleted"})"),
             entry("a/6", "event/E/team/t5", "null"),
             entry("a/7", "event/E/team/t6/x", R"({"name":"Not a team"})"),
             entry("a/8", "event/E/team/", R"({"name":"No id"})"),
             entry("a/9", "event/F/team/t1", R"({"name":"Other event"})"),
             entry("a/10", "event/E/team/t7", R"({"name":"Old"})"),
             entry("a/11", "event/E/team/t7", R"({"name":"Gamma"})", {"a/10"}),
         });
  const auto teams = list_teams(s, "E");
  std::vector<std::string> names;
  for (const auto& t : teams) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "ALPHA2", "Beta", "Gamma"}));
  EXPECT_EQ(teams[2], (TeamRecord{"t1", "Beta", "C", "FRA", "ABC2"}));
  EXPECT_EQ(teams[1].club, "");
  EXPECT_TRUE(list_teams(s, "").empty());
  EXPECT_TRUE(list_teams(s, "missing").empty());

  // Cached until an append adds an entry.
  s.team_list_cache["E"] = {TeamRecord{"cached", "Cached", "", "", ""}};
  // One row in place of four shows that the planted list was returned without a look at the log.
  EXPECT_EQ(list_teams(s, "E").size(), 1u);
}

using TeamListCache = testing::VaultTest;

TEST_F(TeamListCache, AnAppendThatAddsAnEntryEmptiesIt) {
  auto vault = open("c1");
  auto c = vault->lock();
  const Entry reds = entry("a/1", "event/E/team/t1", R"({"name":"Reds"})");
  ASSERT_TRUE(append_entries(*c, {reds}));
  ASSERT_EQ(list_teams(*c, "E").size(), 1u);
  // Event F has no entries in the log, so a row for it can come only from the cache.
  c->team_list_cache["F"] = {TeamRecord{"x", "Cached", "", "", ""}};

  ASSERT_EQ(append_entries(*c, {reds}), 0u);
  EXPECT_EQ(list_teams(*c, "F").size(), 1u) << "a batch of duplicates keeps the cache";

  ASSERT_EQ(append_entries(*c, {entry("a/2", "event/E/team/t2", R"({"name":"Blues"})")}), 1u);
  // The new entry belongs to E, yet F is emptied too: an append that adds something clears the
  // lists of other events as well.
  EXPECT_TRUE(list_teams(*c, "F").empty());
  EXPECT_EQ(list_teams(*c, "E").size(), 2u);
}

}  // namespace
}  // namespace vanto

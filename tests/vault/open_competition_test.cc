/*
 * Checks what happens when a competition is opened by id: the id is validated, an old folder is
 * migrated, damaged files are recovered or set aside, and one shared vault is handed to all
 * callers. The state is read through a lock that the vault gives out, while folder listings and
 * diagnostic records show what the open did on disk. Prepared damaged folders are copied in before
 * the first open, since that is when loading and repair take place.
 */
#include "vault/open_competition.h"

#include <barrier>
#include <thread>

#include <gtest/gtest.h>

#include "support/vault_fixture.h"
#include "vault/entry_log.h"

namespace vanto {
namespace {

using testing::list_names;
using testing::read_all;
using testing::write_all;

class OpenCompetition : public testing::VaultTest {};

TEST(CompetitionId, Rule) {
  struct Case {
    std::string id;
    bool valid;
  };
  // ASCII letters, digits, hyphen and underscore, from 1 to 80 characters. Dots and slashes are
  // refused, so an id cannot lead out of the vault folder.
  const Case cases[] = {
      {"Spring-Open_2026", true},
      {std::string(80, 'a'), true},
      {std::string(81, 'a'), false},
      {"", false},
      {"a.b", false},
      {"a/b", false},
      {"..", false},
      {"é", false},
      {"a b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_competition_id(c.id), c.valid) << c.id;
}

TEST_F(OpenCompetition, BadIdTouchesNothing) {
  auto r = open_competition_vault(*manager_, "../x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Invalid competition ID");
  // The listing holds just the quarantine folder, so the id was refused before anything was
  // created for it.
  EXPECT_EQ(list_names(vault()), std::vector<std::string>{"_quarantine"});
}

TEST_F(OpenCompetition, NewCompetitionHasDefaultsAndWritesOnlyItsFolder) {
  auto v = open_competition_vault(*manager_, "c1");
  ASSERT_TRUE(v) << v.error();
  auto again = open_competition_vault(*manager_, "c1");
  ASSERT_TRUE(again);
  // Comparing the pointers matters: two vaults for one id would hold separate states and overwrite
  // each other's files.
  EXPECT_EQ(v->get(), again->get()) << "one shared vault per id";
  auto c = (*v)->lock();
  EXPECT_TRUE(c->log.entries().empty());
  EXPECT_EQ(c->meta.competitionId, "c1");
  EXPECT_EQ(json::to_compact(c->meta.competition), R"({"id":"c1"})");
  EXPECT_EQ(c->meta.metaVersion, 1u);
  EXPECT_TRUE(c->meta.payments.is_null());
  EXPECT_TRUE(c->sessions.sessions.empty());
  EXPECT_TRUE(c->sessions.displayPublic);
  EXPECT_EQ(c->sync.cloudRead, 0u);
  EXPECT_FALSE(c->lastSnapshot);
  EXPECT_FALSE(c->dirty);
  EXPECT_FALSE(c->recoveredFromBackup);
  // The defaults above exist in memory alone; the open makes the folder but writes no file into
  // it.
  EXPECT_TRUE(list_names(vault() / "c1").empty());
  EXPECT_EQ(list_names(vault()), (std::vector<std::string>{"_quarantine", "c1"}));
  EXPECT_TRUE(diag_records("vault_recovered_data").empty());
}

TEST_F(OpenCompetition, DamagedCompetitionsOpenWithWhatCanBeSaved) {
  struct Case {
    // Each fixture is a prepared competition folder with one sort of damage. A backup that could
    // be read sets recoveredFromBackup; when both copies of the meta file are damaged, the
    // competition still opens, with the default version 1.
    const char* fixture;
    std::vector<std::string> ids;
    std::uint64_t quarantinedLines;
    bool recoveredFromBackup;
    std::vector<std::string> quarantined;  // name prefixes of the quarantine copies
    std::uint64_t metaVersion;
  };
  const Case cases[] = {
      {"torn-log", {"desk-1/1", "desk-1/2"}, 1, false, {"log-corrupt-"}, 1},
      {"meta-bad-bak-good", {"desk-1/1"}, 0, true, {"meta-corrupt-"}, 4},
      {"meta-both-damaged", {}, 0, false, {"meta-corrupt-"}, 1},
      {"sessions-repeated-key", {}, 0, true, {"sessions-corrupt-"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The position in the table gives the ids x0 to x3, so each case has its own folder and its
    // own vault under the one manager.
    const std::string id = std::string("x") + std::to_string(&c - cases);
    copy_fixture(c.fixture, vault() / id);
    auto v = open_competition_vault(*manager_, id);
    ASSERT_TRUE(v) << v.error();
    auto s = (*v)->lock();
    std::vector<std::string> ids;
    for (const EntryView e : s->log.entries()) ids.push_back(std::string(e.id));
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(s->quarantinedLines, c.quarantinedLines);
    EXPECT_EQ(s->recoveredFromBackup, c.recoveredFromBackup);
    EXPECT_EQ(s->meta.metaVersion, c.metaVersion);
    const auto copies = list_names(vault() / id / "quarantine");
    // An ASSERT, because the loop below indexes the expected prefixes by the number of copies
    // found.
    ASSERT_EQ(copies.size(), c.quarantined.size());
    for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_TRUE(copies[i].starts_with(c.quarantined[i])) << copies[i];
  }
  // One warn record per damaged competition but the one whose damage had no backup to recover.
  const auto records = diag_records("vault_recovered_data");
  // Four cases but three records: x2 lost no log line and used no backup. The second record is
  // therefore that of x1.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_NE(records[0].find(R"("fields":{"competitionId":"x0","quarantinedLines":1,"recoveredFromBackup":false})"),
            std::string::npos)
      << records[0];
  EXPECT_NE(records[1].find(R"("quarantinedLines":0,"recoveredFromBackup":true)"), std::string::npos) << records[1];
}

TEST_F(OpenCompetition, TornTailIsCutFromTheFile) {
  copy_fixture("torn-log", vault() / "c1");
  const std::string before = read_all(vault() / "c1/log.ndjson");
  ASSERT_TRUE(open_competition_vault(*manager_, "c1"));
  const std::string after = read_all(vault() / "c1/log.ndjson");
  // Keeps everything up to and including the last line feed, so the whole lines before the torn
  // one stay byte for byte.
  EXPECT_EQ(after, before.substr(0, before.rfind('\n') + 1));
}

TEST_F(OpenCompetition, LegacyFolderIsMigratedOnce) {
  // The old layout lies under local-server, outside the vault folder, and there is no c1 in the
  // vault yet.
  copy_fixture("legacy", data() / "local-server" / "c1");
  auto v = open_competition_vault(*manager_, "c1");
  ASSERT_TRUE(v) << v.error();
  {
    // The inner block releases the lock before the files are listed and further vaults are opened.
    auto c = (*v)->lock();
    EXPECT_EQ(c->log.size(), 2u);
    EXPECT_EQ(c->meta.hostAccount, "acct");
    EXPECT_EQ(c->sessions.refereeCodes.size(), 1u) << "every referee gets a join code";
    EXPECT_EQ(c->sessions.refereeCodes.count("r1"), 1u);
  }
  EXPECT_EQ(list_names(vault() / "c1"), (std::vector<std::string>{"log.ndjson", "meta.json"}));
  EXPECT_EQ(diag_records("vault_migrated_legacy").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(data() / "local-server/c1/meta.json")) << "the old folder stays";

  // A later process start finds the folder and copies nothing again.
  write_all(data() / "local-server/c1/meta.json", "changed");
  // A new manager has no vault loaded, so this open has to decide from the disk, as after a
  // restart. The text changed in the old folder would show up in the vault if it were copied
  // again.
  auto next = make_manager();
  ASSERT_TRUE(open_competition_vault(*next, "c1"));
  EXPECT_EQ(diag_records("vault_migrated_legacy").size(), 1u);
  EXPECT_NE(read_all(vault() / "c1/meta.json"), "changed");
}

TEST_F(OpenCompetition, FolderThatCannotBeMadeFailsTheOpen) {
  // With a plain file in its place, no competition folder can be created below it.
  std::filesystem::remove_all(vault());
  write_all(vault(), "a file where the vault folder should be");
  auto r = open_competition_vault(*manager_, "c1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not open competition vault: ")) << r.error();
  // The same manager is asked again once the obstacle is gone, so a remembered failure would show
  // here.
  std::filesystem::remove(vault());
  EXPECT_TRUE(open_competition_vault(*manager_, "c1")) << "a failed open caches nothing";
}

// Two first opens of one id at once must load it once: two loaders would
// both repair the same damaged log.
TEST_F(OpenCompetition, ConcurrentFirstOpensLoadOnce) {
  // A log large enough that a load takes a while, with a torn tail to repair.
  std::string log;
  for (int i = 0; i < 20000; ++i) {
    log += format_log_line(Entry{"d/" + std::to_string(i), "k", json::RawJson(json::Value(i)), {}, "t"});
  }
  // A checksum, a tab and the start of an object with no line feed: one torn line after 20000 good
  // ones.
  log += "deadbeef\t{\"id\"";
  write_all(vault() / "c1/log.ndjson", log);

  // Holds each thread until both have started, so the two opens overlap as far as possible.
  std::barrier start(2);
  std::shared_ptr<CompetitionVault> seen[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    // The index is captured by value, because the loop changes it while the thread runs. Each
    // thread writes its own element of seen, so the array needs no lock.
    threads[t] = std::thread([&, t] {
      start.arrive_and_wait();
      auto v = open_competition_vault(*manager_, "c1");
      // A failed open leaves the pointer null, and the main thread reports it after the join.
      if (v) seen[t] = *v;
    });
  }
  // Joining comes before any read of seen; it is what makes the threads' writes visible here.
  for (auto& th : threads) th.join();
  ASSERT_TRUE(seen[0] && seen[1]);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0]->lock()->log.size(), 20000u);
  // Each repair leaves a copy of the damaged file, so a second loader that also met the torn tail
  // could show up as a second copy or a second record.
  EXPECT_EQ(list_names(vault() / "c1/quarantine").size(), 1u) << "the log was repaired once";
  EXPECT_EQ(diag_records("vault_recovered_data").size(), 1u);
}

}  // namespace
}  // namespace vanto

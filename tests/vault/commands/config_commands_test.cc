/*
 * Checks the configuration and offline cache commands by their JSON replies, by what reaches the
 * disk and by what stays in memory when a save fails. Most commands answer directly; clearing a
 * cache prefix is asynchronous and is run to completion on the fixture's runtime. Save failures
 * are provoked by putting a folder where the file belongs, and a dying job by a write hook that
 * throws.
 */
#include "vault/commands/config_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "common/file_io.h"
#include "vault/commands/command_test.h"

namespace vanto {
namespace {

using testing::read_all;
using testing::run_task;
namespace fs = std::filesystem;

class VaultCommandsConfig : public testing::CommandTest {
 protected:
  // A file the command must write is a folder instead.
  void block(const fs::path& p) {
    // Does nothing if the file is absent, but throws on a folder with content, so a blocked path
    // cannot be blocked again until it is cleared.
    fs::remove(p);
    fs::create_directories(p / "x");
  }
  Runtime rt_{1, 1};
};

// Stands in for a job that dies half-way (it throws out of its write).
using testing::throwing_write;

TEST_F(VaultCommandsConfig, ConfigGetRepliesTheConfiguration) {
  auto reply = vault_config_get(*manager_);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, to_json(manager_->mirror_status()));
  EXPECT_TRUE(reply->starts_with(R"({"mirrorDir":null,"mirror":{"configured":false,)")) << *reply;
}

TEST_F(VaultCommandsConfig, TournamentLockIsSavedRecordedAndReplied) {
  auto reply = vault_set_tournament_lock(*manager_, true);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_NE(reply->find(R"("tournamentLock":true)"), std::string::npos) << *reply;
  // The saved file has a space after the colon, unlike the compact reply.
  EXPECT_NE(read_all(data() / "config.json").find("\"tournamentLock\": true"), std::string::npos);
  auto records = diag_records("tournament_lock_changed");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find(R"("fields":{"locked":true})"), std::string::npos) << records[0];

  // A failed save is the error; the lock stays on in memory, unrecorded.
  ASSERT_TRUE(vault_set_tournament_lock(*manager_, false));
  block(data() / "config.json");
  auto failed = vault_set_tournament_lock(*manager_, true);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not save desktop config: ")) << failed.error();
  EXPECT_NE(vault_config_get(*manager_)->find(R"("tournamentLock":true)"), std::string::npos);
  EXPECT_EQ(diag_records("tournament_lock_changed").size(), 2u);
}

TEST_F(VaultCommandsConfig, CacheReadAndWrite) {
  EXPECT_EQ(vault_cache_read(*manager_, "k"), "null");
  EXPECT_EQ(vault_cache_write(*manager_, "k", "say \"hi\"\n"), "null");
  EXPECT_EQ(vault_cache_read(*manager_, "k"), R"("say \"hi\"\n")");
  EXPECT_EQ(vault_cache_read(*manager_, "K"), "null");
  // A new manager has to load the value from disk, which shows that the write was persisted.
  EXPECT_EQ(make_manager()->cache_read("k"), "say \"hi\"\n");

  block(vault() / "cache.json");
  auto failed = vault_cache_write(*manager_, "k", "other");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not persist offline cache: ")) << failed.error();
  // The new value is kept in memory although saving it failed.
  EXPECT_EQ(vault_cache_read(*manager_, "k"), R"("other")");
}

TEST_F(VaultCommandsConfig, CacheClearPrefixCountsTheKeysRemoved) {
  // The prefix lan:c1 matches the equal key and lan:c1:/x. The shorter lan:c and the upper-case
  // key stay, so two are removed.
  for (const char* k : {"lan:c1", "lan:c1:/x", "lan:c", "LAN:c1:/y"}) ASSERT_TRUE(vault_cache_write(*manager_, k, "1"));
  const auto written = fs::last_write_time(vault() / "cache.json");

  // An empty prefix removes nothing, rather than matching every key.
  EXPECT_EQ(run_task(rt_, vault_cache_clear_prefix(rt_, manager_, "")), "0");
  EXPECT_EQ(run_task(rt_, vault_cache_clear_prefix(rt_, manager_, "zzz")), "0");
  EXPECT_EQ(fs::last_write_time(vault() / "cache.json"), written) << "nothing removed, nothing written";
  EXPECT_EQ(run_task(rt_, vault_cache_clear_prefix(rt_, manager_, "lan:c1")), "2");
  EXPECT_EQ(vault_cache_read(*manager_, "lan:c1:/x"), "null");
  EXPECT_EQ(vault_cache_read(*manager_, "lan:c"), R"("1")");
  EXPECT_EQ(vault_cache_read(*manager_, "LAN:c1:/y"), R"("1")");
}

TEST_F(VaultCommandsConfig, CacheClearPrefixFailures) {
  ASSERT_TRUE(vault_cache_write(*manager_, "lan:a", "1"));
  // Needed for the second failure: a clear that removes no key writes nothing and would never
  // reach the hook.
  ASSERT_TRUE(vault_cache_write(*manager_, "lan:b", "1"));
  block(vault() / "cache.json");
  auto failed = run_task(rt_, vault_cache_clear_prefix(rt_, manager_, "lan:a"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Could not persist offline cache: ")) << failed.error();
  EXPECT_EQ(vault_cache_read(*manager_, "lan:a"), "null") << "removed in memory all the same";

  // Takes the blocking folder away, so that the hook is what fails the next write.
  fs::remove_all(vault() / "cache.json");
  fileio::set_write_hook_for_testing(throwing_write);
  auto died = run_task(rt_, vault_cache_clear_prefix(rt_, manager_, "lan:b"));
  // Cleared before the assertions, since a failing ASSERT returns at once and would leave the hook
  // set for later tests.
  fileio::set_write_hook_for_testing(nullptr);
  ASSERT_FALSE(died);
  EXPECT_EQ(died.error(), "Cache clear task failed: disk on fire");
}

}  // namespace
}  // namespace vanto
